// The OBJ export's header rewrite: the writer's leading comment lines give way to our own
// header line, and every other byte of the file is kept.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/export_command.h"
#include "platform/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto content = kola::fuzz::AsText(data, size);
  const std::string out = RewriteObjHeaderText(content);
  const std::string head = std::string(kObjHeader) + '\n';
  if (out.compare(0, head.size(), head) != 0) kola::fuzz::Fail();
  // What follows the header is a tail of the input, and no more than comment lines were
  // dropped to reach it.
  const std::string_view rest = std::string_view(out).substr(head.size());
  if (rest.size() > content.size() || content.substr(content.size() - rest.size()) != rest) kola::fuzz::Fail();
  const std::string_view dropped = content.substr(0, content.size() - rest.size());
  size_t lines = 0;
  for (size_t at = 0; at < dropped.size(); ++lines) {
    if (dropped[at] != '#') kola::fuzz::Fail();
    const size_t end = dropped.find('\n', at);
    at = end == std::string_view::npos ? dropped.size() : end + 1;
  }
  if (lines > 4) kola::fuzz::Fail();
  return 0;
}
