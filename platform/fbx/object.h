// The scene SDK's object model: every object of a scene (nodes, node attributes, materials,
// textures) is an Object with a name, a class in a class chain, and named properties.
// A Scene owns its objects; everything else holds plain pointers into it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fbx {

class Scene;

using Double3 = std::array<double, 3>;

// Classes along the chain that class tests walk (a Phong is also a Lambert, and so on).
enum class ClassId {
  kObject,
  kNode,
  kNodeAttribute,
  kMesh,
  kCamera,
  kLight,
  kSurfaceMaterial,
  kSurfaceLambert,
  kSurfacePhong,
  kTexture,
  kLayeredTexture,
};

// The class each class derives from; kObject for kObject itself.
ClassId ParentClass(ClassId id);

// A property value: a boolean, an integer (also enumerations), a double, three doubles,
// or text.
using PropertyValue = std::variant<bool, int32_t, double, Double3, std::string>;

class Object;

struct Property {
  std::string name;
  PropertyValue value;
  std::vector<Object*> sources;  // objects connected to the property, in connection order

  // Typed reads: false (and `out` untouched) when the value has another type.
  template <typename T>
  bool Get(T& out) const {
    if (const T* v = std::get_if<T>(&value)) {
      out = *v;
      return true;
    }
    return false;
  }
  // Connected sources of a class (along the chain), in connection order.
  int SourceCount(ClassId id) const;
  Object* Source(ClassId id, int index) const;
};

class Object {
 public:
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  ClassId GetClassId() const { return classId_; }
  // True when the object's class is `id` or derives from it.
  bool Is(ClassId id) const;

  const std::string& GetName() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  Scene& GetScene() const { return scene_; }

  // Properties by name, compared case-sensitively; null when there is none.
  Property* FindProperty(std::string_view name);
  const Property* FindProperty(std::string_view name) const;
  // Sets a property's value, adding the property when it is missing.
  Property& SetProperty(std::string_view name, PropertyValue value);
  const std::vector<std::unique_ptr<Property>>& Properties() const { return properties_; }

  // Reads that give the type's zero when the property is missing or of another type.
  Double3 GetDouble3(std::string_view name) const;
  double GetDouble(std::string_view name) const;
  int32_t GetInt(std::string_view name) const;
  bool GetBool(std::string_view name) const;
  std::string GetString(std::string_view name) const;

 protected:
  Object(Scene& scene, ClassId classId, std::string name)
      : scene_(scene), classId_(classId), name_(std::move(name)) {}

 private:
  Scene& scene_;
  ClassId classId_;
  std::string name_;
  // Stable addresses: callers keep Property pointers while more properties are added.
  std::vector<std::unique_ptr<Property>> properties_;
};

// A checked downcast along the class chain; null when the object is not of class T.
template <typename T>
T* Cast(Object* object) {
  return object && object->Is(T::kClassId) ? static_cast<T*>(object) : nullptr;
}
template <typename T>
const T* Cast(const Object* object) {
  return object && object->Is(T::kClassId) ? static_cast<const T*>(object) : nullptr;
}

}  // namespace fbx
