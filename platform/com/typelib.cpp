/*
 * Implements ITypeLib and ITypeInfo over an immutable deserialized library model, loads library
 * images from files or module resources, and registers or unregisters libraries in the classes
 * registry. TypeLib holds the model through a shared pointer; each TypeInfo holds a reference to
 * its TypeLib and an index into its types, so the model stays alive while any type info does. Each
 * TLIBATTR, TYPEATTR or FUNCDESC handed out is a fresh allocation that the caller returns through
 * the matching Release method. LoadTypeLib reads bytes through ReadTypeLibImage and builds the
 * object in LoadTypeLibFromMemory; LoadRegTypeLib first looks up the registered path, per-user
 * before machine-wide.
 */
#include "platform/com/typelib.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/alloc_fault.h"
#include "platform/base/case_fold.h"
#include "platform/com/bstr.h"
#include "platform/com/object.h"
#include "platform/com/typelib_format.h"
#include "platform/win/codepage.h"
#include "platform/win/module.h"
#include "platform/win/registry.h"

namespace {

using kola::ComBstr;
using kola::ComPtr;
using kola::typelib::Func;
using kola::typelib::Library;
using kola::typelib::Type;
using Model = std::shared_ptr<const Library>;

// Pointer size in bytes, used for instance size, alignment and vtable offsets; 8 on a 64-bit
// build.
constexpr uint16_t kPointerSize = sizeof(void*);

// Names compare as identifiers do in type libraries: without regard to ASCII case.
bool SameName(std::u16string_view a, std::u16string_view b) { return kola::SameAscii(a, b); }

// Our objects and descriptions are allocated through here, so the platform's fault
// injection reaches them as it reaches BSTRs.
template <typename T, typename... Args>
ComPtr<T> NewObject(Args&&... args) {
  // A simulated failure looks exactly like MakeObject's empty result on bad_alloc, so callers take
  // the same E_OUTOFMEMORY path.
  if (kola::AllocationShouldFail()) return ComPtr<T>();
  return kola::MakeObject<T>(std::forward<Args>(args)...);
}
template <typename T>
T* NewDescription() {
  if (kola::AllocationShouldFail()) return nullptr;
  // Value-initialized, so fields the caller does not set are zero; nothrow makes an allocation
  // failure a null return.
  return new (std::nothrow) T{};
}

// Nulls every out parameter given, so a failure leaves the caller nothing to free.
void ClearDocumentation(BSTR* nameOut, BSTR* docOut, DWORD* contextOut, BSTR* fileOut) {
  if (nameOut) *nameOut = nullptr;
  if (docOut) *docOut = nullptr;
  if (fileOut) *fileOut = nullptr;
  if (contextOut) *contextOut = 0;
}

// Name, help string, help context and help file, as both GetDocumentation calls give them:
// a missing help string is a null BSTR; there is never a help file or context.
HRESULT Documentation(std::u16string_view name, std::u16string_view help, BSTR* nameOut, BSTR* docOut,
                      DWORD* contextOut, BSTR* fileOut) {
  // Outputs are cleared first and filled only after every needed copy succeeds; on E_OUTOFMEMORY
  // the caller sees nulls and the ComBstr destructors free any partial copy.
  ClearDocumentation(nameOut, docOut, contextOut, fileOut);
  ComBstr nameCopy;
  ComBstr docCopy;
  if (nameOut) {
    nameCopy.Attach(kola::AllocBstr(name));
    if (nameCopy.IsNull()) return E_OUTOFMEMORY;
  }
  // An empty help string leaves docOut null instead of allocating an empty BSTR.
  if (docOut && !help.empty()) {
    docCopy.Attach(kola::AllocBstr(help));
    if (docCopy.IsNull()) return E_OUTOFMEMORY;
  }
  if (nameOut) *nameOut = nameCopy.Detach();
  if (docOut) *docOut = docCopy.Detach();
  return S_OK;
}

class TypeLib;
HRESULT MakeTypeInfo(ComPtr<TypeLib> lib, uint32_t index, ITypeInfo** out);

// A loaded library: an immutable model shared by the library and its type infos.
class TypeLib final : public kola::ComObject<ITypeLib> {
 public:
  explicit TypeLib(Model model) : model_(std::move(model)) {}
  const Library& Lib() const { return *model_; }

  UINT GetTypeInfoCount() override { return static_cast<UINT>(Lib().types.size()); }

  HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    if (index >= Lib().types.size()) return TYPE_E_ELEMENTNOTFOUND;
    // ComPtr(this) takes a new reference, which the new type info keeps so this library outlives
    // it.
    return MakeTypeInfo(ComPtr<TypeLib>(this), index, info);
  }

  HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
    if (!kind) return E_INVALIDARG;
    if (index >= Lib().types.size()) return TYPE_E_ELEMENTNOTFOUND;
    *kind = Lib().types[index].kind;
    return S_OK;
  }

  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    const auto& types = Lib().types;
    const auto it = std::find_if(types.begin(), types.end(), [&](const Type& t) { return t.guid == guid; });
    if (it == types.end()) return TYPE_E_ELEMENTNOTFOUND;
    // Linear search; when GUIDs repeat, the first type with the GUID wins.
    return MakeTypeInfo(ComPtr<TypeLib>(this), static_cast<uint32_t>(it - types.begin()), info);
  }

  HRESULT GetLibAttr(TLIBATTR** attr) override {
    if (!attr) return E_INVALIDARG;
    *attr = nullptr;
    // Freed by ReleaseTLibAttr with delete, matching the new in NewDescription.
    TLIBATTR* a = NewDescription<TLIBATTR>();
    if (!a) return E_OUTOFMEMORY;
    a->guid = Lib().guid;
    a->lcid = Lib().lcid;
    // Always SYS_LINUX64; Register turns it into the linux64 subkey, the only platform
    // FindRegisteredPath looks under.
    a->syskind = SYS_LINUX64;
    a->wMajorVerNum = Lib().major;
    a->wMinorVerNum = Lib().minor;
    a->wLibFlags = Lib().flags;
    *attr = a;
    return S_OK;
  }
  void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }

  HRESULT GetTypeComp(ITypeComp** comp) override {
    if (comp) *comp = nullptr;
    return E_NOTIMPL;
  }

  HRESULT GetDocumentation(INT index, BSTR* name, BSTR* docString, DWORD* helpContext, BSTR* helpFile) override {
    const Library& lib = Lib();
    // Index -1 asks about the library itself; any other negative index, or one past the last type,
    // fails with the outputs cleared.
    if (index == -1) return Documentation(lib.Text(lib.name), lib.Text(lib.help), name, docString, helpContext, helpFile);
    if (index < 0 || static_cast<size_t>(index) >= lib.types.size()) {
      ClearDocumentation(name, docString, helpContext, helpFile);
      return TYPE_E_ELEMENTNOTFOUND;
    }
    const Type& t = lib.types[static_cast<size_t>(index)];
    return Documentation(lib.Text(t.name), lib.Text(t.help), name, docString, helpContext, helpFile);
  }

  // Searches type, function and parameter names without ASCII case; on a match nameBuf is
  // overwritten with the library's own spelling. The hash value is ignored.
  HRESULT IsName(LPOLESTR nameBuf, ULONG /*hashVal*/, BOOL* found) override {
    if (!nameBuf || !found) return E_INVALIDARG;
    *found = FALSE;
    const std::u16string_view wanted(nameBuf);
    const Library& lib = Lib();
    auto match = [&](kola::typelib::StringId id) {
      const std::u16string_view name = lib.Text(id);
      if (!SameName(name, wanted)) return false;
      std::copy(name.begin(), name.end(), nameBuf);  // same length, so it fits
      return true;
    };
    for (const Type& t : lib.types) {
      bool hit = match(t.name);
      for (const Func& f : t.funcs) {
        // The || short-circuits, so the first matching name is the one copied into nameBuf.
        hit = hit || match(f.name) ||
              std::any_of(f.params.begin(), f.params.end(), [&](const auto& p) { return match(p.name); });
      }
      if (hit) {
        *found = TRUE;
        break;
      }
    }
    return S_OK;
  }

  // On entry *found is the caller's capacity. Each type contributes at most one entry:
  // MEMBERID_NIL when the type's name matches, otherwise the memid of its first function with that
  // name. *found returns the number filled. Example: room 2 and three matching types yield the
  // first two and *found 2.
  HRESULT FindName(LPOLESTR nameBuf, ULONG /*hashVal*/, ITypeInfo** infos, MEMBERID* memids,
                   USHORT* found) override {
    if (!nameBuf || !infos || !memids || !found) return E_INVALIDARG;
    const USHORT room = *found;
    USHORT given = 0;
    const std::u16string_view wanted(nameBuf);
    const Library& lib = Lib();
    // A zero capacity skips the loop and returns with *found 0.
    for (uint32_t i = 0; i < lib.types.size() && given < room; ++i) {
      const Type& t = lib.types[i];
      std::optional<MEMBERID> memid;
      if (SameName(lib.Text(t.name), wanted)) {
        memid = MEMBERID_NIL;
      } else {
        const auto f = std::find_if(t.funcs.begin(), t.funcs.end(),
                                    [&](const Func& func) { return SameName(lib.Text(func.name), wanted); });
        if (f != t.funcs.end()) memid = f->memid;
      }
      if (!memid) continue;
      infos[given] = nullptr;
      if (const HRESULT hr = MakeTypeInfo(ComPtr<TypeLib>(this), i, &infos[given]); FAILED(hr)) {
        // On failure the infos already handed out are released and *found is reset, so the caller
        // owns nothing.
        for (USHORT j = 0; j < given; ++j) infos[j]->Release();
        *found = 0;
        return hr;
      }
      memids[given++] = *memid;
    }
    *found = given;
    return S_OK;
  }

 private:
  Model model_;
};

// The built-in standard library, where IUnknown and IDispatch live; the model is static, so
// the library object owns nothing (an aliasing pointer with no owner).
ComPtr<TypeLib> StandardTypeLib() {
  // A new TypeLib object is made on each call over the same static model, so callers must handle
  // an empty result.
  return NewObject<TypeLib>(Model(std::shared_ptr<void>(), &kola::typelib::StandardLibrary()));
}

// One block: the FUNCDESC, its parameters' ELEMDESCs, then the pointed-to types of those
// that are pointers. ReleaseFuncDesc frees it whole.
static_assert(sizeof(FUNCDESC) % alignof(ELEMDESC) == 0 && sizeof(ELEMDESC) % alignof(TYPEDESC) == 0);
// With these sizes and alignments, the ELEMDESC array placed right after the FUNCDESC, and the
// TYPEDESC array after that, are correctly aligned within one malloc block.
static_assert(alignof(FUNCDESC) >= alignof(ELEMDESC) && alignof(ELEMDESC) >= alignof(TYPEDESC));

// One type of a library, identified by its index; every query reads the shared model, so a type
// info copies nothing from it.
class TypeInfo final : public kola::ComObject<ITypeInfo> {
 public:
  TypeInfo(ComPtr<TypeLib> lib, uint32_t index) : lib_(std::move(lib)), index_(index) {}

  HRESULT GetTypeAttr(TYPEATTR** attr) override {
    if (!attr) return E_INVALIDARG;
    *attr = nullptr;
    TYPEATTR* a = NewDescription<TYPEATTR>();
    if (!a) return E_OUTOFMEMORY;
    const Type& t = Self();
    a->guid = t.guid;
    a->lcid = Lib().lcid;
    a->memidConstructor = MEMBERID_NIL;
    a->memidDestructor = MEMBERID_NIL;
    a->cbSizeInstance = kPointerSize;
    a->typekind = t.kind;
    a->cFuncs = static_cast<WORD>(t.funcs.size());
    a->cVars = 0;
    // A type has at most one implemented or base type, `ref`; kNoRef means none.
    a->cImplTypes = t.ref == kola::typelib::kNoRef ? 0 : 1;
    // Example: vftSlots 9 gives 72 bytes with 8-byte pointers.
    a->cbSizeVft = static_cast<WORD>(t.vftSlots * kPointerSize);
    a->cbAlignment = kPointerSize;
    a->wTypeFlags = t.flags;
    a->wMajorVerNum = 0;
    a->wMinorVerNum = 0;
    *attr = a;
    return S_OK;
  }
  void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }

  HRESULT GetTypeComp(ITypeComp** comp) override {
    if (comp) *comp = nullptr;
    return E_NOTIMPL;
  }

  // Each parameter gets one ELEMDESC and one TYPEDESC slot whether or not it is a pointer, so the
  // block size is sizeof(FUNCDESC) plus n times both; a single free in ReleaseFuncDesc releases it
  // all.
  HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override {
    if (!desc) return E_INVALIDARG;
    *desc = nullptr;
    const Type& t = Self();
    if (index >= t.funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
    const Func& f = t.funcs[index];
    const size_t n = f.params.size();
    // The simulated allocation failure is checked here because this block is not made through
    // NewDescription.
    if (kola::AllocationShouldFail()) return E_OUTOFMEMORY;
    void* block = std::malloc(sizeof(FUNCDESC) + n * (sizeof(ELEMDESC) + sizeof(TYPEDESC)));
    if (!block) return E_OUTOFMEMORY;
    auto* d = new (block) FUNCDESC{};
    auto* params = reinterpret_cast<ELEMDESC*>(static_cast<std::byte*>(block) + sizeof(FUNCDESC));
    auto* pointees = reinterpret_cast<TYPEDESC*>(reinterpret_cast<std::byte*>(params) + n * sizeof(ELEMDESC));
    for (size_t i = 0; i < n; ++i) {
      const auto& p = f.params[i];
      // The pointee slot is always filled, but a parameter links to it through VT_PTR only when
      // pointerLevels is non-zero; one VT_PTR level is described whatever the count.
      TYPEDESC* pointee = new (&pointees[i]) TYPEDESC{nullptr, p.vt};
      new (&params[i]) ELEMDESC{p.pointerLevels ? TYPEDESC{pointee, VT_PTR} : TYPEDESC{nullptr, p.vt},
                                PARAMDESC{p.flags}};
    }
    d->memid = f.memid;
    // With no parameters the array pointer is null instead of pointing at the block's end.
    d->lprgelemdescParam = n ? params : nullptr;
    d->funckind = FUNC_PUREVIRTUAL;
    d->invkind = INVOKE_FUNC;
    d->callconv = CC_STDCALL;
    d->cParams = static_cast<int16_t>(n);
    d->cParamsOpt = 0;
    // Byte offset of the function's vtable slot, inherited slots coming first. Example: 7
    // inherited slots and index 2 give (7 + 2) * 8 = 72.
    d->oVft = static_cast<int16_t>((kola::typelib::InheritedSlots(t.ref) + index) * kPointerSize);
    d->elemdescFunc = ELEMDESC{TYPEDESC{nullptr, f.returnVt}, PARAMDESC{PARAMFLAG_NONE}};
    d->wFuncFlags = 0;
    *desc = d;
    return S_OK;
  }
  // free matches the malloc in GetFuncDesc.
  void ReleaseFuncDesc(FUNCDESC* desc) override { std::free(desc); }

  HRESULT GetVarDesc(UINT, VARDESC** desc) override {
    if (desc) *desc = nullptr;
    return E_NOTIMPL;
  }
  void ReleaseVarDesc(VARDESC*) override {}

  // Fills names[0] with the function name and the following entries with parameter names, at most
  // maxNames in all. Example: 3 parameters and maxNames 2 give the function name and the first
  // parameter, *count 2. On allocation failure the names already made are freed and nulled.
  HRESULT GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) override {
    if (!names || !count) return E_INVALIDARG;
    *count = 0;
    const Func* f = FindFunc(memid);
    if (!f) return TYPE_E_ELEMENTNOTFOUND;
    const UINT total = std::min<UINT>(maxNames, static_cast<UINT>(1 + f->params.size()));
    for (UINT i = 0; i < total; ++i) {
      names[i] = kola::AllocBstr(Lib().Text(i == 0 ? f->name : f->params[i - 1].name));
      if (!names[i]) {
        for (UINT j = 0; j < i; ++j) {
          SysFreeString(names[j]);
          names[j] = nullptr;
        }
        return E_OUTOFMEMORY;
      }
    }
    *count = total;
    return S_OK;
  }

  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override {
    if (!ref) return E_INVALIDARG;
    const Type& t = Self();
    // Only index 0 exists, and only when the type has a `ref`.
    if (index != 0 || t.ref == kola::typelib::kNoRef) return TYPE_E_ELEMENTNOTFOUND;
    *ref = t.ref;
    return S_OK;
  }

  HRESULT GetImplTypeFlags(UINT index, INT* flags) override {
    if (!flags) return E_INVALIDARG;
    const Type& t = Self();
    if (index != 0 || t.ref == kola::typelib::kNoRef) return TYPE_E_ELEMENTNOTFOUND;
    *flags = t.kind == TKIND_COCLASS ? IMPLTYPEFLAG_FDEFAULT : 0;
    return S_OK;
  }

  // Resolves names[0] to a function's memid and each following name to that function's zero-based
  // parameter position. Every id starts as DISPID_UNKNOWN; an unknown parameter name keeps it and
  // makes the result DISP_E_UNKNOWNNAME while the other ids are still filled. Example: Open, path,
  // bogus, with path the first parameter, gives Open's memid, 0, DISPID_UNKNOWN.
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    std::fill(ids, ids + count, DISPID_UNKNOWN);
    const Library& lib = Lib();
    const auto& funcs = Self().funcs;
    const auto f = std::find_if(funcs.begin(), funcs.end(), [&](const Func& func) {
      // A null name never matches.
      return names[0] && SameName(lib.Text(func.name), names[0]);
    });
    if (f == funcs.end()) return DISP_E_UNKNOWNNAME;
    ids[0] = f->memid;
    HRESULT hr = S_OK;
    for (UINT i = 1; i < count; ++i) {
      const auto p = std::find_if(f->params.begin(), f->params.end(), [&](const auto& param) {
        return names[i] && SameName(lib.Text(param.name), names[i]);
      });
      if (p == f->params.end()) {
        hr = DISP_E_UNKNOWNNAME;
      } else {
        ids[i] = static_cast<MEMBERID>(p - f->params.begin());
      }
    }
    return hr;
  }

  HRESULT Invoke(void*, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

  HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* docString, DWORD* helpContext, BSTR* helpFile) override {
    const Library& lib = Lib();
    // MEMBERID_NIL asks about the type itself.
    if (memid == MEMBERID_NIL) {
      return Documentation(lib.Text(Self().name), lib.Text(Self().help), name, docString, helpContext, helpFile);
    }
    const Func* f = FindFunc(memid);
    if (!f) {
      ClearDocumentation(name, docString, helpContext, helpFile);
      return TYPE_E_ELEMENTNOTFOUND;
    }
    return Documentation(lib.Text(f->name), lib.Text(f->help), name, docString, helpContext, helpFile);
  }

  HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR* dllName, BSTR* name, WORD* ordinal) override {
    if (dllName) *dllName = nullptr;
    if (name) *name = nullptr;
    if (ordinal) *ordinal = 0;
    return E_NOTIMPL;
  }

  // A reference with kStdRefBit set names a type of the built-in standard library, its index in
  // the remaining bits; otherwise it is an index into this library.
  HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    if (ref & kola::typelib::kStdRefBit) {
      const uint32_t index = ref & ~kola::typelib::kStdRefBit;
      if (index >= kola::typelib::StandardLibrary().types.size()) return TYPE_E_ELEMENTNOTFOUND;
      ComPtr<TypeLib> standard = StandardTypeLib();
      if (!standard) return E_OUTOFMEMORY;
      return MakeTypeInfo(std::move(standard), index, info);
    }
    if (ref >= Lib().types.size()) return TYPE_E_ELEMENTNOTFOUND;
    // Passing lib_ by value adds a reference to this same library for the new type info.
    return MakeTypeInfo(lib_, ref, info);
  }

  HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void** address) override {
    if (address) *address = nullptr;
    return E_NOTIMPL;
  }
  HRESULT CreateInstance(IUnknown*, REFIID, void** object) override {
    if (object) *object = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetMops(MEMBERID, BSTR* mops) override {
    if (mops) *mops = nullptr;
    return E_NOTIMPL;
  }

  HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override {
    // The ComPtr takes a reference and Detach hands it out, so the caller owns one reference to
    // the library.
    if (lib) *lib = ComPtr<ITypeLib>(lib_.Get()).Detach();
    if (index) *index = index_;
    return S_OK;
  }

 private:
  const Library& Lib() const { return lib_->Lib(); }
  // index_ is checked against the type count before each TypeInfo is made, and the model never
  // changes, so it stays in range.
  const Type& Self() const { return Lib().types[index_]; }
  // The first function with this memid, or null.
  const Func* FindFunc(MEMBERID memid) const {
    const auto& funcs = Self().funcs;
    const auto it = std::find_if(funcs.begin(), funcs.end(), [&](const Func& f) { return f.memid == memid; });
    return it == funcs.end() ? nullptr : &*it;
  }

  ComPtr<TypeLib> lib_;  // keeps the library, and so the model, alive
  uint32_t index_;
};

// On success *out receives the one reference NewObject created; on failure *out is left as the
// caller set it.
HRESULT MakeTypeInfo(ComPtr<TypeLib> lib, uint32_t index, ITypeInfo** out) {
  ComPtr<TypeInfo> info = NewObject<TypeInfo>(std::move(lib), index);
  if (!info) return E_OUTOFMEMORY;
  *out = info.Detach();
  return S_OK;
}

// ---- Loading from files and modules

// Digits only, in `base` (10 or 16), at most 8 of them; nothing else.
std::optional<uint32_t> ParseNumber(std::u16string_view text, uint32_t base) {
  // Eight digits keep the 32-bit value from overflowing in base 16; in base 10 they stop at
  // 99999999.
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char16_t c : text) {
    uint32_t digit = 0;
    if (c >= u'0' && c <= u'9') {
      digit = static_cast<uint32_t>(c - u'0');
    } else if (base == 16 && kola::FoldAscii(c) >= u'a' && kola::FoldAscii(c) <= u'f') {
      digit = static_cast<uint32_t>(kola::FoldAscii(c) - u'a' + 10);
    } else {
      return std::nullopt;
    }
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

constexpr std::byte kElfMagic[4] = {std::byte{0x7F}, std::byte{'E'}, std::byte{'L'}, std::byte{'F'}};

// Errors, a missing path among them, count as not a regular file.
bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The whole file, or only its first `limit` bytes.
HRESULT ReadFileBytes(const std::string& path, size_t limit, std::vector<std::byte>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return TYPE_E_CANTLOADLIBRARY;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return TYPE_E_CANTLOADLIBRARY;
  // A larger file is not one of ours; reading one more byte than allowed shows that.
  const size_t wanted = static_cast<size_t>(std::min<uintmax_t>(size, uintmax_t{limit}));
  try {
    out.resize(wanted);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // A short read leaves fewer bytes, and the vector is shrunk to what was actually read.
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(wanted));
  out.resize(static_cast<size_t>(in.gcount()));
  return S_OK;
}

// Resource TYPELIB `id` of a module, copied before the module is let go.
HRESULT ReadModuleResource(const std::u16string& path, uint16_t id, std::vector<std::byte>& out) {
  // The module is loaded only to copy its resource; every path after this reaches FreeLibrary.
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) return TYPE_E_CANTLOADLIBRARY;
  HRESULT hr = TYPE_E_CANTLOADLIBRARY;
  if (HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), u"TYPELIB")) {
    HGLOBAL handle = LoadResource(module, resource);
    const auto* data = static_cast<const std::byte*>(handle ? LockResource(handle) : nullptr);
    const DWORD size = SizeofResource(module, resource);
    if (data) {
      try {
        out.assign(data, data + size);
        hr = S_OK;
      } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
      }
    }
  }
  FreeLibrary(module);
  return hr;
}

// A library file, or a module with its resource id, from the name LoadTypeLib was given.
HRESULT ReadTypeLibImage(std::u16string_view file, std::vector<std::byte>& out) {
  std::u16string path(file);
  uint16_t id = 1;
  // A name that is not a regular file may be a module followed by a resource index, or a bare
  // module name. Example: lib/x.so\2 splits at the last separator into module lib/x.so and
  // resource 2.
  if (!IsRegularFile(kola::WideToAnsi(path))) {
    // "module\2": the index of another TYPELIB resource.
    const size_t cut = path.find_last_of(u"\\/");
    const std::optional<uint32_t> index =
        cut == std::u16string::npos ? std::nullopt : ParseNumber(std::u16string_view(path).substr(cut + 1), 10);
    // Resource ids run from 1 to 0xFFFF; 0 and larger numbers are not taken as indices.
    const bool isIndex = index && *index >= 1 && *index <= 0xFFFF;
    if (isIndex && cut > 0 && IsRegularFile(kola::WideToAnsi(path.substr(0, cut)))) {
      path.resize(cut);
      id = static_cast<uint16_t>(*index);
    } else if (path.find_first_of(u"\\/") == std::u16string::npos) {
      // A bare name is a module for the dynamic loader to find.
      return ReadModuleResource(path, id, out);
    } else {
      return TYPE_E_CANTLOADLIBRARY;
    }
  }
  const std::string narrow = kola::WideToAnsi(path);
  std::vector<std::byte> start;
  if (const HRESULT hr = ReadFileBytes(narrow, sizeof kElfMagic, start); FAILED(hr)) return hr;
  // An ELF image is a module, so its TYPELIB resource is read instead of the file's own bytes.
  if (start.size() == sizeof kElfMagic && std::equal(start.begin(), start.end(), std::begin(kElfMagic))) {
    return ReadModuleResource(path, id, out);
  }
  // A library file holds one library.
  if (id != 1) return TYPE_E_CANTLOADLIBRARY;
  if (const HRESULT hr = ReadFileBytes(narrow, kola::typelib::kMaxImageSize + 1, out); FAILED(hr)) return hr;
  // An image larger than kMaxImageSize is TYPE_E_UNSUPFORMAT rather than a read error.
  return out.size() > kola::typelib::kMaxImageSize ? TYPE_E_UNSUPFORMAT : S_OK;
}

// ---- Registration

// HKEY_CLASSES_ROOT, or the user's classes below HKEY_CURRENT_USER.
struct ClassesRoot {
  HKEY key;
  std::u16string_view prefix;
};
// Machine-wide keys sit directly under HKEY_CLASSES_ROOT; per-user ones sit under Software\Classes
// of the current user, the prefix being prepended to every path.
const ClassesRoot kMachineClasses{HKEY_CLASSES_ROOT, u""};
const ClassesRoot kUserClasses{HKEY_CURRENT_USER, u"Software\\Classes\\"};

// The automation marshaler, which dual and OLE-automation interfaces are registered with.
constexpr char16_t kAutomationProxy[] = u"{00020424-0000-0000-C000-000000000046}";

HRESULT FromStatus(LSTATUS status) { return HResultFromWin32(static_cast<uint32_t>(status)); }

// Widens each byte to one char16_t; every caller passes ASCII, such as GUID text and numbers.
std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }
// Lower-case hex with no leading zeros. Example: 0x409 gives "409", and version 1.10 gives "1.a".
std::u16string Hex(uint32_t value) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%x", value);
  return Ascii(buf);
}
std::u16string VersionName(WORD major, WORD minor) { return Hex(major) + u"." + Hex(minor); }

// The subkey name of each known platform; an unknown value makes Register and Unregister return
// E_INVALIDARG.
std::optional<std::u16string_view> PlatformName(SYSKIND syskind) {
  switch (syskind) {
    case SYS_WIN16:
      return u"win16";
    case SYS_WIN32:
      return u"win32";
    case SYS_MAC:
      return u"mac";
    case SYS_WIN64:
      return u"win64";
    case SYS_LINUX64:
      return u"linux64";
  }
  return std::nullopt;
}

// Owns a registry handle for one scope; operator& gives its address to open and create calls.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (h_) RegCloseKey(h_);
  }
  HKEY* operator&() { return &h_; }
  HKEY Get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

LSTATUS OpenKey(HKEY root, const std::u16string& path, REGSAM access, Key& key) {
  return RegOpenKeyExW(root, path.c_str(), 0, access, &key);
}

// A string value, without its terminating zero.
LSTATUS QueryString(HKEY key, LPCOLESTR name, std::u16string& out) {
  DWORD type = 0;
  DWORD size = 0;
  // The first query only learns the type and byte size; a non-string value is reported as missing.
  LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
  if (status != ERROR_SUCCESS) return status;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_FILE_NOT_FOUND;
  // The second query may return fewer bytes than the first reported; the result is cut to that and
  // any trailing zeros are trimmed.
  std::u16string text(size / sizeof(char16_t), u'\0');
  size = static_cast<DWORD>(text.size() * sizeof(char16_t));
  status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
  if (status != ERROR_SUCCESS) return status;
  text.resize(size / sizeof(char16_t));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  out = std::move(text);
  return ERROR_SUCCESS;
}

// Creates the key path when needed and writes one string value with its terminator; a null name
// sets the key's default value.
HRESULT SetString(HKEY root, const std::u16string& path, LPCOLESTR name, std::u16string_view value) {
  Key key;
  LSTATUS status = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return FromStatus(status);
  const std::u16string data(value);
  status = RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(char16_t)));
  return FromStatus(status);
}

// Appends each subkey name of root\path; a missing key returns ERROR_FILE_NOT_FOUND for the caller
// to judge.
LSTATUS SubkeyNames(HKEY root, const std::u16string& path, std::vector<std::u16string>& names) {
  Key key;
  LSTATUS status = OpenKey(root, path, KEY_READ, key);
  if (status != ERROR_SUCCESS) return status;
  for (DWORD i = 0;; ++i) {
    char16_t name[256];  // key names are at most 255 characters
    DWORD length = 256;
    status = RegEnumKeyExW(key.Get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    names.emplace_back(name, length);
  }
}

// Deletes the key when nothing (no subkey, no value) is left in it.
LSTATUS DeleteIfEmpty(HKEY root, const std::u16string& path) {
  Key key;
  LSTATUS status = OpenKey(root, path, KEY_READ, key);
  if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  DWORD subKeys = 0;
  DWORD values = 0;
  status = RegQueryInfoKeyCounts(key.Get(), &subKeys, &values);
  // Returns success without deleting when a subkey or value remains.
  if (status != ERROR_SUCCESS || subKeys != 0 || values != 0) return status;
  return RegDeleteKeyW(root, path.c_str());
}

// Writes TypeLib\{libid}\major.minor with the library's description, the lcid\platform path, FLAGS
// and HELPDIR, then an Interface\{iid} key for each dispatch, dual or OLE-automation interface,
// pointing at the automation marshaler and back at this library. The first failure stops the run;
// keys already written stay.
HRESULT Register(const ClassesRoot& root, ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir) {
  if (!lib || !fullPath) return E_INVALIDARG;
  TLIBATTR* attrPtr = nullptr;
  if (const HRESULT hr = lib->GetLibAttr(&attrPtr); FAILED(hr)) return hr;
  // The attribute is copied so it can be released at once and no early return below leaks it.
  const TLIBATTR attr = *attrPtr;
  lib->ReleaseTLibAttr(attrPtr);
  const auto platform = PlatformName(attr.syskind);
  if (!platform) return E_INVALIDARG;
  ComBstr name;
  ComBstr doc;
  if (const HRESULT hr = lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr); FAILED(hr)) return hr;

  try {
    const std::u16string libid = Ascii(GuidToString(attr.guid));
    const std::u16string version = VersionName(attr.wMajorVerNum, attr.wMinorVerNum);
    const std::u16string base = std::u16string(root.prefix) + u"TypeLib\\" + libid + u"\\" + version;
    const std::u16string path(fullPath);
    // Without helpDir, the help folder is the directory of fullPath, or empty when the path has no
    // separator.
    std::u16string folder(helpDir ? std::u16string(helpDir) : std::u16string());
    if (!helpDir) {
      const size_t cut = path.find_last_of(u"\\/");
      if (cut != std::u16string::npos) folder = path.substr(0, cut);
    }
    // The version key's default value is the help string, or the name when the help string is
    // empty.
    HRESULT hr = SetString(root.key, base, nullptr, doc.Length() ? doc.View() : name.View());
    // Example: lcid 0x409, version 1.0 and SYS_LINUX64 give {libid}\1.0\409\linux64 holding the
    // full path.
    if (SUCCEEDED(hr)) hr = SetString(root.key, base + u"\\" + Hex(attr.lcid) + u"\\" + std::u16string(*platform), nullptr, path);
    if (SUCCEEDED(hr)) hr = SetString(root.key, base + u"\\FLAGS", nullptr, Ascii(std::to_string(attr.wLibFlags)));
    if (SUCCEEDED(hr)) hr = SetString(root.key, base + u"\\HELPDIR", nullptr, folder);

    // hr is part of the loop condition, so the first failure ends the loop.
    for (UINT i = 0; SUCCEEDED(hr) && i < lib->GetTypeInfoCount(); ++i) {
      ComPtr<ITypeInfo> info;
      if (hr = lib->GetTypeInfo(i, &info); FAILED(hr)) break;
      TYPEATTR* typeAttr = nullptr;
      if (hr = info->GetTypeAttr(&typeAttr); FAILED(hr)) break;
      // Only interfaces that go through the automation marshaler get Interface keys; other kinds
      // are skipped.
      const bool automation = typeAttr->typekind == TKIND_DISPATCH ||
                              (typeAttr->typekind == TKIND_INTERFACE &&
                               (typeAttr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION)) != 0);
      const GUID iid = typeAttr->guid;
      // Released before the continue and break below, so every path frees it.
      info->ReleaseTypeAttr(typeAttr);
      if (!automation) continue;
      ComBstr typeName;
      if (hr = info->GetDocumentation(MEMBERID_NIL, &typeName, nullptr, nullptr, nullptr); FAILED(hr)) break;
      const std::u16string key = std::u16string(root.prefix) + u"Interface\\" + Ascii(GuidToString(iid));
      hr = SetString(root.key, key, nullptr, typeName.View());
      if (SUCCEEDED(hr)) hr = SetString(root.key, key + u"\\ProxyStubClsid", nullptr, kAutomationProxy);
      if (SUCCEEDED(hr)) hr = SetString(root.key, key + u"\\ProxyStubClsid32", nullptr, kAutomationProxy);
      if (SUCCEEDED(hr)) hr = SetString(root.key, key + u"\\TypeLib", nullptr, libid);
      // This Version value, with the default value above, is what DeleteInterfaces matches when
      // unregistering.
      if (SUCCEEDED(hr)) hr = SetString(root.key, key + u"\\TypeLib", u"Version", version);
    }
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Interface keys whose TypeLib key names this library and version.
LSTATUS DeleteInterfaces(const ClassesRoot& root, const std::u16string& libid, const std::u16string& version) {
  const std::u16string interfaces = std::u16string(root.prefix) + u"Interface";
  std::vector<std::u16string> iids;
  LSTATUS status = SubkeyNames(root.key, interfaces, iids);
  if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  for (const auto& iid : iids) {
    const std::u16string path = interfaces + u"\\" + iid;
    Key typeLib;
    // Interfaces with no readable TypeLib key, or one naming another library or version, are
    // skipped; the comparison ignores ASCII case.
    if (OpenKey(root.key, path + u"\\TypeLib", KEY_READ, typeLib) != ERROR_SUCCESS) continue;
    std::u16string named;
    std::u16string namedVersion;
    if (QueryString(typeLib.Get(), nullptr, named) != ERROR_SUCCESS || !SameName(named, libid)) continue;
    if (QueryString(typeLib.Get(), u"Version", namedVersion) != ERROR_SUCCESS || !SameName(namedVersion, version)) continue;
    if (status = RegDeleteTreeW(root.key, path.c_str()); status != ERROR_SUCCESS) return status;
  }
  return ERROR_SUCCESS;
}

// Removes one lcid\platform entry and then its locale key if empty; when no other locale remains
// under the version, the whole version and its interfaces go; last, the library key goes if empty.
// A registration not found gives TYPE_E_REGISTRYACCESS.
HRESULT Unregister(const ClassesRoot& root, REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
  const auto platform = PlatformName(syskind);
  if (!platform) return E_INVALIDARG;
  try {
    const std::u16string libidText = Ascii(GuidToString(libid));
    const std::u16string version = VersionName(major, minor);
    const std::u16string libKey = std::u16string(root.prefix) + u"TypeLib\\" + libidText;
    const std::u16string versionKey = libKey + u"\\" + version;
    const std::u16string lcidKey = versionKey + u"\\" + Hex(lcid);
    const std::u16string platformKey = lcidKey + u"\\" + std::u16string(*platform);
    {
      Key registered;
      const LSTATUS status = OpenKey(root.key, platformKey, KEY_READ, registered);
      if (status == ERROR_FILE_NOT_FOUND) return TYPE_E_REGISTRYACCESS;
      if (status != ERROR_SUCCESS) return FromStatus(status);
    }
    if (LSTATUS status = RegDeleteTreeW(root.key, platformKey.c_str()); status != ERROR_SUCCESS) return FromStatus(status);
    if (LSTATUS status = DeleteIfEmpty(root.key, lcidKey); status != ERROR_SUCCESS) return FromStatus(status);

    // The version goes, with the interfaces it registered, once no other locale needs it.
    std::vector<std::u16string> left;
    if (LSTATUS status = SubkeyNames(root.key, versionKey, left); status != ERROR_SUCCESS) return FromStatus(status);
    // Register writes FLAGS and HELPDIR under every version, so only other subkeys mean another
    // locale still uses it.
    const bool otherLocales = std::any_of(left.begin(), left.end(), [](const std::u16string& name) {
      return !SameName(name, u"FLAGS") && !SameName(name, u"HELPDIR");
    });
    if (!otherLocales) {
      if (LSTATUS status = RegDeleteTreeW(root.key, versionKey.c_str()); status != ERROR_SUCCESS) return FromStatus(status);
      if (LSTATUS status = DeleteInterfaces(root, libidText, version); status != ERROR_SUCCESS) return FromStatus(status);
    }
    return FromStatus(DeleteIfEmpty(root.key, libKey));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// The registered file of the library: empty when it is not registered there; a failure of
// the registry other than a missing key is returned.
LSTATUS FindRegisteredPath(const ClassesRoot& root, REFGUID libid, WORD major, WORD minor, LCID lcid,
                           std::u16string& file) {
  const std::u16string libKey = std::u16string(root.prefix) + u"TypeLib\\" + Ascii(GuidToString(libid));
  std::vector<std::u16string> versions;
  LSTATUS status = SubkeyNames(root.key, libKey, versions);
  // A library never registered under this root is not an error; `file` stays empty.
  if (status != ERROR_SUCCESS) return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
  // Versions of the same major with a minor no lower than asked, highest first.
  std::vector<std::pair<uint32_t, std::u16string>> candidates;
  for (const auto& name : versions) {
    const size_t dot = name.find(u'.');
    if (dot == std::u16string::npos) continue;
    const auto foundMajor = ParseNumber(std::u16string_view(name).substr(0, dot), 16);
    const auto foundMinor = ParseNumber(std::u16string_view(name).substr(dot + 1), 16);
    // Example: asking for 1.2 accepts 1.2 and 1.a but not 1.1 or 2.0.
    if (foundMajor && foundMinor && *foundMajor == major && *foundMinor >= minor) {
      candidates.emplace_back(*foundMinor, name);
    }
  }
  // Highest minor first, so the newest compatible version is tried first.
  std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // The locale asked for, its primary language, then the language-neutral entry.
  const LCID locales[] = {lcid, lcid & 0x3FFu, 0};
  for (const auto& candidate : candidates) {
    // Example: lcid 0x409 tries the key names 409, then 9, then 0.
    for (LCID locale : locales) {
      Key key;
      const std::u16string path =
          libKey + u"\\" + candidate.second + u"\\" + Hex(locale) + u"\\" + std::u16string(*PlatformName(SYS_LINUX64));
      status = OpenKey(root.key, path, KEY_READ, key);
      if (status == ERROR_SUCCESS) status = QueryString(key.Get(), nullptr, file);
      if (status == ERROR_SUCCESS && !file.empty()) return ERROR_SUCCESS;
      file.clear();
      // A missing key or value moves on to the next locale or version; any other registry failure
      // ends the search.
      if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
    }
  }
  return ERROR_SUCCESS;
}

}  // namespace

namespace kola {

// Deserializes `data` into a new model and wraps it in a TypeLib whose one reference the caller
// receives. A malformed image returns Deserialize's failure with *lib still null.
HRESULT LoadTypeLibFromMemory(std::span<const std::byte> data, ITypeLib** lib) {
  if (!lib) return E_INVALIDARG;
  *lib = nullptr;
  std::shared_ptr<Library> model;
  try {
    model = std::make_shared<Library>();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (const HRESULT hr = typelib::Deserialize(data, *model); FAILED(hr)) return hr;
  ComPtr<TypeLib> object = NewObject<TypeLib>(Model(std::move(model)));
  if (!object) return E_OUTOFMEMORY;
  *lib = object.Detach();
  return S_OK;
}

}  // namespace kola

HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** lib) {
  if (!lib) return E_INVALIDARG;
  *lib = nullptr;
  // A null or empty name fails after *lib is nulled, so the caller never sees a stale pointer.
  if (!file || !*file) return E_INVALIDARG;
  std::vector<std::byte> image;
  try {
    if (const HRESULT hr = ReadTypeLibImage(file, image); FAILED(hr)) return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return kola::LoadTypeLibFromMemory(image, lib);
}

// This call writes machine-wide and the ForUser one under the user's classes; unregistering
// follows the same split.
HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir) {
  return Register(kMachineClasses, lib, fullPath, helpDir);
}

HRESULT RegisterTypeLibForUser(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir) {
  return Register(kUserClasses, lib, fullPath, helpDir);
}

HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
  return Unregister(kMachineClasses, libid, major, minor, lcid, syskind);
}

HRESULT UnRegisterTypeLibForUser(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
  return Unregister(kUserClasses, libid, major, minor, lcid, syskind);
}

// Looks in the per-user classes first and falls back to the machine-wide ones only when the user
// has no matching registration; a registry error other than a missing key stops the search.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib) {
  if (!lib) return E_INVALIDARG;
  *lib = nullptr;
  std::u16string path;
  try {
    LSTATUS status = FindRegisteredPath(kUserClasses, libid, major, minor, lcid, path);
    if (status == ERROR_SUCCESS && path.empty()) status = FindRegisteredPath(kMachineClasses, libid, major, minor, lcid, path);
    if (status != ERROR_SUCCESS) return FromStatus(status);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // With no registered path anywhere the result is TYPE_E_LIBNOTREGISTERED; a path found is loaded
  // as LoadTypeLib loads any name, module and resource index included.
  if (path.empty()) return TYPE_E_LIBNOTREGISTERED;
  return LoadTypeLib(path.c_str(), lib);
}
