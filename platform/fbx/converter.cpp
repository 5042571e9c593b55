#include "platform/fbx/converter.h"

#include <cmath>
#include <type_traits>

namespace fbx {
namespace {

// Larger polygons are fanned: ear clipping costs the square of the corner count.
constexpr int kEarClippingLimit = 256;

struct Point2 {
  double x, y;
};

double Cross(const Point2& o, const Point2& a, const Point2& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

bool InTriangle(const Point2& p, const Point2& a, const Point2& b, const Point2& c) {
  return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
}

// Cuts one polygon (corner positions in order) into triangles of corner numbers.
std::vector<std::array<int, 3>> CutPolygon(const std::vector<Vector4>& corners) {
  const int n = static_cast<int>(corners.size());
  std::vector<std::array<int, 3>> out;
  const auto fan = [&] {
    for (int i = 1; i + 1 < n; ++i) out.push_back({0, i, i + 1});
    return out;
  };
  if (n > kEarClippingLimit) return fan();

  // Project onto the plane most facing the polygon's (Newell) normal, keeping its winding.
  double nx = 0, ny = 0, nz = 0;
  for (int i = 0; i < n; ++i) {
    const Vector4& a = corners[static_cast<size_t>(i)];
    const Vector4& b = corners[static_cast<size_t>((i + 1) % n)];
    nx += (a.y - b.y) * (a.z + b.z);
    ny += (a.z - b.z) * (a.x + b.x);
    nz += (a.x - b.x) * (a.y + b.y);
  }
  const double ax = std::abs(nx), ay = std::abs(ny), az = std::abs(nz);
  if (ax + ay + az == 0 || !std::isfinite(ax + ay + az)) return fan();
  std::vector<Point2> p(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const Vector4& v = corners[static_cast<size_t>(i)];
    if (az >= ax && az >= ay) p[static_cast<size_t>(i)] = {v.x, nz > 0 ? v.y : -v.y};
    else if (ax >= ay) p[static_cast<size_t>(i)] = {v.y, nx > 0 ? v.z : -v.z};
    else p[static_cast<size_t>(i)] = {v.z, ny > 0 ? v.x : -v.x};
  }

  std::vector<int> ring(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) ring[static_cast<size_t>(i)] = i;
  while (ring.size() > 3) {
    const size_t m = ring.size();
    bool cut = false;
    for (size_t i = 0; i < m && !cut; ++i) {
      const int a = ring[(i + m - 1) % m], b = ring[i], c = ring[(i + 1) % m];
      const Point2 &pa = p[static_cast<size_t>(a)], &pb = p[static_cast<size_t>(b)], &pc = p[static_cast<size_t>(c)];
      if (Cross(pa, pb, pc) <= 0) continue;  // reflex or flat corner: not an ear
      bool blocked = false;
      for (size_t j = 0; j < m && !blocked; ++j) {
        const int q = ring[j];
        if (q == a || q == b || q == c) continue;
        blocked = InTriangle(p[static_cast<size_t>(q)], pa, pb, pc);
      }
      if (blocked) continue;
      out.push_back({a, b, c});
      ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(i));
      cut = true;
    }
    if (!cut) {
      // Degenerate or self-crossing rest: fan what is left rather than fail.
      for (size_t i = 1; i + 1 < ring.size(); ++i) out.push_back({ring[0], ring[i], ring[i + 1]});
      return out;
    }
  }
  out.push_back({ring[0], ring[1], ring[2]});
  return out;
}

// Where a corner of the new mesh came from.
struct Origin {
  int polygon;      // old polygon
  int corner;       // old absolute corner position
  int nextCorner;   // old absolute position of the corner its edge runs to, or -1 for a cut
};

template <typename T>
void Remap(LayerElement<T>& e, const Mesh& oldMesh, const Mesh& newMesh, const std::vector<Origin>& corners,
           const std::vector<int>& polygonOrigin) {
  const bool direct = e.reference == ReferenceMode::kDirect;
  const auto pick = [&](const std::vector<int>& from) {
    if (direct) {
      std::vector<T> values(from.size());
      for (size_t i = 0; i < from.size(); ++i) {
        T value;  // not read straight into values[i]: vector<bool> has no references
        e.GetDirect(from[i], value);
        values[i] = value;
      }
      e.direct = std::move(values);
    } else {
      std::vector<int32_t> indices(from.size());
      for (size_t i = 0; i < from.size(); ++i) e.GetIndex(from[i], indices[i]);
      e.index = std::move(indices);
    }
  };
  if constexpr (std::is_same_v<T, SurfaceMaterial*>) {
    // A material belongs to a polygon: one given by corner or by control point is the
    // polygon's first corner's, and every piece of a cut polygon keeps it, by polygon.
    if (e.mapping == MappingMode::kByPolygonVertex || e.mapping == MappingMode::kByControlPoint) {
      std::vector<int> from(polygonOrigin.size());
      for (size_t i = 0; i < polygonOrigin.size(); ++i) {
        const int p = polygonOrigin[i];
        from[i] = e.mapping == MappingMode::kByPolygonVertex ? oldMesh.GetPolygonVertexIndex(p) : oldMesh.GetPolygonVertex(p, 0);
      }
      pick(from);
      e.mapping = MappingMode::kByPolygon;
      return;
    }
  }
  switch (e.mapping) {
    case MappingMode::kByPolygonVertex: {
      std::vector<int> from(corners.size());
      for (size_t i = 0; i < corners.size(); ++i) from[i] = corners[i].corner;
      pick(from);
      break;
    }
    case MappingMode::kByPolygon:
      pick(polygonOrigin);
      break;
    case MappingMode::kByEdge: {
      // A new edge that is an old polygon's side keeps that side's value; a cut is hidden.
      std::vector<int> from(static_cast<size_t>(newMesh.GetMeshEdgeCount()), -1);
      for (int p = 0, k = 0; p < newMesh.GetPolygonCount(); ++p) {
        for (int c = 0; c < newMesh.GetPolygonSize(p); ++c, ++k) {
          const Origin& o = corners[static_cast<size_t>(k)];
          const int edge = newMesh.GetMeshEdgeIndexForPolygon(p, c);
          if (edge < 0 || o.nextCorner < 0 || from[static_cast<size_t>(edge)] >= 0) continue;
          const int oldPolygon = o.polygon;
          const int oldCorner = o.corner - oldMesh.GetPolygonVertexIndex(oldPolygon);
          from[static_cast<size_t>(edge)] = oldMesh.GetMeshEdgeIndexForPolygon(oldPolygon, oldCorner);
        }
      }
      pick(from);
      break;
    }
    default:
      break;  // by control point, all same: nothing moved
  }
}

}  // namespace

bool GeometryConverter::TriangulateInPlace(Node* node) {
  Mesh* oldMesh = node ? Cast<Mesh>(node->GetNodeAttribute()) : nullptr;
  if (!oldMesh || !manager_) return false;

  Mesh* mesh = oldMesh->GetScene().Create<Mesh>(oldMesh->GetName());
  mesh->InitControlPoints(oldMesh->GetControlPointsCount());
  for (int i = 0; i < oldMesh->GetControlPointsCount(); ++i) mesh->GetControlPoints()[i] = oldMesh->ControlPoints()[static_cast<size_t>(i)];

  std::vector<Origin> corners;
  std::vector<int> polygonOrigin;
  std::vector<Vector4> positions;
  for (int p = 0; p < oldMesh->GetPolygonCount(); ++p) {
    const int size = oldMesh->GetPolygonSize(p);
    const int start = oldMesh->GetPolygonVertexIndex(p);
    const auto emit = [&](std::initializer_list<int> local) {
      mesh->BeginPolygon();
      const std::vector<int> c(local);
      for (size_t i = 0; i < c.size(); ++i) {
        mesh->AddPolygon(oldMesh->GetPolygonVertex(p, c[i]));
        // The edge to the next corner is an old side only when the old corners are neighbours.
        const int next = c[(i + 1) % c.size()];
        const bool side = next == (c[i] + 1) % size;
        corners.push_back({p, start + c[i], side ? start + next : -1});
      }
      mesh->EndPolygon();
      polygonOrigin.push_back(p);
    };
    if (size <= 3) {
      // Triangles stay; fewer than three corners cannot be cut and are kept as they are.
      mesh->BeginPolygon();
      for (int c = 0; c < size; ++c) {
        mesh->AddPolygon(oldMesh->GetPolygonVertex(p, c));
        corners.push_back({p, start + c, start + (c + 1) % size});
      }
      mesh->EndPolygon();
      polygonOrigin.push_back(p);
      continue;
    }
    positions.clear();
    for (int c = 0; c < size; ++c) {
      Vector4 v;
      const int cp = oldMesh->GetPolygonVertex(p, c);
      if (cp >= 0 && cp < oldMesh->GetControlPointsCount()) v = oldMesh->ControlPoints()[static_cast<size_t>(cp)];
      positions.push_back(v);
    }
    for (const auto& t : CutPolygon(positions)) emit({t[0], t[1], t[2]});
  }
  if (oldMesh->HasEdges()) mesh->BuildMeshEdgeArray();

  for (int l = 0; l < oldMesh->GetLayerCount(); ++l) {
    mesh->CreateLayer();
    Layer* layer = mesh->GetLayer(l);
    *layer = Layer(*oldMesh->GetLayer(l));
    layer->ForEachElement([&](auto& e) { Remap(e, *oldMesh, *mesh, corners, polygonOrigin); });
  }
  node->SetNodeAttribute(mesh);
  return true;
}

}  // namespace fbx
