// The FBX record scanner alone, on any bytes, and the record helpers on what it read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/fbx/fbx_records.h"

namespace {

void Visit(const fbx::FbxRecord& record, size_t depth) {
  // The scanner refuses deeper nesting; a tree deeper than that means the check was missed.
  if (depth > fbx::kMaxFbxDepth) kola::fuzz::Fail();
  std::vector<double> numbers;
  std::vector<int32_t> integers;
  record.Numbers(numbers);
  record.Integers(integers);
  for (size_t i = 0; i < record.values.size(); ++i) {
    record.Number(i);
    record.Integer(i);
    fbx::FbxObjectName(record.Text(i));
  }
  for (const fbx::FbxRecord& child : record.children) Visit(child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = kola::fuzz::AsText(data, size);
  fbx::FbxFile file;
  fbx::ScanFbxRecords(text, file);
  if (file.error != fbx::FbxScanError::kNone && file.errorOffset > size) kola::fuzz::Fail();
  for (const fbx::FbxRecord& record : file.top) Visit(record, 1);
  fbx::SniffFbxVersion(text);
  fbx::FirstBadEmbeddedContent(text);
  return 0;
}
