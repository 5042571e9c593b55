#include "modelora/host.h"

#include <algorithm>

#include "modelora/command_node.h"
#include "modelora/math_objects.h"

namespace modelora {
namespace {

template <typename T>
ObjectFactory FactoryOf() {
  return [](IUnknown** out) -> HRESULT {
    auto object = kola::MakeObject<T>();
    if (!object) return E_OUTOFMEMORY;
    return object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
  };
}

template <typename I>
HRESULT HandOut(const kola::ComPtr<I>& held, I** out) {
  if (!out) return E_POINTER;
  *out = held.Get();
  if (!*out) return E_FAIL;
  (*out)->AddRef();
  return S_OK;
}

}  // namespace

ObjectService::ObjectService() {
  RegisterObject(IID_IZsMatrix, FactoryOf<Matrix>());
  RegisterObject(IID_IZsVector, FactoryOf<Vector>());
  RegisterObject(IID_IZsVector3, FactoryOf<Vector3>());
}

HRESULT ObjectService::Make(const std::map<IID, ObjectFactory>& factories, const IID* iid, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!iid) return E_INVALIDARG;
  const auto it = factories.find(*iid);
  if (it == factories.end()) return E_NOINTERFACE;
  return it->second(out);
}

HRESULT ObjectService::CreateCommand(const IID* iid, IUnknown** out) { return Make(commands_, iid, out); }
HRESULT ObjectService::CreateObject(const IID* iid, IUnknown** out) { return Make(objects_, iid, out); }

kola::ComPtr<Host> Host::Create() {
  auto objects = kola::MakeObject<ObjectService>();
  if (!objects) return {};
  return kola::MakeObject<Host>(std::move(objects));
}

HRESULT Host::EnumServices(IEnumUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto e = kola::MakeObject<UnknownEnumerator>(services_);
  if (!e) return E_OUTOFMEMORY;
  *out = e.Detach();
  return S_OK;
}

HRESULT Host::GetObjectService(IZsObjectService** out) {
  if (!out) return E_POINTER;
  *out = objects_.Get();
  (*out)->AddRef();
  return S_OK;
}

HRESULT Host::GetCommandService(IZsCommandService** out) { return HandOut(commandService_, out); }

HRESULT Host::CreateInnerObject(IUnknown* outer, IUnknown** inner) { return CreateCommandNode(outer, inner); }

HRESULT UnknownEnumerator::Next(ULONG count, IUnknown** items, ULONG* fetched) {
  if (!items || (!fetched && count != 1)) return E_POINTER;
  ULONG n = 0;
  for (; n < count && position_ < items_.size(); ++n, ++position_) {
    items[n] = items_[position_].Get();
    items[n]->AddRef();
  }
  if (fetched) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

HRESULT UnknownEnumerator::Skip(ULONG count) {
  const size_t left = items_.size() - position_;
  position_ += std::min<size_t>(count, left);
  return count <= left ? S_OK : S_FALSE;
}

HRESULT UnknownEnumerator::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT UnknownEnumerator::Clone(IEnumUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto copy = kola::MakeObject<UnknownEnumerator>(items_);
  if (!copy) return E_OUTOFMEMORY;
  copy->position_ = position_;
  *out = copy.Detach();
  return S_OK;
}

}  // namespace modelora
