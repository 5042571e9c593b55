/*
 * Builds and takes apart the 4x4 affine matrices of scene nodes. A local matrix is composed from a
 * node's translation, rotation in degrees and scaling; a global one multiplies the locals up the
 * parent chain; setting a node's matrix decomposes it back into those three properties. It also
 * provides the matrix product, point and direction transforms, the 3x3 determinant and affine
 * inverse, and the signed axis permutations turning a scene's declared axes into Y up or Z up.
 */
#include "platform/fbx/transform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fbx {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// Right-handed rotations by `a` radians for column vectors; callers convert from degrees with
// kDegree.
Matrix RotationX(double a) {
  Matrix r;
  r.m[1][1] = std::cos(a), r.m[1][2] = -std::sin(a);
  r.m[2][1] = std::sin(a), r.m[2][2] = std::cos(a);
  return r;
}
Matrix RotationY(double a) {
  Matrix r;
  r.m[0][0] = std::cos(a), r.m[0][2] = std::sin(a);
  r.m[2][0] = -std::sin(a), r.m[2][2] = std::cos(a);
  return r;
}
Matrix RotationZ(double a) {
  Matrix r;
  r.m[0][0] = std::cos(a), r.m[0][1] = -std::sin(a);
  r.m[1][0] = std::sin(a), r.m[1][1] = std::cos(a);
  return r;
}

}  // namespace

// A full 4x4 product, last row included; with column vectors a * b applies b first.
Matrix operator*(const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  }
  return r;
}

Double3 Matrix::TransformPoint(const Double3& p) const {
  Double3 r = TransformVector(p);
  // Adds the translation column after the 3x3 part; the bottom row is never read.
  for (int i = 0; i < 3; ++i) r[static_cast<size_t>(i)] += m[i][3];
  return r;
}

Double3 Matrix::TransformVector(const Double3& v) const {
  Double3 r{};
  for (int i = 0; i < 3; ++i) r[static_cast<size_t>(i)] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
  return r;
}

double Matrix::Determinant3() const {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

bool Matrix::IsIdentity() const {
  for (size_t r = 0; r < 4; ++r) {
    for (size_t c = 0; c < 4; ++c) {
      // Exact comparison, so a matrix off by rounding is not counted as the identity.
      if (m[r][c] != (r == c ? 1.0 : 0.0)) return false;
    }
  }
  return true;
}

Matrix Matrix::InverseAffine() const {
  const double det = Determinant3();
  // A determinant this close to zero counts as singular, and the identity is returned instead of
  // dividing by it.
  if (std::abs(det) < 1e-300) return Matrix{};
  Matrix r;
  // The 3x3 inverse as the adjugate divided by the determinant, entry by entry.
  r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  // The inverse of x ↦ R·x + t is x ↦ R⁻¹·x − R⁻¹·t, so the new translation is the inverted 3x3
  // applied to the old one, negated.
  const Double3 t = r.TransformVector({m[0][3], m[1][3], m[2][3]});
  for (int i = 0; i < 3; ++i) r.m[i][3] = -t[static_cast<size_t>(i)];
  return r;
}

Matrix ComposeTransform(const Double3& t, const Double3& r, const Double3& s) {
  Matrix scale;
  for (int i = 0; i < 3; ++i) scale.m[i][i] = s[static_cast<size_t>(i)];
  // The rightmost factor acts first: scaling, then the x, y and z rotations.
  Matrix m = RotationZ(r[2] * kDegree) * RotationY(r[1] * kDegree) * RotationX(r[0] * kDegree) * scale;
  for (int i = 0; i < 3; ++i) m.m[i][3] = t[static_cast<size_t>(i)];
  return m;
}

void DecomposeTransform(const Matrix& matrix, Double3& t, Double3& r, Double3& s) {
  for (int i = 0; i < 3; ++i) t[static_cast<size_t>(i)] = matrix.m[i][3];
  double rot[3][3];
  for (int c = 0; c < 3; ++c) {
    // Rotation keeps lengths, so each column's length is that axis's scale; e.g. a column (0, 2,
    // 0) gives scale 2.
    const double len = std::sqrt(matrix.m[0][c] * matrix.m[0][c] + matrix.m[1][c] * matrix.m[1][c] + matrix.m[2][c] * matrix.m[2][c]);
    s[static_cast<size_t>(c)] = len;
  }
  // A negative determinant is a mirror, which no rotation expresses; it is put on x, and dividing
  // column 0 by the negative scale below turns it back into a proper rotation.
  if (matrix.Determinant3() < 0) s[0] = -s[0];
  for (int c = 0; c < 3; ++c) {
    const double len = s[static_cast<size_t>(c)];
    // A zero-length column cannot be normalised, so the identity column stands in and the angles
    // stay finite.
    for (int i = 0; i < 3; ++i) rot[i][c] = len != 0 ? matrix.m[i][c] / len : (i == c ? 1.0 : 0.0);
  }
  // rot = Rz(c) · Ry(b) · Rx(a); rot[2][0] = -sin(b).
  const double sb = std::clamp(-rot[2][0], -1.0, 1.0);
  // asin gives b in [−90°, 90°]; the clamp before it keeps rounding from pushing the entry past
  // ±1.
  const double b = std::asin(sb);
  double a, c;
  // Away from ±90° about y, cos(b) is not zero and cancels inside each atan2.
  if (std::abs(sb) < 1.0 - 1e-12) {
    a = std::atan2(rot[2][1], rot[2][2]);
    c = std::atan2(rot[1][0], rot[0][0]);
  } else {
    // Gimbal lock: only a - c (or a + c) is known; put it all in x.
    c = 0;
    // With c = 0, row 1 of Ry(b)·Rx(a) is row 1 of Rx(a), (0, cos a, −sin a), so a is read from
    // it.
    a = std::atan2(-rot[1][2], rot[1][1]);
  }
  r = {a / kDegree, b / kDegree, c / kDegree};
}

Matrix NodeLocalTransform(const Node& node) {
  return ComposeTransform(node.GetDouble3("Lcl Translation"), node.GetDouble3("Lcl Rotation"),
                          node.GetDouble3("Lcl Scaling"));
}

Matrix NodeGlobalTransform(const Node& node) {
  Matrix m = NodeLocalTransform(node);
  // Each parent's matrix goes on the left, so the node's own transform acts first and the root's
  // last.
  for (const Node* p = node.GetParent(); p; p = p->GetParent()) m = NodeLocalTransform(*p) * m;
  return m;
}

void SetNodeLocalTransform(Node& node, const Matrix& matrix) {
  Double3 t, r, s;
  // A mirroring matrix is stored with a negative x scaling.
  DecomposeTransform(matrix, t, r, s);
  node.SetProperty("Lcl Translation", t);
  node.SetProperty("Lcl Rotation", r);
  node.SetProperty("Lcl Scaling", s);
}

GlobalSettings ZUpFrame() {
  GlobalSettings frame;
  // Axis indices 0–2 stand for x, y, z: x right, z up, front along −y.
  frame.coordAxis = 0, frame.coordAxisSign = 1;
  frame.upAxis = 2, frame.upAxisSign = 1;
  frame.frontAxis = 1, frame.frontAxisSign = -1;
  return frame;
}

Matrix ToYUp(const GlobalSettings& sceneFrame) {
  Matrix toYUp;
  // Clears the 3x3 part so only the three placed entries are set; translation and the last row
  // stay as in the identity.
  for (auto& row : toYUp.m) row[0] = row[1] = row[2] = 0;
  const auto place = [&](int32_t axis, int32_t sign, int yUpAxis) {
    // Scene axis `axis` lands in Y-up row `yUpAxis` with its sign; an index outside 0–2 leaves
    // that row zero.
    if (axis >= 0 && axis < 3) toYUp.m[yUpAxis][axis] = sign < 0 ? -1 : 1;
  };
  place(sceneFrame.coordAxis, sceneFrame.coordAxisSign, 0);
  place(sceneFrame.upAxis, sceneFrame.upAxisSign, 1);
  place(sceneFrame.frontAxis, sceneFrame.frontAxisSign, 2);
  // A repeated axis or a zero row gives determinant 0 and falls back to the identity. E.g.
  // ZUpFrame gives rows (1,0,0), (0,0,1), (0,−1,0), determinant 1.
  return std::abs(toYUp.Determinant3()) == 1 ? toYUp : Matrix{};
}

Matrix ToZUp(const GlobalSettings& sceneFrame) {
  // Y up into Z up: (x, y, z) becomes (x, -z, y).
  const Matrix yUpToZUp{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}};
  // Applied after ToYUp, so for ZUpFrame the two turns cancel and the result is the identity.
  return yUpToZUp * ToYUp(sceneFrame);
}

}  // namespace fbx
