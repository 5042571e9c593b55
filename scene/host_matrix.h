// Matrix helpers: the host's matrix object composes and takes apart the matrices the records
// carry; these helpers hand it the parts and copy the sixteen floats in or out unchanged.
// Without the object-creation service (before the package is initialised) or when a matrix
// cannot be made, they give the identity, zero angles and the up vector (0, 1, 0).
#pragma once

#include "platform/zephra/math.h"
#include "scene/matrix4.h"

// A new, empty host matrix with one reference for the caller. E_FAIL without the service;
// on any failure `*out` is null.
HRESULT CreateHostMatrix(IZsMatrix** out);
// Scaling, rotation (degrees, as the scene file stores them) and translation, composed by
// the host.
Matrix4 ComposeHostMatrix(float sx, float sy, float sz, float rx, float ry, float rz, float tx, float ty, float tz);
// A camera matrix from the eye, the direction from the interest point toward the eye, and up.
Matrix4 LookAtHostMatrix(const float eye[3], const float direction[3], const float up[3]);
// A host matrix holding `matrix`; handed out with one reference when `out` is not null.
void MakeHostMatrix(const Matrix4& matrix, IZsMatrix** out);
void MatrixUpVector(const Matrix4& matrix, float& x, float& y, float& z);
float MatrixRotationX(const Matrix4& matrix);
float MatrixRotationY(const Matrix4& matrix);
float MatrixRotationZ(const Matrix4& matrix);
