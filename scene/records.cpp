/*
 * Appends materials to the library and returns copies by index; the index AddMaterial returns is
 * the position GetMaterial later reads.
 */
#include "scene/records.h"

#include "platform/com/exception.h"

int32_t MaterialLibrary::AddMaterial(const MaterialRecord& material) {
  const auto index = static_cast<int32_t>(materials.size());
  materials.push_back(material);
  return index;
}

MaterialRecord MaterialLibrary::GetMaterial(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= materials.size()) kola::ThrowHResult(E_INVALIDARG);
  return materials[static_cast<size_t>(index)];
}
