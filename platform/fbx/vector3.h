// Small helpers on three-double vectors, for the readers and writers.
#pragma once

#include <cmath>

#include "platform/fbx/object.h"

namespace fbx {

inline Double3 Add(const Double3& a, const Double3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Double3 Sub(const Double3& a, const Double3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Double3 Scaled(const Double3& v, double s) { return {v[0] * s, v[1] * s, v[2] * s}; }
inline double Dot(const Double3& a, const Double3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Double3 Cross(const Double3& a, const Double3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double Length(const Double3& v) { return std::sqrt(Dot(v, v)); }
// The unit vector along `v`, or zero when `v` has no usable length.
inline Double3 Unit(const Double3& v) {
  const double length = Length(v);
  return length > 1e-300 && std::isfinite(length) ? Scaled(v, 1 / length) : Double3{0, 0, 0};
}

}  // namespace fbx
