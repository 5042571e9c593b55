// The 3DS check: the keyframer tracks' key counts against their chunks' bytes.
#include "platform/fbx/precheck_support.h"
#include "platform/fbx/reader_support.h"
#include "platform/fbx/tds_scan.h"

namespace fbx::precheck {
namespace {

// A keyframer key holds at least its frame number (4 bytes) and flags (2 bytes).
constexpr Count kSmallestKey = 6;
// A track: flags (2 bytes), 8 unused bytes, then the number of keys (4 bytes).
constexpr size_t kTrackHeader = 14;

bool IsNodeChunk(uint16_t id) { return id > tds::kKeyframer && id <= tds::kKfSpot; }
bool IsTrackChunk(uint16_t id) { return id >= tds::kPositionTrack && id <= tds::kHideTrack; }

std::string Hex(uint16_t id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) s += kDigits[(id >> shift) & 0xF];
  return s;
}

}  // namespace

Result Check3ds(std::string_view data) {
  // Assimp reserves room for as many keys as a track claims before reading them. The walk
  // follows Assimp's, which also reads a chunk that runs past its parent.
  std::optional<Result> bad;
  const auto tracks = [&](uint16_t, size_t body, size_t end) {
    ForEachChunk(data, body, end, [&](uint16_t id, size_t p, size_t e) {
      if (bad || !IsTrackChunk(id) || e - p < kTrackHeader) return;
      const Count keys = ReadLe32(data, p + 10);
      const Count room = e - p - kTrackHeader;
      if (keys > room / kSmallestKey) {
        bad = Result::Refuse("is damaged: the keyframer track (chunk " + Hex(id) + ") at byte " +
                             std::to_string(p - tds::kChunkHeader) + " claims " + Str(keys) + " keys, more than its " +
                             Str(room) + " bytes can hold");
      }
    }, true);
  };
  ForEachChunk(data, 0, data.size(), [&](uint16_t main, size_t body, size_t end) {
    if (main != tds::kMain) return;
    ForEachChunk(data, body, end, [&](uint16_t keyframer, size_t kfBody, size_t kfEnd) {
      if (keyframer != tds::kKeyframer) return;
      ForEachChunk(data, kfBody, kfEnd, [&](uint16_t node, size_t nodeBody, size_t nodeEnd) {
        if (IsNodeChunk(node)) tracks(node, nodeBody, nodeEnd);
      }, true);
    }, true);
  }, true);
  return bad ? std::move(*bad) : Result::Accept();
}

bool HoldsNothing3ds(std::string_view bytes) {
  bool main = false, objects = false;
  ForEachChunk(bytes, 0, bytes.size(), [&](uint16_t id, size_t body, size_t end) {
    if (id != tds::kMain) return;
    main = true;
    ForEachChunk(bytes, body, end, [&](uint16_t editor, size_t editorBody, size_t editorEnd) {
      if (editor != tds::kEditor) return;
      ForEachChunk(bytes, editorBody, editorEnd, [&](uint16_t object, size_t, size_t) {
        objects = objects || object == tds::kObject;
      });
    });
  });
  return main && !objects;
}

}  // namespace fbx::precheck
