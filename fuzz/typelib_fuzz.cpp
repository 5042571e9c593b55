// The type library reader: the input is a .tlb image. A library that loads is walked through
// everything a caller can ask of it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.h"
#include "platform/com/bstr.h"
#include "platform/com/ptr.h"
#include "platform/com/typelib.h"

namespace {

// Asks for the name, doc string, help context and help file of one member and frees each string;
// the result is ignored, as only the calls themselves are under test.
void Documentation(ITypeInfo* info, MEMBERID memid) {
  BSTR name = nullptr, doc = nullptr, helpFile = nullptr;
  DWORD context = 0;
  info->GetDocumentation(memid, &name, &doc, &context, &helpFile);
  SysFreeString(name);
  SysFreeString(doc);
  SysFreeString(helpFile);
}

// Reads a type's attributes, its own documentation (MEMBERID_NIL), then each function's
// description, names and documentation, and each implemented type's flags and referenced type; any
// step that fails is skipped, not treated as an error.
void WalkType(ITypeInfo* info) {
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr)) || !attr) return;
  Documentation(info, MEMBERID_NIL);
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* func = nullptr;
    if (FAILED(info->GetFuncDesc(i, &func)) || !func) continue;
    BSTR names[8] = {};
    UINT count = 0;
    // The buffer holds 8 names, so a reported count above 8 means the reader claimed more than it
    // could have written.
    if (SUCCEEDED(info->GetNames(func->memid, names, 8, &count))) {
      if (count > 8) kola::fuzz::Fail();
      for (UINT n = 0; n < count; ++n) SysFreeString(names[n]);
    }
    Documentation(info, func->memid);
    info->ReleaseFuncDesc(func);
  }
  for (UINT i = 0; i < attr->cImplTypes; ++i) {
    INT flags = 0;
    info->GetImplTypeFlags(i, &flags);
    HREFTYPE ref = 0;
    kola::ComPtr<ITypeInfo> base;
    if (SUCCEEDED(info->GetRefTypeOfImplType(i, &ref)) && SUCCEEDED(info->GetRefTypeInfo(ref, &base)) && base) {
      TYPEATTR* baseAttr = nullptr;
      if (SUCCEEDED(base->GetTypeAttr(&baseAttr))) base->ReleaseTypeAttr(baseAttr);
    }
  }
  // Released last, because both loops read cFuncs and cImplTypes from it.
  info->ReleaseTypeAttr(attr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kola::ComPtr<ITypeLib> lib;
  // An image that fails to load is an accepted outcome; a load that succeeds must hand back a
  // library.
  if (FAILED(kola::LoadTypeLibFromMemory(std::as_bytes(std::span(data, size)), &lib))) return 0;
  if (!lib) kola::fuzz::Fail();
  TLIBATTR* libAttr = nullptr;
  if (SUCCEEDED(lib->GetLibAttr(&libAttr))) lib->ReleaseTLibAttr(libAttr);
  BSTR name = nullptr;
  // Index -1 asks for the library's own documentation; only the name is requested.
  lib->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
  SysFreeString(name);
  const UINT count = lib->GetTypeInfoCount();
  for (UINT i = 0; i < count; ++i) {
    kola::ComPtr<ITypeInfo> info;
    TYPEKIND kind{};
    lib->GetTypeInfoType(i, &kind);
    if (SUCCEEDED(lib->GetTypeInfo(i, &info)) && info) WalkType(info.Get());
  }
  // A writable array, since IsName takes a non-const buffer.
  OLECHAR lookFor[] = u"Import";
  BOOL found = FALSE;
  lib->IsName(lookFor, 0, &found);
  return 0;
}
