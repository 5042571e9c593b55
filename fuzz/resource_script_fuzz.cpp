// The resource compiler's script and version-file parsers, and the version reader on the
// VS_VERSIONINFO blocks it compiles. The input is a resource script, optionally followed by a
// line "%%" and the bytes of a file the script may name as "f" (a bitmap, a PNG, a version
// file, anything).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/win/module.h"
#include "platform/win/resource_compile.h"

namespace {

namespace rc = kola::rc;

// Every query a reader of version information makes, on a block exactly as long as it is.
void ReadVersion(const std::vector<uint8_t>& data) {
  const auto block = std::make_unique<uint8_t[]>(data.size());
  std::memcpy(block.get(), data.data(), data.size());
  for (const char16_t* query : {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904e4\\InternalName",
                                u"\\StringFileInfo\\040904e4\\FileVersion"}) {
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.get(), query, &value, &length)) {
      const auto* at = static_cast<const uint8_t*>(value);
      if (at < block.get() || at > block.get() + data.size()) kola::fuzz::Fail();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = kola::fuzz::AsText(data, size);
  std::string_view file;
  if (const size_t split = input.find("\n%%\n"); split != std::string_view::npos) {
    file = input.substr(split + 4);
    input = input.substr(0, split + 1);
  }
  kola::fuzz::WriteScratchFile("f", file);
  rc::Options options;
  options.script = kola::fuzz::WriteScratchFile("script.krc", input);
  options.output = (kola::fuzz::ScratchFolder() / "out.cpp").string();
  options.defines["F"] = (kola::fuzz::ScratchFolder() / "f").string();
  try {
    const rc::Compiled compiled = rc::CompileScript(options);
    rc::Emit(compiled, "script.krc");
    for (const rc::Resource& resource : compiled.resources) {
      if (resource.typeName.empty() && resource.typeId == 16) ReadVersion(resource.data);
    }
  } catch (const rc::Failure& failure) {
    // Every refusal says where and why.
    if (failure.message.find(": error: ") == std::string::npos) kola::fuzz::Fail();
  }
  return 0;
}
