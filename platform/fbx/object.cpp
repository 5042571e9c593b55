/*
 * Answers class tests by walking ParentClass up to kObject, keeps properties in a vector searched
 * by name, and builds typed reads and per-class source lookups on those searches.
 */
#include "platform/fbx/object.h"

namespace fbx {

ClassId ParentClass(ClassId id) {
  switch (id) {
    case ClassId::kMesh:
    case ClassId::kCamera:
    case ClassId::kLight: return ClassId::kNodeAttribute;
    case ClassId::kSurfaceLambert: return ClassId::kSurfaceMaterial;
    // The chain runs Phong, Lambert, SurfaceMaterial, Object, so a Phong also passes
    // Is(kSurfaceLambert) and Is(kSurfaceMaterial).
    case ClassId::kSurfacePhong: return ClassId::kSurfaceLambert;
    case ClassId::kLayeredTexture: return ClassId::kTexture;
    default: return ClassId::kObject;
  }
}

bool Object::Is(ClassId id) const {
  // The walk always ends, since every chain reaches kObject; Is(kObject) is true for any object.
  for (ClassId c = classId_;; c = ParentClass(c)) {
    if (c == id) return true;
    if (c == ClassId::kObject) return false;
  }
}

// The search is linear and returns the first match; SetProperty never adds a second property of
// one name.
Property* Object::FindProperty(std::string_view name) {
  for (auto& p : properties_) {
    if (p->name == name) return p.get();
  }
  return nullptr;
}

const Property* Object::FindProperty(std::string_view name) const {
  return const_cast<Object*>(this)->FindProperty(name);
}

Property& Object::SetProperty(std::string_view name, PropertyValue value) {
  // Updating in place keeps the Property's address and its sources.
  if (Property* p = FindProperty(name)) {
    p->value = std::move(value);
    return *p;
  }
  properties_.push_back(std::make_unique<Property>(Property{std::string(name), std::move(value), {}}));
  return *properties_.back();
}

namespace {
template <typename T>
T Read(const Object& o, std::string_view name) {
  T out{};
  // A missing property or another type leaves T{}, so GetDouble on an int property gives 0.0.
  if (const Property* p = o.FindProperty(name)) p->Get(out);
  return out;
}
}  // namespace

Double3 Object::GetDouble3(std::string_view name) const { return Read<Double3>(*this, name); }
double Object::GetDouble(std::string_view name) const { return Read<double>(*this, name); }
int32_t Object::GetInt(std::string_view name) const { return Read<int32_t>(*this, name); }
bool Object::GetBool(std::string_view name) const { return Read<bool>(*this, name); }
std::string Object::GetString(std::string_view name) const { return Read<std::string>(*this, name); }

int Property::SourceCount(ClassId id) const {
  int n = 0;
  for (const Object* s : sources) n += s->Is(id) ? 1 : 0;
  return n;
}

Object* Property::Source(ClassId id, int index) const {
  for (Object* s : sources) {
    // Only matching sources count toward index: index 1 gives the second such source, null past
    // the last.
    if (s->Is(id) && index-- == 0) return s;
  }
  return nullptr;
}

}  // namespace fbx
