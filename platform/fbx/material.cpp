/*
 * Builds materials and textures with the property defaults they start with, and records how
 * textures attach. A Lambert material sets emissive, ambient, diffuse, bump and transparency
 * properties. A Phong material runs that constructor first and then adds specular and reflection
 * properties. Textures reach a material through a property's source list, while a layered texture
 * keeps its own ordered list of inputs, each with a blend mode.
 */
#include "platform/fbx/material.h"

namespace fbx {

void SurfaceMaterial::ConnectTexture(std::string_view property, Texture* texture) {
  Property* p = FindProperty(property);
  // A missing property is created as a zero triple, so a texture can attach to a name the
  // material's class never set up.
  if (!p) p = &SetProperty(property, Double3{0, 0, 0});
  // Sources append, so the first texture connected stays at source 0 and connecting the same
  // texture twice lists it twice.
  p->sources.push_back(texture);
}

// Defaults as a scene file that leaves them out gets them.
SurfaceLambert::SurfaceLambert(Scene& scene, ClassId id, std::string name) : SurfaceMaterial(scene, id, std::move(name)) {
  SetProperty("EmissiveColor", Double3{0, 0, 0});
  SetProperty("EmissiveFactor", 1.0);
  SetProperty("AmbientColor", Double3{0.2, 0.2, 0.2});
  SetProperty("AmbientFactor", 1.0);
  SetProperty("DiffuseColor", Double3{0.8, 0.8, 0.8});
  SetProperty("DiffuseFactor", 1.0);
  SetProperty("Bump", Double3{0, 0, 0});
  SetProperty("NormalMap", Double3{0, 0, 0});
  SetProperty("BumpFactor", 1.0);
  SetProperty("TransparentColor", Double3{0, 0, 0});
  SetProperty("TransparencyFactor", 0.0);
}

SurfacePhong::SurfacePhong(Scene& scene, std::string name) : SurfaceLambert(scene, ClassId::kSurfacePhong, std::move(name)) {
  SetProperty("SpecularColor", Double3{0.2, 0.2, 0.2});
  SetProperty("SpecularFactor", 1.0);
  SetProperty("ShininessExponent", 20.0);
  SetProperty("ReflectionColor", Double3{0, 0, 0});
  SetProperty("ReflectionFactor", 1.0);
}

Texture::Texture(Scene& scene, ClassId id, std::string name) : Object(scene, id, std::move(name)) {
  SetProperty("Translation", Double3{0, 0, 0});
  SetProperty("Rotation", Double3{0, 0, 0});
  SetProperty("Scaling", Double3{1, 1, 1});
  SetProperty("UVSwap", false);
  SetProperty("Texture alpha", 1.0);
  SetProperty("TextureTypeUse", int32_t{0});
  SetProperty("UseMaterial", false);
}

Texture* LayeredTexture::GetInput(int index) const {
  // Any index outside 0..count-1, negatives included, gives null.
  return index >= 0 && index < GetInputCount() ? inputs_[static_cast<size_t>(index)].texture : nullptr;
}

int32_t LayeredTexture::GetBlendMode(int index) const {
  return index >= 0 && index < GetInputCount() ? inputs_[static_cast<size_t>(index)].blendMode : -1;
}

void LayeredTexture::AddInput(Texture* texture, int32_t blendMode) {
  // Neither value is checked: a null texture or a mode outside BlendMode is stored as given.
  inputs_.push_back({texture, blendMode});
}

}  // namespace fbx
