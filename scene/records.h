// The plain records that carry materials, textures, cameras and lights between the
// scene-file side and the host side. Each owns its strings and lists; copies are deep.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/matrix4.h"

using Color3 = std::array<float, 3>;  // r, g, b

struct TextureRecord {
  // 0: used by itself; 1 to 4: an input of a layered texture, its blend mode (0 to 3) plus 1.
  int32_t blendType = 0;
  std::string name;
  std::string fileName;
  float scaleU = 1.0f;
  float scaleV = 1.0f;
  float translationU = 0;
  float translationV = 0;
  bool swapUV = false;
  float rotationU = 0;
  float rotationV = 0;
  float rotationW = 0;
  // In the order the scene file's texture keeps its four cropping values.
  float cropLeft = 0;
  float cropTop = 0;
  float cropRight = 0;
  float cropBottom = 0;
  float alpha = 1.0f;
};

// Texture channels of a material, in the order of MaterialRecord::textures.
enum TextureChannel : int32_t {
  kDiffuseColor,
  kDiffuseFactor,
  kEmissiveColor,
  kEmissiveFactor,
  kAmbientColor,
  kAmbientFactor,
  kSpecularColor,
  kSpecularFactor,
  kShininessExponent,
  kBump,
  kNormalMap,
  kTransparentColor,
  kReflectionColor,
  kUnusedChannel,  // has no material property; stays empty
  kTextureChannelCount
};

struct MaterialRecord {
  std::string name;
  Color3 ambient{0.8f, 0.8f, 0.8f};
  Color3 diffuse{0.8f, 0.8f, 0.8f};
  Color3 emissive{0, 0, 0};
  float transparency = 1.0f;
  Color3 specular{0, 0, 0};
  float shininess = 0;
  float reflection = 0;
  int32_t isLambert = 0;  // 1: no specular part
  std::array<std::vector<TextureRecord>, kTextureChannelCount> textures;
};

// The materials of one scene, and where an export writes images that exist only in the host.
class MaterialLibrary {
 public:
  std::vector<MaterialRecord> materials;
  std::string textureFolder;  // ends with its separator; empty until an export sets it

  // Appends a copy and returns its index (the count before the append).
  int32_t AddMaterial(const MaterialRecord& material);
  // A copy of material `index`; an index outside the list throws
  // kola::HResultException(E_INVALIDARG).
  MaterialRecord GetMaterial(int32_t index) const;
  std::string GetTextureFolder() const { return textureFolder; }
  void SetTextureFolder(std::string folder) { textureFolder = std::move(folder); }
};

struct CameraRecord {
  int32_t orthographic = 0;  // 1: orthographic, 0: perspective
  Matrix4 matrix = g_identityMatrix;
  std::string name;
  float nearPlane = 0.1f;
  float farPlane = 1000.0f;
  float fieldOfView = 0.785f;  // unit set by whoever fills it
  float focusDistance = 100.0f;
};

// Light kinds as LightRecord::type holds them.
enum LightType : int32_t {
  kOmniLight,
  kSpotLight,
  kInfiniteLight,
  kProjectorLight,
  kSkyLight,
  kDirectionalLight,
  kAmbientLight,
  kAreaLight
};

struct LightRecord {
  int32_t type = kSpotLight;
  Color3 color{1, 1, 1};
  // Passed only from host to host; scene files neither fill nor keep them.
  float hostParam1 = 1.0f;    // constant attenuation
  float hostParam2 = 0;       // linear attenuation
  float hostParam3 = 0.005f;  // quadratic attenuation
  float hostParam4 = 0.05f;   // threshold attenuation
  bool hostParam5 = true;     // shadow enabled
  float hostParam6 = 15.0f;   // size of the light beam
  std::string fileName;       // projector image
  float coneAngle = 0.8f;
  std::string name;
  Matrix4 matrix = g_identityMatrix;
};
