// Host materials and the material list that places them on a node.
//
// A material holds named parameters in four sets (colours, transparency, reflectance,
// displacement). Each set knows its parameters and their kinds; a write is converted to the
// parameter's type with VariantChangeType (and refused with that call's code), an unknown
// name is DISP_E_MEMBERNOTFOUND, and an "image" must answer IZsImage (writing no object
// takes the image away). A read answers S_OK with a copy when the parameter was written,
// S_FALSE with VT_EMPTY when it was not. Nothing can be written or read before Prepare.
//
// The material list works on one owner at a time: Bind it to a material holder, to a node
// that publishes a holder's "Material List", or to a mesh shown by such a node. Then it
// counts, places (SetMaterial at a position up to the count, which appends) and hands out
// the owner's materials; unbound, those calls are E_ILLEGAL_METHOD_CALL.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "modelora/scene_node.h"

namespace modelora {

enum class ParameterSet : uint8_t { Colour, Transparency, Reflectance, Displacement };
inline constexpr size_t kParameterSets = 4;

struct ParameterDecl {
  std::u16string_view name;
  ValueKind kind;  // R4, I4, Bstr or Image
};
// A set's parameters, in the order the set keeps and a dump shows them.
std::span<const ParameterDecl> Parameters(ParameterSet set);
std::string_view ParameterSetName(ParameterSet set);

class Material final : public HostObject<IZsMaterial> {
 public:
  Material();

  HRESULT GetColorParam(const OLECHAR* name, VARIANT* value) override { return Get(ParameterSet::Colour, name, value); }
  HRESULT SetColorParam(const OLECHAR* name, const VARIANT* value) override {
    return Set(ParameterSet::Colour, name, value);
  }
  HRESULT GetTransparencyParam(const OLECHAR* name, VARIANT* value) override {
    return Get(ParameterSet::Transparency, name, value);
  }
  HRESULT SetTransparencyParam(const OLECHAR* name, const VARIANT* value) override {
    return Set(ParameterSet::Transparency, name, value);
  }
  HRESULT GetReflectanceParam(const OLECHAR* name, VARIANT* value) override {
    return Get(ParameterSet::Reflectance, name, value);
  }
  HRESULT SetReflectanceParam(const OLECHAR* name, const VARIANT* value) override {
    return Set(ParameterSet::Reflectance, name, value);
  }
  HRESULT GetDisplacementParam(const OLECHAR* name, VARIANT* value) override {
    return Get(ParameterSet::Displacement, name, value);
  }
  HRESULT SetDisplacementParam(const OLECHAR* name, const VARIANT* value) override {
    return Set(ParameterSet::Displacement, name, value);
  }
  // S_OK the first time, S_FALSE after.
  HRESULT Prepare() override;

  bool IsPrepared() const { return prepared_; }

 private:
  HRESULT Get(ParameterSet set, const OLECHAR* name, VARIANT* value);
  HRESULT Set(ParameterSet set, const OLECHAR* name, const VARIANT* value);

  bool prepared_ = false;
  // By set, then by the set's parameter order; VT_EMPTY when not written.
  std::array<std::vector<kola::ComVariant>, kParameterSets> values_;
};

class MaterialEntry final : public HostObject<IZsMaterialEntry> {
 public:
  explicit MaterialEntry(kola::ComPtr<IZsMaterial> material) : material_(std::move(material)) {}
  HRESULT GetMaterial(IZsMaterial** out) override;

 private:
  kola::ComPtr<IZsMaterial> material_;
};

// Which material holder each mesh of a scene binds to: the holder published by the first
// node, depth first from the scene root, that shows the mesh. Made by one walk of the scene
// and kept until SceneGeneration() moves, so binding every mesh of a scene in turn costs one
// walk, not one each.
class MeshHolders {
 public:
  // The holder for the mesh of that identity (its IUnknown), or null.
  Node* Find(Node& scene, IUnknown* mesh);

 private:
  const Node* scene_ = nullptr;
  uint64_t generation_ = 0;
  std::unordered_map<IUnknown*, Node*> holders_;
};

class MaterialList final : public HostObject<IZsMaterialList> {
 public:
  // `scene` is where meshes are looked for when the list is bound to one; `holders` the
  // lookup shared by the lists of one scene (a list makes its own without one).
  explicit MaterialList(kola::ComPtr<Node> scene, std::shared_ptr<MeshHolders> holders = nullptr)
      : scene_(std::move(scene)), holders_(std::move(holders)) {}

  // E_POINTER for null, E_INVALIDARG for an object that is neither a node nor a mesh,
  // TYPE_E_ELEMENTNOTFOUND when it has no material holder. A failed bind keeps the binding.
  HRESULT Bind(IUnknown* owner) override;
  HRESULT GetCount(LONG* count) override;
  // DISP_E_BADINDEX outside 0 to the count; any IZsMaterial is taken.
  HRESULT SetMaterial(LONG index, IZsMaterial* material) override;
  HRESULT GetEntry(LONG index, IZsMaterialEntry** out) override;
  // The holder the list is bound to.
  HRESULT GetBindingObject(IUnknown** out) override;
  // A new material holder, ready and unplaced.
  HRESULT CreateHolder(IUnknown** out) override;

 private:
  kola::ComPtr<Node> scene_;
  std::shared_ptr<MeshHolders> holders_;
  kola::ComPtr<Node> holder_;
};

}  // namespace modelora
