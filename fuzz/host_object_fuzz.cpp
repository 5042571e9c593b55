// The stand-in host's loader of serialized host objects (the settings node and the camera and
// light templates a package carries): parsed, then built into nodes when it parses.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.h"
#include "modelora/object_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  modelora::NodeDesc desc;
  modelora::HostObjectFailure failure;
  const HRESULT hr = modelora::ParseHostObject(std::as_bytes(std::span(data, size)), &desc, &failure);
  if (hr == S_OK) {
    kola::ComPtr<modelora::Node> node;
    modelora::BuildHostObject(desc, node);
  } else if (hr != modelora::kDamagedHostObject || failure.reason.empty()) {
    // Damage is always reported with a reason.
    kola::fuzz::Fail();
  }
  return 0;
}
