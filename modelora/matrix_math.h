// The host's matrix convention: row vectors (p' = p · M), elements stored row by row, so the
// translation is in elements 12 to 14. A matrix is composed as S · Rx · Ry · Rz · T: scaling
// first, then rotation about x, y and z in that order (angles in degrees), then translation.
#pragma once

#include <array>

namespace modelora {

using Elements = std::array<float, 16>;
using Vec3 = std::array<float, 3>;

struct Parts {
  Vec3 scaling{1, 1, 1};
  Vec3 rotation{0, 0, 0};  // degrees about x, y, z
  Vec3 translation{0, 0, 0};
};

Elements IdentityElements();
Elements Compose(const Parts& parts);
// Takes a matrix apart so that composing the parts gives it again: scale from the lengths of
// the axis rows (x negative when the matrix mirrors), rotation from the rows with the scale
// removed (an axis of zero scale is rebuilt from the other two), and at ±90° about y the
// whole remaining turn is put into x.
Parts Decompose(const Elements& m);
// Camera to world: the camera looks along -direction (direction points from the interest
// point toward the eye), its y axis as close to `up` as the direction allows. A zero
// direction looks down -z; an up parallel to the direction is replaced by another axis.
Elements LookAt(const Vec3& eye, const Vec3& direction, const Vec3& up);
Vec3 TransformPoint(const Elements& m, const Vec3& p);
// a · b: a point goes through a first, then through b (a child's own matrix, then its
// owner's world matrix).
Elements Multiply(const Elements& a, const Elements& b);
// The matrix's y axis, normalised; (0, 1, 0) when it has none.
Vec3 UpAxis(const Elements& m);

}  // namespace modelora
