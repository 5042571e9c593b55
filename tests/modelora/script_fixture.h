// A named item that records the calls scripts make on it, and a host whose output is kept.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modelora/host.h"
#include "platform/com/dispatch.h"
#include "platform/win/codepage.h"

namespace script_test {

// One call as the item saw it: the member and the arguments in the order written, each as
// its type and its value as text.
struct RecordedCall {
  std::string member;
  std::vector<VARTYPE> types;
  std::vector<std::string> values;
};

// Members Import (1), Export (2) and Fail (3); Fail returns `failure` with `argErr`.
class Recorder final : public kola::ComObject<IDispatch> {
 public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    static const char16_t* const kMembers[] = {u"Import", u"Export", u"Fail"};
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      for (DISPID m = 0; m < 3; ++m) {
        if (std::u16string_view(names[i]) == kMembers[m]) ids[i] = m + 1;
      }
      if (ids[i] == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
    }
    return S_OK;
  }
  HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO* excepInfo,
                 UINT* argErr) override {
    if (flags != DISPATCH_METHOD) return DISP_E_MEMBERNOTFOUND;
    RecordedCall call;
    call.member = member == 1 ? "Import" : member == 2 ? "Export" : "Fail";
    for (UINT i = params->cArgs; i-- > 0;) {
      const VARIANT& arg = params->rgvarg[i];
      call.types.push_back(arg.vt);
      kola::ComVariant text;
      VariantChangeType(text.Ptr(), &arg, 0, VT_BSTR);
      call.values.push_back(kola::WideToAnsi(kola::BstrView(text->bstrVal)));
    }
    calls.push_back(call);
    if (member != 3) return S_OK;
    if (argErr) *argErr = failureArg;
    if (excepInfo && !description.empty()) {
      excepInfo->scode = failure;
      excepInfo->bstrDescription = kola::AllocBstr(kola::AnsiToWide(description));
    }
    return failure;
  }

  std::vector<RecordedCall> calls;
  HRESULT failure = E_FAIL;
  UINT failureArg = 0;
  std::string description;
};

// A host with a scene and UI whose script output is collected, with a Recorder named
// "Recorder".
struct ScriptHost : ::testing::Test {
  ScriptHost() : host(modelora::Host::CreateWithScene()), recorder(kola::MakeObject<Recorder>()) {
    host->Scripts().SetOutput([this](std::string_view line) { output.emplace_back(line); });
    EXPECT_EQ(host->Scripts().AddNamedItem(u"Recorder", recorder.Get()), S_OK);
  }

  std::string Output() const {
    std::string all;
    for (const auto& line : output) all += line + "\n";
    return all;
  }

  kola::ComPtr<modelora::Host> host;
  kola::ComPtr<Recorder> recorder;
  std::vector<std::string> output;
};

}  // namespace script_test
