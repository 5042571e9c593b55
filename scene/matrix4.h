// A 4x4 float matrix as the records carry it: sixteen values, translation in 12 to 14.
#pragma once

#include <array>

struct Matrix4 {
  std::array<float, 16> m{};

  constexpr Matrix4() = default;
  // Sixteen floats, taken in order.
  constexpr explicit Matrix4(const float (&values)[16]) {
    for (size_t i = 0; i < 16; ++i) m[i] = values[i];
  }

  constexpr float& operator[](size_t i) { return m[i]; }
  constexpr float operator[](size_t i) const { return m[i]; }
  friend constexpr bool operator==(const Matrix4&, const Matrix4&) = default;
};

constexpr Matrix4 InitIdentityMatrix() {
  Matrix4 identity;
  identity[0] = identity[5] = identity[10] = identity[15] = 1.0f;
  return identity;
}

// The identity that new mesh, camera and light records start from. Constant-initialised,
// so it holds the identity before any static initialiser can make a record.
extern constinit const Matrix4 g_identityMatrix;
