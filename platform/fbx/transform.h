// Node transforms. A node's local matrix is T · Rz · Ry · Rx · S for column vectors (x
// rotation applied first, angles in degrees), from its "Lcl Translation", "Lcl Rotation"
// and "Lcl Scaling"; pivots are folded into these three by the readers.
#pragma once

#include "platform/fbx/node.h"
#include "platform/fbx/scene.h"

namespace fbx {

// A 4x4 matrix for column vectors: m[row][column], translation in m[0..2][3].
struct Matrix {
  double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

  friend Matrix operator*(const Matrix& a, const Matrix& b);
  Double3 TransformPoint(const Double3& p) const;
  // The 3x3 part only: for directions, without translation.
  Double3 TransformVector(const Double3& v) const;
  double Determinant3() const;
  // The inverse of an affine matrix; the identity when it cannot be inverted.
  Matrix InverseAffine() const;
  bool IsIdentity() const;
};

Matrix ComposeTransform(const Double3& translation, const Double3& rotationDegrees, const Double3& scaling);

// Takes an affine matrix apart into translation, rotation (degrees, x applied first) and
// scaling. A mirroring matrix gets a negative x scale; at ±90° about y the z angle is 0.
// Composing the parts again gives the same matrix (up to rounding).
void DecomposeTransform(const Matrix& matrix, Double3& translation, Double3& rotationDegrees, Double3& scaling);

// Our light nodes shine down their -y, COLLADA's down their -z: a COLLADA light node
// carries this quarter turn about x (-90°, taking -z onto -y) after our node's matrix, so
// the aim stays the same in world space; its children carry the inverse before theirs.
inline constexpr Matrix kColladaLightFrame{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}}};
inline constexpr Matrix kColladaLightFrameInverse{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}};

// The axes the formats with a fixed frame use (3DS, DXF): Z up, Y away from the viewer,
// X to the right; and the turn from a scene's own axes (its global settings) into them.
// Units are left as they are: those formats have none.
GlobalSettings ZUpFrame();
// The turn from a scene's own axes into Y up, X right, Z towards the viewer (a signed
// permutation); the identity for axes that make no frame (one axis named twice).
Matrix ToYUp(const GlobalSettings& sceneFrame);
Matrix ToZUp(const GlobalSettings& sceneFrame);

Matrix NodeLocalTransform(const Node& node);
// The node's local transforms multiplied up through its parents (the root included).
Matrix NodeGlobalTransform(const Node& node);
// Sets the node's "Lcl Translation", "Lcl Rotation" and "Lcl Scaling" from a matrix.
void SetNodeLocalTransform(Node& node, const Matrix& matrix);

}  // namespace fbx
