/*
 * Builds and takes apart 4×4 row-vector matrices, doing the 3×3 work in double and rounding to
 * float only when elements are written. Compose scales the rows of Rx·Ry·Rz and adds the
 * translation; Decompose reverses that, drawing scale, mirror sign and Euler angles from the rows.
 * LookAt builds an orthonormal frame from a direction and an up vector.
 */
#include "modelora/matrix_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace modelora {
namespace {

using D3 = std::array<double, 3>;
constexpr double kDegree = std::numbers::pi / 180.0;

D3 Cross(const D3& a, const D3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Length(const D3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
D3 Scaled(const D3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
D3 Normalized(const D3& a) {
  const double len = Length(a);
  return len > 0 ? Scaled(a, 1 / len) : D3{0, 0, 0};
}
D3 Widen(const Vec3& v) { return {v[0], v[1], v[2]}; }

using M3 = std::array<D3, 3>;  // rows

M3 Multiply(const M3& a, const M3& b) {
  M3 r{};
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  return r;
}

// Row-vector rotations: p · R.
M3 RotX(double a) { return {{{1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}}}; }
M3 RotY(double a) { return {{{std::cos(a), 0, -std::sin(a)}, {0, 1, 0}, {std::sin(a), 0, std::cos(a)}}}; }
// Example: a = 90° gives rows (0, 1, 0), (-1, 0, 0), (0, 0, 1), so the point (1, 0, 0) turns to
// (0, 1, 0).
M3 RotZ(double a) { return {{{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}}}; }

D3 Row(const Elements& m, size_t r) { return {m[r * 4], m[r * 4 + 1], m[r * 4 + 2]}; }

// Starts from identity so the last column stays (0, 0, 0, 1).
Elements FromRows(const M3& rows, const D3& translation) {
  Elements m = IdentityElements();
  for (size_t r = 0; r < 3; ++r)
    for (size_t c = 0; c < 3; ++c) m[r * 4 + c] = static_cast<float>(rows[r][c]);
  for (size_t c = 0; c < 3; ++c) m[12 + c] = static_cast<float>(translation[c]);
  return m;
}

}  // namespace

Elements IdentityElements() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

Elements Compose(const Parts& p) {
  M3 r = Multiply(Multiply(RotX(p.rotation[0] * kDegree), RotY(p.rotation[1] * kDegree)), RotZ(p.rotation[2] * kDegree));
  for (size_t i = 0; i < 3; ++i) r[i] = Scaled(r[i], p.scaling[i]);  // S · R scales the rows
  return FromRows(r, Widen(p.translation));
}

Parts Decompose(const Elements& m) {
  Parts p;
  M3 rows{Row(m, 0), Row(m, 1), Row(m, 2)};
  for (size_t c = 0; c < 3; ++c) p.translation[c] = m[12 + c];
  D3 scale{Length(rows[0]), Length(rows[1]), Length(rows[2])};
  constexpr double kTiny = 1e-12;
  // Rebuild an axis of zero scale from the other two, so the rotation stays a rotation.
  int zero = 0;
  for (size_t i = 0; i < 3; ++i) zero += scale[i] < kTiny ? 1 : 0;
  // With two or three axes gone there is nothing to rebuild from, so the rotation is taken as
  // none.
  if (zero >= 2) {
    rows = {D3{1, 0, 0}, D3{0, 1, 0}, D3{0, 0, 1}};
  } else {
    for (size_t i = 0; i < 3; ++i) rows[i] = scale[i] < kTiny ? D3{0, 0, 0} : Scaled(rows[i], 1 / scale[i]);
    if (zero == 1) {
      for (size_t i = 0; i < 3; ++i) {
        if (scale[i] < kTiny) rows[i] = Normalized(Cross(rows[(i + 1) % 3], rows[(i + 2) % 3]));
      }
    } else if (Cross(rows[0], rows[1])[0] * rows[2][0] + Cross(rows[0], rows[1])[1] * rows[2][1] +
                   Cross(rows[0], rows[1])[2] * rows[2][2] < 0) {
      // A mirror: carry it in the x scale and keep a proper rotation.
      scale[0] = -scale[0];
      // Example: scaling (-2, 1, 1) gives rows of length 2, 1, 1; the negative triple product
      // turns the x scale back to -2 and rows[0] into (1, 0, 0), so the rotation comes out zero.
      rows[0] = Scaled(rows[0], -1);
    }
  }
  for (size_t i = 0; i < 3; ++i) p.scaling[i] = static_cast<float>(scale[i]);
  // rows = Rx · Ry · Rz; rows[0][2] = -sin(y).
  const double sy = std::clamp(-rows[0][2], -1.0, 1.0);
  double x, z;
  const double y = std::asin(sy);
  // Near ±90° about y, the x and z turns act about the same axis, so z is fixed at 0 and x takes
  // the whole turn.
  if (std::abs(sy) < 1.0 - 1e-9) {
    x = std::atan2(rows[1][2], rows[2][2]);
    z = std::atan2(rows[0][1], rows[0][0]);
  } else {
    z = 0;
    x = std::atan2(-rows[2][1], rows[1][1]);
  }
  p.rotation = {static_cast<float>(x / kDegree), static_cast<float>(y / kDegree), static_cast<float>(z / kDegree)};
  return p;
}

Elements LookAt(const Vec3& eye, const Vec3& direction, const Vec3& up) {
  D3 z = Normalized(Widen(direction));
  if (Length(z) == 0) z = {0, 0, 1};
  D3 x = Cross(Widen(up), z);
  // The threshold grows with the length of up, so a long up vector nearly parallel to the
  // direction still counts as parallel.
  if (Length(x) < 1e-6 * std::max(1.0, Length(Widen(up)))) {
    // Up is zero or along the direction: use the world axis least along it.
    const D3 fallback = std::abs(z[1]) < 0.9 ? D3{0, 1, 0} : D3{0, 0, 1};
    x = Cross(fallback, z);
  }
  x = Normalized(x);
  // z and x are unit length and perpendicular, so y needs no normalising. Example: direction (0,
  // 0, 1) with up (0, 1, 0) gives rows (1, 0, 0), (0, 1, 0), (0, 0, 1).
  const D3 y = Cross(z, x);
  return FromRows({x, y, z}, Widen(eye));
}

Vec3 TransformPoint(const Elements& m, const Vec3& p) {
  Vec3 r;
  for (size_t c = 0; c < 3; ++c)
    r[c] = static_cast<float>(double{p[0]} * m[c] + double{p[1]} * m[4 + c] + double{p[2]} * m[8 + c] + m[12 + c]);
  return r;
}

Elements Multiply(const Elements& a, const Elements& b) {
  Elements r{};
  for (size_t i = 0; i < 4; ++i)
    for (size_t j = 0; j < 4; ++j) {
      double sum = 0;
      // Each entry is summed in double and rounded to float once.
      for (size_t k = 0; k < 4; ++k) sum += double{a[i * 4 + k]} * b[k * 4 + j];
      r[i * 4 + j] = static_cast<float>(sum);
    }
  return r;
}

Vec3 UpAxis(const Elements& m) {
  const D3 y = Normalized(Row(m, 1));
  if (Length(y) == 0) return {0, 1, 0};
  return {static_cast<float>(y[0]), static_cast<float>(y[1]), static_cast<float>(y[2])};
}

}  // namespace modelora
