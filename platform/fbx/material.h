// Surface materials (Lambert, Phong), textures and layered textures. Textures reach a
// material by being connected as sources of one of its properties ("DiffuseColor", "Bump"…).
#pragma once

#include "platform/fbx/object.h"

namespace fbx {

class Texture;

class SurfaceMaterial : public Object {
 public:
  static constexpr ClassId kClassId = ClassId::kSurfaceMaterial;
  SurfaceMaterial(Scene& scene, std::string name) : SurfaceMaterial(scene, ClassId::kSurfaceMaterial, std::move(name)) {}

  // Connects `texture` to the named property (added when missing), at the end.
  void ConnectTexture(std::string_view property, Texture* texture);

 protected:
  SurfaceMaterial(Scene& scene, ClassId id, std::string name) : Object(scene, id, std::move(name)) {}
};

// Properties: "EmissiveColor", "AmbientColor", "DiffuseColor", "TransparentColor", "Bump",
// "NormalMap" (three doubles) and "EmissiveFactor", "AmbientFactor", "DiffuseFactor",
// "TransparencyFactor", "BumpFactor" (doubles).
class SurfaceLambert : public SurfaceMaterial {
 public:
  static constexpr ClassId kClassId = ClassId::kSurfaceLambert;
  SurfaceLambert(Scene& scene, std::string name) : SurfaceLambert(scene, ClassId::kSurfaceLambert, std::move(name)) {}

 protected:
  SurfaceLambert(Scene& scene, ClassId id, std::string name);
};

// Adds "SpecularColor", "ReflectionColor" (three doubles) and "SpecularFactor",
// "ShininessExponent", "ReflectionFactor" (doubles).
class SurfacePhong : public SurfaceLambert {
 public:
  static constexpr ClassId kClassId = ClassId::kSurfacePhong;
  SurfacePhong(Scene& scene, std::string name);
};

// Texture use and mapping codes.
enum class TextureUse : int32_t { kStandard = 0 };
enum class TextureMapping : int32_t { kNull = 0, kPlanar = 1, kSpherical = 2, kCylindrical = 3, kBox = 4, kFace = 5, kUV = 6, kEnvironment = 7 };

// Properties: "Translation", "Rotation", "Scaling" (three doubles), "UVSwap" (bool),
// "Texture alpha" (double), "TextureTypeUse" (integer), "UseMaterial" (bool).
class Texture : public Object {
 public:
  static constexpr ClassId kClassId = ClassId::kTexture;
  Texture(Scene& scene, std::string name) : Texture(scene, ClassId::kTexture, std::move(name)) {}

  const std::string& GetFileName() const { return fileName_; }
  void SetFileName(std::string fileName) { fileName_ = std::move(fileName); }
  // Left, top, right, bottom, in the order of the file format's "Cropping" field.
  const std::array<int32_t, 4>& GetCropping() const { return cropping_; }
  void SetCropping(const std::array<int32_t, 4>& cropping) { cropping_ = cropping; }
  TextureMapping GetMappingType() const { return mapping_; }
  void SetMappingType(TextureMapping mapping) { mapping_ = mapping; }

 protected:
  Texture(Scene& scene, ClassId id, std::string name);

 private:
  std::string fileName_;
  std::array<int32_t, 4> cropping_{};
  TextureMapping mapping_ = TextureMapping::kUV;
};

// Blend modes of a layered texture's inputs.
enum class BlendMode : int32_t { kTranslucent = 0, kAdditive = 1, kModulate = 2, kModulate2 = 3 };

// Textures stacked over one another; its inputs are its sources, each with a blend mode.
class LayeredTexture : public Texture {
 public:
  static constexpr ClassId kClassId = ClassId::kLayeredTexture;
  LayeredTexture(Scene& scene, std::string name) : Texture(scene, ClassId::kLayeredTexture, std::move(name)) {}

  int GetInputCount() const { return static_cast<int>(inputs_.size()); }
  Texture* GetInput(int index) const;
  // The blend mode of input `index`; -1 when there is no such input.
  int32_t GetBlendMode(int index) const;
  void AddInput(Texture* texture, int32_t blendMode);

 private:
  struct Input {
    Texture* texture;
    int32_t blendMode;
  };
  std::vector<Input> inputs_;
};

}  // namespace fbx
