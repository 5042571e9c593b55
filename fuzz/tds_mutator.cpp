// A chunk-aware mutator for 3DS files: walks the chunk tree (id, length) and deletes,
// duplicates, moves or swaps chunks, changes the counts at the start of list chunks, cuts or
// lengthens a chunk's body, or sets a length to something else. The parents' lengths follow
// each edit, except now and then, so that both consistent files and a chunk that runs past
// its parent are tried. Inputs with no chunk to edit get libFuzzer's own byte mutation.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/fbx/tds_chunks.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

namespace tds = fbx::tds;
using Random = std::minstd_rand;
using Bytes = std::string;

size_t Pick(Random& random, size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); }

uint32_t Read32(const Bytes& data, size_t pos) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(data[pos + i])) << (8 * i);
  return value;
}

void Write32(Bytes& data, size_t pos, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) data[pos + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint16_t Read16(const Bytes& data, size_t pos) {
  return static_cast<uint16_t>(static_cast<unsigned char>(data[pos]) | (static_cast<unsigned char>(data[pos + 1]) << 8));
}

void Write16(Bytes& data, size_t pos, uint16_t value) {
  data[pos] = static_cast<char>(value & 0xFF);
  data[pos + 1] = static_cast<char>(value >> 8);
}

struct Chunk {
  size_t start, body, end;  // header, body and end offsets
  uint16_t id;
  int parent;  // index into the walk; -1 at the top
};

// Where a container's sub-chunks begin, after the data it holds itself; npos for a leaf.
size_t SubChunks(const Bytes& data, uint16_t id, size_t body, size_t end) {
  switch (id) {
    case tds::kMain: case tds::kEditor: case tds::kTriangles: case tds::kMaterial: case tds::kKeyframer:
    case tds::kMatAmbient: case tds::kMatDiffuse: case tds::kMatSpecular: case tds::kMatShininess:
    case tds::kMatShininessStrength: case tds::kMatTransparency: case tds::kMatSelfIllumination:
    case tds::kMapDiffuse: case tds::kMapSpecular: case tds::kMapOpacity: case tds::kMapReflection:
    case tds::kMapBump: case tds::kMapShininess: case tds::kMapSelfIllumination:
      return body;
    case tds::kObject: {  // its name, NUL-terminated
      const size_t nul = data.find('\0', body);
      return nul == Bytes::npos || nul >= end ? Bytes::npos : nul + 1;
    }
    case tds::kFaces:  // a count, then four 16-bit numbers per face
      return end - body < 2 ? Bytes::npos : body + 2 + size_t{8} * Read16(data, body);
    case tds::kLight: return body + 12;  // its position
    case tds::kSpot: return body + 20;  // target, hotspot and falloff
    case tds::kCamera: return body + 32;  // position, target, bank and lens
    default:
      return id >= tds::kKfAmbient && id <= tds::kKfSpot ? body : Bytes::npos;
  }
}

void Walk(const Bytes& data, size_t pos, size_t end, int parent, std::vector<Chunk>& chunks, int depth) {
  while (depth < 64 && pos + tds::kChunkHeader <= end) {
    const uint16_t id = Read16(data, pos);
    const size_t length = Read32(data, pos + 2);
    if (length < tds::kChunkHeader || length > end - pos) return;
    const int index = static_cast<int>(chunks.size());
    chunks.push_back({pos, pos + tds::kChunkHeader, pos + length, id, parent});
    const size_t inner = SubChunks(data, id, pos + tds::kChunkHeader, pos + length);
    if (inner != Bytes::npos && inner <= pos + length) Walk(data, inner, pos + length, index, chunks, depth + 1);
    pos += length;
  }
}

std::vector<Chunk> Chunks(const Bytes& data) {
  std::vector<Chunk> chunks;
  Walk(data, 0, data.size(), -1, chunks, 0);
  return chunks;
}

// Adds `delta` to the length of `parent` and each chunk around it.
void Resize(Bytes& data, const std::vector<Chunk>& chunks, int parent, long long delta) {
  for (; parent >= 0; parent = chunks[static_cast<size_t>(parent)].parent) {
    const size_t at = chunks[static_cast<size_t>(parent)].start + 2;
    Write32(data, at, static_cast<uint32_t>(static_cast<long long>(Read32(data, at)) + delta));
  }
}

// Inserts `bytes` at `pos`, inside `parent`.
void Insert(Bytes& data, const std::vector<Chunk>& chunks, int parent, size_t pos, const Bytes& bytes, bool fix) {
  if (fix) Resize(data, chunks, parent, static_cast<long long>(bytes.size()));
  data.insert(pos, bytes);
}

void Erase(Bytes& data, const std::vector<Chunk>& chunks, const Chunk& chunk, bool fix) {
  if (fix) Resize(data, chunks, chunk.parent, -static_cast<long long>(chunk.end - chunk.start));
  data.erase(chunk.start, chunk.end - chunk.start);
}

uint32_t NewValue(Random& random, uint32_t old, uint32_t most) {
  switch (Pick(random, 8)) {
    case 0: return 0;
    case 1: return old + 1;
    case 2: return old ? old - 1 : 0;
    case 3: return old * 2;
    case 4: return old / 2;
    case 5: return most;
    default: return static_cast<uint32_t>(Pick(random, size_t{most} + 1));
  }
}

// Where a list chunk keeps its count, and the count's size; 0 for a chunk without one.
size_t CountAt(const Bytes& data, const Chunk& chunk, size_t& width) {
  width = 2;
  switch (chunk.id) {
    case tds::kVertices: case tds::kFaces: case tds::kUVs: return chunk.body;
    case tds::kFaceMaterials: {  // after the material's name
      const size_t nul = data.find('\0', chunk.body);
      return nul == Bytes::npos || nul + 3 > chunk.end ? 0 : nul + 1;
    }
    default:
      if (chunk.id >= tds::kPositionTrack && chunk.id <= tds::kHideTrack) {
        width = 4;
        return chunk.body + 10;  // after flags and unused bytes
      }
      return 0;
  }
}

bool Mutate(Random& random, Bytes& data) {
  const std::vector<Chunk> chunks = Chunks(data);
  if (chunks.empty()) return false;
  const Chunk& chunk = chunks[Pick(random, chunks.size())];
  // Mostly the parents follow; sometimes not.
  const bool fix = Pick(random, 6) != 0;
  const Bytes bytes = data.substr(chunk.start, chunk.end - chunk.start);
  switch (Pick(random, 8)) {
    case 0:  // delete
      Erase(data, chunks, chunk, fix);
      return true;
    case 1:  // duplicate
      Insert(data, chunks, chunk.parent, chunk.end, bytes, fix);
      return true;
    case 2: {  // move beside another chunk, or into a container
      const Chunk& target = chunks[Pick(random, chunks.size())];
      if (target.start >= chunk.start && target.start < chunk.end) return false;
      const bool into = SubChunks(data, target.id, target.body, target.end) != Bytes::npos && Pick(random, 2);
      const int parent = into ? static_cast<int>(&target - chunks.data()) : target.parent;
      size_t pos = into ? target.end : target.start;
      // The edit further into the file first, so that the other's offsets (the chunk's, its
      // parents' headers, which lie before it) still hold.
      if (pos > chunk.start) {
        Insert(data, chunks, parent, pos, bytes, fix);
        Erase(data, chunks, chunk, fix);
      } else {
        Erase(data, chunks, chunk, fix);
        Insert(data, chunks, parent, pos, bytes, fix);
      }
      return true;
    }
    case 3: {  // swap with a sibling of the same parent
      std::vector<const Chunk*> siblings;
      for (const Chunk& other : chunks) {
        if (other.parent == chunk.parent && other.start > chunk.start) siblings.push_back(&other);
      }
      if (siblings.empty()) return false;
      const Chunk& other = *siblings[Pick(random, siblings.size())];
      const Bytes second = data.substr(other.start, other.end - other.start);
      data.replace(other.start, other.end - other.start, bytes);
      data.replace(chunk.start, chunk.end - chunk.start, second);
      return true;
    }
    case 4: {  // a list's count
      size_t width;
      const size_t at = CountAt(data, chunk, width);
      if (at == 0 || at + width > chunk.end) return false;
      if (width == 2) {
        Write16(data, at, static_cast<uint16_t>(NewValue(random, Read16(data, at), 0xFFFF)));
      } else {
        Write32(data, at, NewValue(random, Read32(data, at), 0xFFFFFFFF));
      }
      return true;
    }
    case 5: {  // a shorter or longer body (a list that does not match its count)
      const size_t body = chunk.end - chunk.body;
      if (Pick(random, 2) && body > 0) {
        const size_t cut = 1 + Pick(random, body);
        Write32(data, chunk.start + 2, static_cast<uint32_t>(chunk.end - chunk.start - cut));
        if (fix) Resize(data, chunks, chunk.parent, -static_cast<long long>(cut));
        data.erase(chunk.end - cut, cut);
      } else {
        const size_t more = 1 + Pick(random, 64);
        Bytes extra(more, '\0');
        for (char& c : extra) c = static_cast<char>(Pick(random, 256));
        Write32(data, chunk.start + 2, static_cast<uint32_t>(chunk.end - chunk.start + more));
        if (fix) Resize(data, chunks, chunk.parent, static_cast<long long>(more));
        data.insert(chunk.end, extra);
      }
      return true;
    }
    case 6: {  // a length that says something else
      const uint32_t old = static_cast<uint32_t>(chunk.end - chunk.start);
      Write32(data, chunk.start + 2, NewValue(random, old, Pick(random, 2) ? 0xFFFFFFFF : static_cast<uint32_t>(data.size())));
      return true;
    }
    default: {  // libFuzzer's byte mutation inside one chunk's body
      const size_t body = chunk.end - chunk.body;
      if (body == 0 || body > 1 << 16) return false;
      Bytes changed = data.substr(chunk.body, body);
      changed.resize(body * 2 + 16);
      const size_t size = LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(changed.data()), body, changed.size());
      changed.resize(size);
      Write32(data, chunk.start + 2, static_cast<uint32_t>(size + tds::kChunkHeader));
      if (fix) Resize(data, chunks, chunk.parent, static_cast<long long>(size) - static_cast<long long>(body));
      data.replace(chunk.body, body, changed);
      return true;
    }
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  Random random(seed);
  if (Pick(random, 10) != 0) {
    Bytes bytes(reinterpret_cast<const char*>(data), size);
    bool changed = false;
    for (size_t edits = 1 + Pick(random, 3); edits; --edits) changed |= Mutate(random, bytes);
    if (changed && bytes.size() <= maxSize) {
      std::memcpy(data, bytes.data(), bytes.size());
      return bytes.size();
    }
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}

// Puts a chunk of the second file into the first, beside one of its chunks.
extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1, const uint8_t* data2, size_t size2,
                                            uint8_t* out, size_t maxOutSize, unsigned int seed) {
  Random random(seed);
  Bytes into(reinterpret_cast<const char*>(data1), size1);
  const Bytes from(reinterpret_cast<const char*>(data2), size2);
  const std::vector<Chunk> targets = Chunks(into), sources = Chunks(from);
  if (targets.empty() || sources.empty()) return 0;
  const Chunk& source = sources[Pick(random, sources.size())];
  const Chunk& target = targets[Pick(random, targets.size())];
  Insert(into, targets, target.parent, target.start, from.substr(source.start, source.end - source.start), true);
  if (into.size() > maxOutSize) return 0;
  std::memcpy(out, into.data(), into.size());
  return into.size();
}
