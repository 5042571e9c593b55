// Pieces the round-trip tests share: a scene that saves with a chosen writer, a point
// through a record's matrix, and a textured quad record.
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "scene/fbx_scene.h"

namespace kola_test {

using Vec = std::array<float, 3>;

struct SavingScene : FBXScene {
  HRESULT SaveWith(const std::string& path, int writer) {
    if (writer < 0) return Save(path);
    std::string reason;
    return SaveFbxScene(manager, scene, path, writer, true, &reason) ? S_OK : E_FAIL;
  }
};

// A point through a matrix in the row-vector convention (translation in elements 12 to 14).
inline Vec Transform(const Matrix4& m, const Vec& p) {
  Vec r;
  for (size_t c = 0; c < 3; ++c) r[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
  return r;
}

// a · b in the row-vector convention: a first, then b.
inline Matrix4 Multiply(const Matrix4& a, const Matrix4& b) {
  Matrix4 r{};
  for (size_t row = 0; row < 4; ++row)
    for (size_t col = 0; col < 4; ++col)
      for (size_t k = 0; k < 4; ++k) r[row * 4 + col] += a[row * 4 + k] * b[k * 4 + col];
  return r;
}

// A record's placement in the world: its own matrix, then its parents'.
inline Matrix4 World(const std::vector<MeshRecord>& meshes, size_t i) {
  Matrix4 m = meshes[i].matrix;
  for (int32_t p = meshes[i].parentIndex, guard = 0; p >= 0 && static_cast<size_t>(p) < meshes.size() && guard < 64;
       p = meshes[static_cast<size_t>(p)].parentIndex, ++guard) {
    m = Multiply(m, meshes[static_cast<size_t>(p)].matrix);
  }
  return m;
}

// Where a record's camera looks (minus its z row) and its light shines (minus its y row),
// unit length.
inline Vec MinusRow(const Matrix4& m, size_t row) {
  const Vec r{m[row * 4], m[row * 4 + 1], m[row * 4 + 2]};
  const float length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  return {-r[0] / length, -r[1] / length, -r[2] / length};
}
inline Vec Aim(const Matrix4& m) { return MinusRow(m, 2); }
inline Vec Shine(const Matrix4& m) { return MinusRow(m, 1); }

// A unit quad scaled by `size`, with normals and uvs, whose first triangle takes
// `firstMaterial`.
inline MeshRecord Quad(const std::string& name, float size, int32_t firstMaterial) {
  MeshRecord r(name);
  for (int i = 0; i < 4; ++i) {
    VertexAttrib p, n, uv;
    p.px = size * float(i % 2), p.py = size * float(i / 2);
    n.nz = 1;
    uv.u = float(i % 2) * 0.5f, uv.v = float(i / 2), uv.flag = 1;
    r.AddVertex(i, p);
    r.AddNormal(i, n);
    r.AddUV(i, uv);
  }
  TriangleRecord a(0, 0, 0, 1, 1, 1, 2, 2, 2), b(2, 2, 2, 1, 1, 1, 3, 3, 3);
  a.material = firstMaterial;
  r.AddTriangle(a);
  r.AddTriangle(b);
  return r;
}

}  // namespace kola_test
