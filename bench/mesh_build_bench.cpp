// Builds a mesh of one million triangles the way an import does: a grid of control points,
// each triangle's corners handed in under control-point keys for positions and normals and
// under uv keys for texture coordinates, then the triangle itself.
#include <benchmark/benchmark.h>

#include "scene/mesh_record.h"

namespace {

void BuildGrid(benchmark::State& state) {
  const auto side = static_cast<int32_t>(state.range(0));  // quads per side
  const int32_t stride = side + 1;
  for (auto _ : state) {
    MeshRecord mesh("grid");
    for (int32_t y = 0; y < side; ++y) {
      for (int32_t x = 0; x < side; ++x) {
        const int32_t c[4] = {y * stride + x, y * stride + x + 1, (y + 1) * stride + x + 1, (y + 1) * stride + x};
        for (int t = 0; t < 2; ++t) {
          const int32_t corners[3] = {c[0], c[1 + t], c[2 + t]};
          for (int32_t key : corners) {
            VertexAttrib p;
            p.px = static_cast<float>(key % stride);
            p.py = static_cast<float>(key / stride);
            mesh.AddVertex(key, p);
            VertexAttrib n;
            n.nz = 1;
            mesh.AddNormal(key, n);
            VertexAttrib uv;
            uv.u = p.px / static_cast<float>(side);
            uv.v = p.py / static_cast<float>(side);
            uv.flag = 1;
            mesh.AddUV(key, uv);
          }
          mesh.AddTriangle(TriangleRecord(corners[0], corners[0], corners[0], corners[1], corners[1], corners[1],
                                          corners[2], corners[2], corners[2]));
        }
      }
    }
    benchmark::DoNotOptimize(mesh.triangles.data());
    state.counters["triangles"] = static_cast<double>(mesh.triangles.size());
  }
}

// 708 x 708 quads = 1,002,528 triangles.
BENCHMARK(BuildGrid)->Arg(708)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
