// The readers of all five formats, on Assimp. Assimp parses the file; this file turns its
// aiScene into our scene (nodes, one mesh per mesh node, materials, textures, cameras,
// lights) and undoes what Assimp changes on the way: it multiplies FBX colours by their
// factors and light colours by their intensity, misreads the 3DS camera lens as an angle,
// and puts its own axis change on the root node. Where Assimp loses the file's value, a
// small scan of the file itself (FBX properties, 3DS camera and light chunks) gives it back.
#include <assimp/config.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/fbx/formats.h"
#include "platform/fbx/transform.h"

namespace fbx {
namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

enum class Format { kFbx, kDxf, kObj, k3ds, kDae, kOther };

Format FormatOf(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Format::kOther;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == "fbx") return Format::kFbx;
  if (ext == "dxf") return Format::kDxf;
  if (ext == "obj") return Format::kObj;
  if (ext == "3ds") return Format::k3ds;
  if (ext == "dae") return Format::kDae;
  return Format::kOther;
}

const char* FormatName(Format format) {
  switch (format) {
    case Format::kFbx: return "an FBX";
    case Format::kDxf: return "a DXF";
    case Format::kObj: return "an OBJ";
    case Format::k3ds: return "a 3DS";
    case Format::kDae: return "a COLLADA";
    case Format::kOther: break;
  }
  return "a scene";
}

// Reads the first `limit` bytes of the file (the last ones with `fromEnd`). False when the
// file cannot be opened or read.
bool ReadBytes(const std::string& path, std::string& out, size_t limit = SIZE_MAX, bool fromEnd = false) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  const auto total = static_cast<size_t>(size);
  const size_t count = std::min(total, limit);
  in.seekg(static_cast<std::streamoff>(fromEnd ? total - count : 0));
  out.resize(count);
  if (count > 0) in.read(out.data(), static_cast<std::streamsize>(count));
  return static_cast<size_t>(in.gcount()) == count || count == 0;
}

uint32_t ReadLe32(std::string_view d, size_t pos) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(d[pos + i])} << (8 * i);
  return v;
}
uint64_t ReadLe64(std::string_view d, size_t pos) {
  return uint64_t{ReadLe32(d, pos)} | (uint64_t{ReadLe32(d, pos + 4)} << 32);
}

// ---- A scan of the FBX document: the records Assimp folds or drops.

using FbxValue = std::variant<std::monostate, int64_t, double, std::string>;

struct FbxRecord {
  std::string name;
  std::vector<FbxValue> values;
  std::vector<FbxRecord> children;

  const FbxRecord* Child(std::string_view n) const {
    for (const FbxRecord& c : children) {
      if (c.name == n) return &c;
    }
    return nullptr;
  }
  std::optional<double> Number(size_t i) const {
    if (i >= values.size()) return std::nullopt;
    if (const auto* v = std::get_if<int64_t>(&values[i])) return static_cast<double>(*v);
    if (const auto* v = std::get_if<double>(&values[i])) return *v;
    return std::nullopt;
  }
  std::string Text(size_t i) const {
    const auto* v = i < values.size() ? std::get_if<std::string>(&values[i]) : nullptr;
    return v ? *v : std::string();
  }
};

// What the scan keeps of a record: nothing, its values, or its values and children.
enum class Keep { kNone, kValues, kAll };

Keep KeepOf(const std::vector<std::string_view>& parents, std::string_view name) {
  const size_t depth = parents.size();
  const std::string_view parent = depth ? parents.back() : std::string_view();
  if (depth == 0) {
    return name == "FBXHeaderExtension" || name == "Objects" || name == "Connections" ? Keep::kAll : Keep::kNone;
  }
  if (depth == 1 && parent == "FBXHeaderExtension") {
    return name == "EncryptionType" ? Keep::kValues : Keep::kNone;
  }
  if (depth == 1 && parent == "Connections") return name == "C" ? Keep::kValues : Keep::kNone;
  if (depth == 1 && parent == "Objects") {
    if (name == "Material" || name == "NodeAttribute" || name == "LayeredTexture" || name == "Geometry") return Keep::kAll;
    return name == "Model" ? Keep::kValues : Keep::kNone;
  }
  // Of a geometry only how it maps its materials, which Assimp cannot take in every form.
  if (depth == 2 && parent == "Geometry") return name == "LayerElementMaterial" ? Keep::kAll : Keep::kNone;
  if (depth == 3 && parent == "LayerElementMaterial") {
    return name == "MappingInformationType" ? Keep::kValues : Keep::kNone;
  }
  if (depth == 2 && parents[0] == "Objects") {
    if (name == "Properties70") return Keep::kAll;
    return name == "ShadingModel" || name == "BlendModes" ? Keep::kValues : Keep::kNone;
  }
  if (depth == 3 && parent == "Properties70") return name == "P" ? Keep::kValues : Keep::kNone;
  return Keep::kNone;
}

constexpr size_t kMaxFbxDepth = 64;
constexpr std::string_view kBinaryMagic{"Kaydara FBX Binary  \0", 21};
constexpr size_t kBinaryHeaderSize = 27;  // magic, 0x1a 0x00, uint32 version

// Binary FBX: nested records with end offsets (64-bit from version 7500 on). Arrays are
// skipped unread: nothing the scan keeps is an array.
class BinaryFbxScan {
 public:
  BinaryFbxScan(std::string_view data, bool wide) : d_(data), wide_(wide) {}

  // A record reached past the end of the file: the file was cut short.
  bool CutShort() const { return cutShort_; }
  // An array declares more values than it stores.
  bool BadArray() const { return badArray_; }

  // Reads the records from `pos` up to `end` or a null record. False on a damaged record;
  // what was read before it stays in `out`.
  bool ReadList(size_t& pos, size_t end, std::vector<FbxRecord>& out) {
    if (parents_.size() > kMaxFbxDepth) return false;
    while (pos < end) {
      bool listEnd = false;
      if (!ReadRecord(pos, end, out, listEnd)) return false;
      if (listEnd) break;
    }
    return true;
  }

 private:
  bool ReadRecord(size_t& pos, size_t limit, std::vector<FbxRecord>& out, bool& listEnd) {
    const size_t headerSize = wide_ ? 25 : 13;
    if (pos + headerSize > limit) return false;
    const uint64_t endOffset = wide_ ? ReadLe64(d_, pos) : ReadLe32(d_, pos);
    const uint64_t propertyCount = wide_ ? ReadLe64(d_, pos + 8) : ReadLe32(d_, pos + 4);
    const uint64_t propertyBytes = wide_ ? ReadLe64(d_, pos + 16) : ReadLe32(d_, pos + 8);
    const size_t nameLength = static_cast<unsigned char>(d_[pos + headerSize - 1]);
    if (endOffset == 0 && propertyCount == 0 && propertyBytes == 0 && nameLength == 0) {
      pos += headerSize;
      listEnd = true;
      return true;
    }
    const size_t start = pos + headerSize;
    if (endOffset > d_.size()) cutShort_ = true;
    if (endOffset > limit || endOffset <= start || nameLength > endOffset - start ||
        propertyBytes > endOffset - start - nameLength) {
      return false;
    }
    const std::string_view name = d_.substr(start, nameLength);
    const size_t propertiesEnd = start + nameLength + static_cast<size_t>(propertyBytes);
    const Keep keep = KeepOf(parents_, name);
    if (keep != Keep::kNone) {
      FbxRecord record{std::string(name), {}, {}};
      size_t p = start + nameLength;
      for (uint64_t i = 0; i < propertyCount; ++i) {
        if (!ReadProperty(p, propertiesEnd, record.values)) return false;
      }
      size_t child = propertiesEnd;
      bool ok = true;
      if (keep == Keep::kAll && child < endOffset) {
        parents_.push_back(name);
        ok = ReadList(child, static_cast<size_t>(endOffset), record.children);
        parents_.pop_back();
      }
      out.push_back(std::move(record));
      if (!ok) return false;
    } else {
      // Not kept, but still walked: every array in the file must hold what it declares.
      std::vector<FbxValue> ignoredValues;
      size_t p = start + nameLength;
      for (uint64_t i = 0; i < propertyCount; ++i) {
        if (!ReadProperty(p, propertiesEnd, ignoredValues)) return false;
        ignoredValues.clear();
      }
      if (propertiesEnd < endOffset) {
        std::vector<FbxRecord> ignoredChildren;
        size_t child = propertiesEnd;
        parents_.push_back(name);
        const bool ok = ReadList(child, static_cast<size_t>(endOffset), ignoredChildren);
        parents_.pop_back();
        if (!ok) return false;
      }
    }
    pos = static_cast<size_t>(endOffset);
    return true;
  }

  bool ReadProperty(size_t& p, size_t end, std::vector<FbxValue>& values) {
    if (p >= end) return false;
    const char type = d_[p++];
    auto need = [&](size_t n) { return n <= end - p; };
    switch (type) {
      case 'C':
        if (!need(1)) return false;
        values.emplace_back(int64_t{static_cast<unsigned char>(d_[p])});
        p += 1;
        return true;
      case 'Y':
        if (!need(2)) return false;
        values.emplace_back(int64_t{static_cast<int16_t>(static_cast<unsigned char>(d_[p]) | (static_cast<unsigned char>(d_[p + 1]) << 8))});
        p += 2;
        return true;
      case 'I':
        if (!need(4)) return false;
        values.emplace_back(int64_t{static_cast<int32_t>(ReadLe32(d_, p))});
        p += 4;
        return true;
      case 'F':
        if (!need(4)) return false;
        values.emplace_back(double{std::bit_cast<float>(ReadLe32(d_, p))});
        p += 4;
        return true;
      case 'D':
        if (!need(8)) return false;
        values.emplace_back(std::bit_cast<double>(ReadLe64(d_, p)));
        p += 8;
        return true;
      case 'L':
        if (!need(8)) return false;
        values.emplace_back(static_cast<int64_t>(ReadLe64(d_, p)));
        p += 8;
        return true;
      case 'S':
      case 'R': {
        if (!need(4)) return false;
        const size_t length = ReadLe32(d_, p);
        p += 4;
        if (!need(length)) return false;
        values.emplace_back(std::string(d_.substr(p, length)));
        p += length;
        return true;
      }
      case 'f':
      case 'd':
      case 'l':
      case 'i':
      case 'b': {
        if (!need(12)) return false;
        const uint64_t count = ReadLe32(d_, p);
        const uint32_t encoding = ReadLe32(d_, p + 4);
        const size_t stored = ReadLe32(d_, p + 8);
        p += 12;
        if (!need(stored)) return false;
        // An array must hold what it declares: raw, exactly; deflated, no more than deflate
        // can expand (about 1032 to 1). Assimp trusts the count and would try to allocate
        // or inflate gigabytes for a damaged one.
        const uint64_t bytes = count * (type == 'b' ? 1u : type == 'f' || type == 'i' ? 4u : 8u);
        if ((encoding == 0 && bytes != stored) || (encoding == 1 && bytes > uint64_t{stored} * 1032 + 64) || encoding > 1) {
          badArray_ = true;
          return false;
        }
        p += stored;
        values.emplace_back(std::monostate{});
        return true;
      }
      default:
        return false;
    }
  }

  std::string_view d_;
  bool wide_;
  bool cutShort_ = false;
  bool badArray_ = false;
  std::vector<std::string_view> parents_;
};

// ASCII FBX: "Name: value, value {children}", ';' comments, quoted strings.
class AsciiFbxScan {
 public:
  explicit AsciiFbxScan(std::string_view data) : d_(data) {}

  // The text ends inside a block or a string, or after a name or a comma: the file was
  // cut short. Looks at the whole text, wherever the scan stopped.
  bool CutShort() {
    pos_ = 0;
    cutShort_ = false;
    size_t depth = 0;
    Kind last = Kind::kEnd;
    for (Token t = Next(); t.kind != Kind::kEnd; t = Next()) {
      if (t.kind == Kind::kOpen) ++depth;
      if (t.kind == Kind::kClose && depth > 0) --depth;
      last = t.kind;
    }
    return cutShort_ || depth > 0 || last == Kind::kKey || last == Kind::kComma;
  }

  bool ReadList(std::vector<FbxRecord>& out, bool inBraces) {
    if (parents_.size() > kMaxFbxDepth) return false;
    for (;;) {
      Token t = Peek();
      if (t.kind == Kind::kEnd) return !inBraces;
      if (t.kind == Kind::kClose) {
        Next();
        return inBraces;
      }
      if (t.kind != Kind::kKey) return false;
      Next();
      const Keep keep = KeepOf(parents_, t.text);
      FbxRecord record{std::string(t.text), {}, {}};
      for (t = Peek(); t.kind == Kind::kString || t.kind == Kind::kWord; t = Peek()) {
        Next();
        if (keep != Keep::kNone) record.values.push_back(ValueOf(t));
        if (Peek().kind != Kind::kComma) break;
        Next();
      }
      bool ok = true;
      if (Peek().kind == Kind::kOpen) {
        Next();
        if (keep == Keep::kAll) {
          parents_.push_back(record.name);
          ok = ReadList(record.children, true);
          parents_.pop_back();
        } else {
          ok = SkipBlock();
        }
      }
      if (keep != Keep::kNone) out.push_back(std::move(record));
      if (!ok) return false;
    }
  }

 private:
  enum class Kind { kEnd, kKey, kString, kWord, kComma, kOpen, kClose };
  struct Token {
    Kind kind;
    std::string_view text;
  };

  static FbxValue ValueOf(const Token& t) {
    if (t.kind == Kind::kString) return std::string(t.text);
    const char* first = t.text.data();
    const char* last = first + t.text.size();
    int64_t i = 0;
    if (auto [p, ec] = std::from_chars(first, last, i); ec == std::errc() && p == last) return i;
    double v = 0;
    if (auto [p, ec] = std::from_chars(first, last, v); ec == std::errc() && p == last) return v;
    return std::string(t.text);
  }

  bool SkipBlock() {
    size_t depth = 1;
    while (depth > 0) {
      const Token t = Next();
      if (t.kind == Kind::kEnd) return false;
      if (t.kind == Kind::kOpen) ++depth;
      if (t.kind == Kind::kClose) --depth;
    }
    return true;
  }

  Token Peek() {
    const size_t saved = pos_;
    const Token t = Next();
    pos_ = saved;
    return t;
  }

  Token Next() {
    for (;;) {
      while (pos_ < d_.size() && static_cast<unsigned char>(d_[pos_]) <= ' ') ++pos_;
      if (pos_ < d_.size() && d_[pos_] == ';') {
        while (pos_ < d_.size() && d_[pos_] != '\n') ++pos_;
        continue;
      }
      break;
    }
    if (pos_ >= d_.size()) return {Kind::kEnd, {}};
    const char c = d_[pos_];
    if (c == ',' || c == '{' || c == '}') {
      ++pos_;
      return {c == ',' ? Kind::kComma : c == '{' ? Kind::kOpen : Kind::kClose, d_.substr(pos_ - 1, 1)};
    }
    if (c == '"') {
      const size_t close = d_.find('"', pos_ + 1);
      if (close == std::string_view::npos) {
        cutShort_ = true;
        pos_ = d_.size();
        return {Kind::kEnd, {}};
      }
      const std::string_view text = d_.substr(pos_ + 1, close - pos_ - 1);
      pos_ = close + 1;
      return {Kind::kString, text};
    }
    const size_t start = pos_;
    while (pos_ < d_.size()) {
      const char k = d_[pos_];
      if (static_cast<unsigned char>(k) <= ' ' || k == ',' || k == '{' || k == '}' || k == '"' || k == ';' || k == ':') break;
      ++pos_;
    }
    const std::string_view text = d_.substr(start, pos_ - start);
    if (pos_ < d_.size() && d_[pos_] == ':') {
      ++pos_;
      if (!text.empty()) return {Kind::kKey, text};
    }
    return {Kind::kWord, text};
  }

  std::string_view d_;
  size_t pos_ = 0;
  bool cutShort_ = false;  // a string without its closing quote
  std::vector<std::string_view> parents_;
};

using PropertyMap = std::map<std::string, std::vector<double>, std::less<>>;

struct FbxObject {
  std::string name;
  std::string shadingModel;
  PropertyMap properties;
  // Of a material: the blend modes of the layered texture on a property, by input.
  std::map<std::string, std::vector<int32_t>, std::less<>> layerModes;
};

// What the FBX file holds that Assimp does not pass on: whether it is encrypted or damaged,
// and the properties of materials, cameras and lights as stored.
struct FbxFacts {
  int64_t encryption = 0;
  bool cutShort = false;
  bool badArray = false;
  bool complete = false;  // the scan understood every record
  bool hasObjects = false, hasConnections = false;
  std::vector<FbxObject> materials;
  std::map<std::string, FbxObject, std::less<>> attributeOfNode;  // by node name
  // Forms Assimp 5.2 crashes on: a material mapping other than by polygon or all same, and
  // a layered texture used as an input of another.
  std::string unsupportedMaterialMapping;
  bool nestedLayeredTextures = false;

  // Null when no material or more than one has that name.
  const FbxObject* Material(std::string_view name) const {
    const FbxObject* found = nullptr;
    for (const FbxObject& m : materials) {
      if (m.name != name) continue;
      if (found) return nullptr;
      found = &m;
    }
    return found;
  }
  const FbxObject* Attribute(std::string_view node) const {
    const auto it = attributeOfNode.find(node);
    return it == attributeOfNode.end() ? nullptr : &it->second;
  }
};

// "Red\0\x01Material" (binary) or "Material::Red" (ASCII) → "Red".
std::string ObjectName(const std::string& stored) {
  if (const size_t p = stored.find(std::string_view("\0\x01", 2)); p != std::string::npos) return stored.substr(0, p);
  if (const size_t p = stored.find("::"); p != std::string::npos) return stored.substr(p + 2);
  return stored;
}

FbxObject ObjectOf(const FbxRecord& record) {
  FbxObject object;
  object.name = ObjectName(record.Text(1));
  if (const FbxRecord* shading = record.Child("ShadingModel")) object.shadingModel = shading->Text(0);
  if (const FbxRecord* table = record.Child("Properties70")) {
    for (const FbxRecord& p : table->children) {
      std::vector<double> numbers;
      for (size_t i = 4; i < p.values.size(); ++i) {
        if (const auto n = p.Number(i)) numbers.push_back(*n);
      }
      if (!numbers.empty()) object.properties.emplace(p.Text(0), std::move(numbers));
    }
  }
  return object;
}

// The version from the binary header or the ASCII header's "FBXVersion:"; 0 when neither is found.
int64_t SniffFbxVersion(std::string_view head) {
  if (head.size() >= kBinaryHeaderSize && head.substr(0, kBinaryMagic.size()) == kBinaryMagic) {
    return ReadLe32(head, 23);
  }
  const size_t key = head.find("FBXVersion:");
  if (key == std::string_view::npos) return 0;
  size_t p = key + std::strlen("FBXVersion:");
  while (p < head.size() && (head[p] == ' ' || head[p] == '\t')) ++p;
  int64_t version = 0;
  std::from_chars(head.data() + p, head.data() + head.size(), version);
  return version;
}

void ScanFbx(std::string_view data, FbxFacts& facts) {
  std::vector<FbxRecord> top;
  if (data.size() >= kBinaryHeaderSize && data.substr(0, kBinaryMagic.size()) == kBinaryMagic) {
    const uint32_t version = ReadLe32(data, 23);
    BinaryFbxScan scan(data, version >= 7500);
    size_t pos = kBinaryHeaderSize;
    facts.complete = scan.ReadList(pos, data.size(), top);  // a damaged tail keeps what came before it
    facts.cutShort = scan.CutShort();
    facts.badArray = scan.BadArray();
  } else {
    AsciiFbxScan scan(data);
    facts.complete = scan.ReadList(top, false);
    facts.cutShort = scan.CutShort();
  }
  std::unordered_map<int64_t, const FbxRecord*> attributes;
  std::unordered_map<int64_t, std::string> models;
  std::unordered_map<int64_t, size_t> materialOf;  // id → position in facts.materials
  std::unordered_map<int64_t, std::vector<int32_t>> layerModes;  // layered texture id → modes
  for (const FbxRecord& section : top) {
    facts.hasObjects = facts.hasObjects || section.name == "Objects";
    facts.hasConnections = facts.hasConnections || section.name == "Connections";
    if (section.name == "FBXHeaderExtension") {
      if (const FbxRecord* e = section.Child("EncryptionType")) facts.encryption = static_cast<int64_t>(e->Number(0).value_or(0));
    } else if (section.name == "Objects") {
      for (const FbxRecord& object : section.children) {
        const auto id = object.values.empty() ? nullptr : std::get_if<int64_t>(&object.values[0]);
        if (object.name == "Material") {
          if (id) materialOf[*id] = facts.materials.size();
          facts.materials.push_back(ObjectOf(object));
        } else if (object.name == "LayeredTexture" && id) {
          std::vector<int32_t>& modes = layerModes[*id];
          if (const FbxRecord* blend = object.Child("BlendModes")) {
            for (size_t i = 0; i < blend->values.size(); ++i) modes.push_back(static_cast<int32_t>(blend->Number(i).value_or(0)));
          }
        } else if (object.name == "Geometry") {
          for (const FbxRecord& element : object.children) {
            const FbxRecord* mapping = element.Child("MappingInformationType");
            const std::string how = mapping ? mapping->Text(0) : std::string();
            if (!how.empty() && how != "ByPolygon" && how != "AllSame") facts.unsupportedMaterialMapping = how;
          }
        } else if (object.name == "NodeAttribute" && id) {
          attributes[*id] = &object;
        } else if (object.name == "Model" && id) {
          models[*id] = ObjectName(object.Text(1));
        }
      }
    }
  }
  for (const FbxRecord& section : top) {
    if (section.name != "Connections") continue;
    for (const FbxRecord& c : section.children) {
      const auto* from = c.values.size() >= 3 ? std::get_if<int64_t>(&c.values[1]) : nullptr;
      const auto* to = c.values.size() >= 3 ? std::get_if<int64_t>(&c.values[2]) : nullptr;
      if (!from || !to) continue;
      if (c.Text(0) == "OP") {
        const auto layered = layerModes.find(*from);
        const auto material = materialOf.find(*to);
        if (layered != layerModes.end() && material != materialOf.end()) {
          facts.materials[material->second].layerModes[c.Text(3)] = layered->second;
        }
        continue;
      }
      if (c.Text(0) != "OO") continue;
      if (layerModes.count(*from) && layerModes.count(*to)) facts.nestedLayeredTextures = true;
      const auto attribute = attributes.find(*from);
      const auto model = models.find(*to);
      if (attribute != attributes.end() && model != models.end()) {
        facts.attributeOfNode.try_emplace(model->second, ObjectOf(*attribute->second));
      }
    }
  }
}

// ASCII FBX keeps embedded media as base64 text after "Content:"; Assimp 5.2 corrupts its
// memory on any other character there. The offset of the first such string, or npos.
size_t FirstBadEmbeddedContent(std::string_view text) {
  for (size_t pos = text.find("Content:"); pos != std::string_view::npos; pos = text.find("Content:", pos + 1)) {
    size_t q = text.find_first_not_of(" \t\r\n,", pos + 8);
    while (q != std::string_view::npos && text[q] == '"') {
      const size_t close = text.find('"', q + 1);
      if (close == std::string_view::npos) return q;
      const std::string_view body = text.substr(q + 1, close - q - 1);
      const size_t padding = body.find('=');
      if (body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") !=
              std::string_view::npos ||
          (padding != std::string_view::npos &&
           (body.size() - padding > 2 || body.find_first_not_of('=', padding) != std::string_view::npos))) {
        return q;  // a stray character, or '=' anywhere but as the last one or two
      }
      q = text.find_first_not_of(" \t\r\n,", close + 1);  // the content may go on in another string
    }
  }
  return std::string_view::npos;
}

// ---- COLLADA: Assimp 5.2 loops without end, eating memory, when a <p> list of polygon
// indices holds anything but digits; such files are refused before it sees them.

// The offset of the first <p> element whose text is not plain unsigned integers, or npos.
size_t FirstBadIndexList(std::string_view text) {
  size_t pos = 0;
  while ((pos = text.find("<p", pos)) != std::string_view::npos) {
    pos += 2;
    if (pos >= text.size() || (text[pos] != '>' && text[pos] != ' ' && text[pos] != '\t' && text[pos] != '\n' &&
                               text[pos] != '\r')) {
      continue;  // another element starting with p (<param>, <phong>, …)
    }
    const size_t open = text.find('>', pos);
    if (open == std::string_view::npos) return std::string_view::npos;
    if (text[open - 1] == '/') continue;  // <p/>
    const size_t start = open + 1;
    const size_t end = text.find('<', start);
    const std::string_view body = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (body.find_first_not_of("0123456789 \t\r\n") != std::string_view::npos) return start;
    pos = start;
  }
  return std::string_view::npos;
}

// The offset of the first count attribute (of a value array, an accessor, vertex weights,
// a polygon list…) that is not a plain unsigned number, or of a value array or vertex
// weights without one, or npos; Assimp 5.2 crashes on either.
size_t FirstBadCount(std::string_view text) {
  size_t first = std::string_view::npos;
  for (size_t pos = text.find(" count="); pos != std::string_view::npos; pos = text.find(" count=", pos + 1)) {
    const size_t open = pos + 7;
    const char quote = open < text.size() ? text[open] : '\0';
    const size_t close = quote == '"' || quote == '\'' ? text.find(quote, open + 1) : std::string_view::npos;
    if (close == std::string_view::npos || close == open + 1 ||
        text.substr(open + 1, close - open - 1).find_first_not_of("0123456789") != std::string_view::npos) {
      first = pos;
      break;
    }
  }
  // Elements Assimp reads a count from without checking that there is one.
  static constexpr std::string_view kCounted[] = {"<float_array", "<int_array",  "<Name_array",    "<IDREF_array",
                                                  "<bool_array",  "<SIDREF_array", "<vertex_weights"};
  for (const std::string_view array : kCounted) {
    for (size_t pos = text.find(array); pos != std::string_view::npos && pos < first; pos = text.find(array, pos + 1)) {
      const size_t close = text.find('>', pos);
      const std::string_view tag = text.substr(pos, close == std::string_view::npos ? std::string_view::npos : close - pos);
      if (tag.find(" count=") == std::string_view::npos) first = pos;
    }
  }
  return first;
}

// ---- A scan of the 3DS editor chunks: cameras and lights as stored.

struct Camera3ds {
  std::string name;
  Double3 position{}, target{};
  double bank = 0, lens = 0;
  std::optional<std::array<double, 2>> ranges;
};

struct Light3ds {
  std::string name;
  std::optional<Double3> color;
  std::optional<double> multiplier;
  bool spot = false;
  double hotspot = 0, falloff = 0;
};

struct Facts3ds {
  std::vector<Camera3ds> cameras;
  std::vector<Light3ds> lights;
  template <typename T>
  static const T* Find(const std::vector<T>& list, std::string_view name) {
    for (const T& item : list) {
      if (item.name == name) return &item;
    }
    return nullptr;
  }
};

class Scan3ds {
 public:
  explicit Scan3ds(std::string_view data) : d_(data) {}

  void Run(Facts3ds& facts) {
    ForChunks(0, d_.size(), [&](uint16_t id, size_t body, size_t end) {
      if (id != 0x4D4D) return;
      ForChunks(body, end, [&](uint16_t editor, size_t editorBody, size_t editorEnd) {
        if (editor != 0x3D3D) return;
        ForChunks(editorBody, editorEnd, [&](uint16_t object, size_t objectBody, size_t objectEnd) {
          if (object == 0x4000) ReadObject(objectBody, objectEnd, facts);
        });
      });
    });
  }

 private:
  template <typename F>
  void ForChunks(size_t pos, size_t end, F&& visit) {
    while (pos + 6 <= end) {
      const auto id = static_cast<uint16_t>(static_cast<unsigned char>(d_[pos]) | (static_cast<unsigned char>(d_[pos + 1]) << 8));
      const size_t length = ReadLe32(d_, pos + 2);
      if (length < 6 || length > end - pos) return;
      visit(id, pos + 6, pos + length);
      pos += length;
    }
  }

  double Float(size_t pos) const { return std::bit_cast<float>(ReadLe32(d_, pos)); }
  Double3 Vector(size_t pos) const { return {Float(pos), Float(pos + 4), Float(pos + 8)}; }

  void ReadObject(size_t body, size_t end, Facts3ds& facts) {
    const size_t zero = d_.find('\0', body);
    if (zero == std::string_view::npos || zero >= end) return;
    const std::string name(d_.substr(body, zero - body));
    ForChunks(zero + 1, end, [&](uint16_t id, size_t p, size_t e) {
      if (id == 0x4700 && e - p >= 32) {
        Camera3ds c{name, Vector(p), Vector(p + 12), Float(p + 24), Float(p + 28), std::nullopt};
        ForChunks(p + 32, e, [&](uint16_t sub, size_t q, size_t qe) {
          if (sub == 0x4720 && qe - q >= 8) c.ranges = std::array<double, 2>{Float(q), Float(q + 4)};
        });
        facts.cameras.push_back(std::move(c));
      } else if (id == 0x4600 && e - p >= 12) {
        Light3ds l{name, std::nullopt, std::nullopt, false, 0, 0};
        ForChunks(p + 12, e, [&](uint16_t sub, size_t q, size_t qe) {
          if ((sub == 0x0010 || sub == 0x0013) && qe - q >= 12 && !l.color) l.color = Vector(q);
          if ((sub == 0x0011 || sub == 0x0012) && qe - q >= 3 && !l.color) {
            l.color = Double3{static_cast<unsigned char>(d_[q]) / 255.0, static_cast<unsigned char>(d_[q + 1]) / 255.0,
                              static_cast<unsigned char>(d_[q + 2]) / 255.0};
          }
          if (sub == 0x465B && qe - q >= 4) l.multiplier = Float(q);
          if (sub == 0x4610 && qe - q >= 20) {
            l.spot = true;
            l.hotspot = Float(q + 12);
            l.falloff = Float(q + 16);
          }
        });
        facts.lights.push_back(std::move(l));
      }
    });
  }

  std::string_view d_;
};

// ---- Small vector helpers.

Double3 Add(const Double3& a, const Double3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Double3 Sub(const Double3& a, const Double3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Double3 Scale(const Double3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double Dot(const Double3& a, const Double3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Double3 Cross(const Double3& a, const Double3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Double3 Normalized(const Double3& a) {
  const double length = std::sqrt(Dot(a, a));
  return length > 0 && std::isfinite(length) ? Scale(a, 1.0 / length) : Double3{0, 0, 0};
}
Double3 ToDouble3(const aiVector3D& v) { return {v.x, v.y, v.z}; }
Double3 ToDouble3(const aiColor3D& c) { return {c.r, c.g, c.b}; }

Matrix ToMatrix(const aiMatrix4x4& a) {
  Matrix m;
  for (unsigned r = 0; r < 4; ++r) {
    for (unsigned c = 0; c < 4; ++c) m.m[r][c] = a[r][c];
  }
  return m;
}

std::string BaseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The folder of the scene file at `path`, made absolute, so that names resolved against it
// stay valid whatever the current folder later becomes; empty when it cannot be told.
std::filesystem::path SceneFolder(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(path).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  folder = fs::absolute(folder, error);
  return error ? fs::path() : folder.lexically_normal();
}

// A texture's file name as the scene uses it. Files hold image names relative to the scene
// file's own folder, which need not be the current one: a relative name whose image is there
// becomes that path. Any other name (absolute, embedded "*N", or with no image beside the
// scene) stays as stored, for whoever has a better idea where it lives.
std::string ResolveTextureFile(const std::string& file, const std::filesystem::path& sceneFolder) {
  namespace fs = std::filesystem;
  if (file.empty() || file[0] == '*' || sceneFolder.empty()) return file;
  const fs::path stored(file);
  if (stored.is_absolute()) return file;
  const fs::path joined = (sceneFolder / stored).lexically_normal();
  std::error_code error;
  return fs::is_regular_file(joined, error) ? joined.string() : file;
}

// ---- The conversion of Assimp's scene into ours.

struct ChannelOf {
  aiTextureType type;
  const char* property;
};
constexpr ChannelOf kChannels[] = {
    {aiTextureType_DIFFUSE, "DiffuseColor"},       {aiTextureType_AMBIENT, "AmbientColor"},
    {aiTextureType_EMISSIVE, "EmissiveColor"},     {aiTextureType_SPECULAR, "SpecularColor"},
    {aiTextureType_SHININESS, "ShininessExponent"}, {aiTextureType_HEIGHT, "Bump"},
    {aiTextureType_NORMALS, "NormalMap"},          {aiTextureType_OPACITY, "TransparentColor"},
    {aiTextureType_REFLECTION, "ReflectionColor"},
};

// A vertex of the merged mesh: position and normal, compared bit for bit (with -0 as 0).
struct VertexKey {
  std::array<uint32_t, 6> bits;
  friend bool operator==(const VertexKey&, const VertexKey&) = default;
};
struct VertexKeyHash {
  size_t operator()(const VertexKey& k) const {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t b : k.bits) h = (h ^ b) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f == 0.0f ? 0.0f : f); }

class SceneBuilder {
 public:
  SceneBuilder(const aiScene& ai, Scene& scene, Format format, const FbxFacts* fbx, const Facts3ds* facts3ds,
               std::filesystem::path sceneFolder)
      : ai_(ai),
        scene_(scene),
        format_(format),
        fbx_(fbx),
        facts3ds_(facts3ds),
        sceneFolder_(std::move(sceneFolder)),
        materials_(ai.mNumMaterials, nullptr) {}

  void Build() {
    Node* root = scene_.GetRootNode();
    const aiNode* aiRoot = ai_.mRootNode;
    // The root's own transform is Assimp's axis and unit change (3DS, DXF, COLLADA), not the
    // file's: the file's coordinates are kept as stored, and our root stays as it is.
    nodes_[aiRoot] = root;
    if (aiRoot->mNumMeshes > 0) {
      Node* holder = NewNode(aiRoot->mName.C_Str());
      AddMeshes(*aiRoot, *holder);
    }
    std::vector<std::pair<const aiNode*, Node*>> stack;
    for (unsigned i = aiRoot->mNumChildren; i-- > 0;) stack.emplace_back(aiRoot->mChildren[i], nullptr);
    while (!stack.empty()) {
      const auto [aiNodeNow, parent] = stack.back();
      stack.pop_back();
      if (!aiNodeNow) continue;
      Node* node = scene_.Create<Node>(aiNodeNow->mName.C_Str());
      if (parent) {
        parent->AddChild(node);
      } else {
        topLevel_.push_back(node);
      }
      SetNodeLocalTransform(*node, ToMatrix(aiNodeNow->mTransformation));
      nodes_[aiNodeNow] = node;
      AddMeshes(*aiNodeNow, *node);
      for (unsigned i = aiNodeNow->mNumChildren; i-- > 0;) stack.emplace_back(aiNodeNow->mChildren[i], node);
    }
    for (unsigned i = 0; i < ai_.mNumCameras; ++i) {
      if (ai_.mCameras[i]) AddCamera(*ai_.mCameras[i]);
    }
    for (unsigned i = 0; i < ai_.mNumLights; ++i) {
      if (ai_.mLights[i]) AddLight(*ai_.mLights[i]);
    }
    // Hung under the root only now, so that a failure above leaves nothing reachable from it.
    for (Node* node : topLevel_) root->AddChild(node);
  }

 private:
  Node* NewNode(std::string name, Node* parent = nullptr) {
    Node* node = scene_.Create<Node>(std::move(name));
    if (parent) {
      parent->AddChild(node);
    } else {
      topLevel_.push_back(node);
    }
    return node;
  }

  // The global transform as it will be once the top-level nodes hang under the root.
  Matrix GlobalTransform(const Node& node) const {
    return NodeLocalTransform(*scene_.GetRootNode()) * NodeGlobalTransform(node);
  }

  // The node that takes a camera or light named `name`: the node of that name, or a new
  // child when that node already has an attribute (or is the root), or a new top-level node.
  Node* AttributeNode(const std::string& name) {
    const aiNode* found = ai_.mRootNode->FindNode(name.c_str());
    const auto it = found ? nodes_.find(found) : nodes_.end();
    Node* node = it == nodes_.end() ? nullptr : it->second;
    if (!node) return NewNode(name);
    if (node == scene_.GetRootNode()) return NewNode(name);
    if (node->GetNodeAttribute()) return NewNode(name, node);
    return node;
  }

  void AddMeshes(const aiNode& from, Node& node) {
    // The node's materials in order of first use, and each mesh's index among them.
    std::vector<unsigned> used;
    std::vector<const aiMesh*> meshes;
    bool normals = false, uvs = false;
    for (unsigned i = 0; i < from.mNumMeshes; ++i) {
      const unsigned index = from.mMeshes[i];
      const aiMesh* mesh = index < ai_.mNumMeshes ? ai_.mMeshes[index] : nullptr;
      if (!mesh || (mesh->mNumVertices > 0 && !mesh->mVertices)) continue;
      meshes.push_back(mesh);
      normals = normals || mesh->HasNormals();
      uvs = uvs || mesh->HasTextureCoords(0);
      if (mesh->mMaterialIndex < ai_.mNumMaterials && ai_.mMaterials[mesh->mMaterialIndex] &&
          std::find(used.begin(), used.end(), mesh->mMaterialIndex) == used.end()) {
        used.push_back(mesh->mMaterialIndex);
      }
    }
    if (meshes.empty()) return;

    Mesh* mesh = scene_.Create<Mesh>(node.GetName());
    node.SetNodeAttribute(mesh);
    Layer* layer = mesh->GetLayer(mesh->CreateLayer());
    std::vector<SurfaceMaterial*> nodeMaterials;
    for (unsigned index : used) {
      SurfaceMaterial* material = MaterialFor(index);
      node.AddMaterial(material);
      nodeMaterials.push_back(material);
    }
    if (!nodeMaterials.empty()) {
      auto element = std::make_unique<MaterialElement>();
      element->reference = ReferenceMode::kIndexToDirect;
      element->direct = nodeMaterials;
      if (nodeMaterials.size() == 1) {
        element->mapping = MappingMode::kAllSame;
        element->index = {0};
      } else {
        element->mapping = MappingMode::kByPolygon;
      }
      layer->SetMaterials(std::move(element));
    }
    UVElement* uvElement = nullptr;
    if (uvs) {
      auto element = std::make_unique<UVElement>();
      element->mapping = MappingMode::kByPolygonVertex;
      element->reference = ReferenceMode::kIndexToDirect;
      uvElement = element.get();
      layer->SetUVs(std::move(element), kDiffuseTextures);
    }

    std::unordered_map<VertexKey, int32_t, VertexKeyHash> pointIndex;
    std::vector<Vector4> points, pointNormals;
    std::unordered_map<uint64_t, int32_t> uvIndex;
    std::vector<unsigned> corners;  // vertices of one face
    size_t total = 0;
    for (const aiMesh* part : meshes) total += part->mNumVertices;
    // Sized up front: a large mesh otherwise spends its time rehashing.
    pointIndex.reserve(total);
    points.reserve(total);
    pointNormals.reserve(total);
    if (uvs) uvIndex.reserve(total);
    for (const aiMesh* part : meshes) {
      const auto found = std::find(used.begin(), used.end(), part->mMaterialIndex);
      const int32_t material = found == used.end() ? -1 : static_cast<int32_t>(found - used.begin());
      std::vector<int32_t> pointOf(part->mNumVertices);
      for (unsigned v = 0; v < part->mNumVertices; ++v) {
        const aiVector3D& p = part->mVertices[v];
        const aiVector3D n = part->HasNormals() ? part->mNormals[v] : aiVector3D(0, 0, 0);
        const VertexKey key{{Bits(p.x), Bits(p.y), Bits(p.z), Bits(n.x), Bits(n.y), Bits(n.z)}};
        const auto [it, added] = pointIndex.try_emplace(key, static_cast<int32_t>(points.size()));
        if (added) {
          points.push_back({p.x, p.y, p.z, 1});
          // A normal is a direction: w 0 keeps a translation from moving it.
          pointNormals.push_back({n.x, n.y, n.z, 0});
        }
        pointOf[v] = it->second;
      }
      for (unsigned f = 0; f < part->mNumFaces && part->mFaces; ++f) {
        const aiFace& face = part->mFaces[f];
        // Points and lines are no polygons; a face with an index outside its mesh is dropped.
        if (face.mNumIndices < 3 || !face.mIndices) continue;
        const bool inside = std::all_of(face.mIndices, face.mIndices + face.mNumIndices,
                                        [&](unsigned i) { return i < part->mNumVertices; });
        if (!inside) continue;
        corners.clear();
        for (unsigned c = 0; c < face.mNumIndices; ++c) {
          const unsigned v = face.mIndices[c];
          // A corner repeating the one before it (DXF writes triangles as quads whose
          // last two corners are the same point) adds no edge.
          if (corners.empty() || pointOf[corners.back()] != pointOf[v]) corners.push_back(v);
        }
        while (corners.size() > 1 && pointOf[corners.back()] == pointOf[corners.front()]) corners.pop_back();
        if (corners.size() < 3) continue;
        mesh->BeginPolygon(material);
        for (const unsigned v : corners) {
          int32_t uv = -1;
          if (uvElement) {
            const aiVector3D t = part->HasTextureCoords(0) ? part->mTextureCoords[0][v] : aiVector3D(0, 0, 0);
            const uint64_t key = (uint64_t{Bits(t.x)} << 32) | Bits(t.y);
            const auto [it, added] = uvIndex.try_emplace(key, static_cast<int32_t>(uvElement->direct.size()));
            if (added) uvElement->direct.push_back({t.x, t.y});
            uv = it->second;
          }
          mesh->AddPolygon(pointOf[v], uv);
        }
        mesh->EndPolygon();
      }
    }
    mesh->InitControlPoints(static_cast<int>(points.size()));
    std::copy(points.begin(), points.end(), mesh->GetControlPoints());
    if (normals) {
      auto element = std::make_unique<NormalElement>();
      element->mapping = MappingMode::kByControlPoint;
      element->reference = ReferenceMode::kDirect;
      element->direct = std::move(pointNormals);
      layer->SetNormals(std::move(element));
    }
    if (MaterialElement* element = layer->GetMaterials(); element && element->mapping == MappingMode::kByPolygon) {
      // Polygons of a mesh without a valid material take the first.
      element->index.resize(static_cast<size_t>(mesh->GetPolygonCount()), 0);
    }
  }

  SurfaceMaterial* MaterialFor(unsigned index) {
    if (!materials_[index]) materials_[index] = MakeMaterial(*ai_.mMaterials[index]);
    return materials_[index];
  }

  SurfaceMaterial* MakeMaterial(const aiMaterial& from) {
    aiString aiName;
    from.Get(AI_MATKEY_NAME, aiName);
    const std::string name = aiName.C_Str();
    const FbxObject* raw = fbx_ ? fbx_->Material(name) : nullptr;

    aiColor3D color;
    float value = 0;
    int shading = 0;
    bool phong;
    if (raw) {
      std::string model = raw->shadingModel;
      std::transform(model.begin(), model.end(), model.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      phong = model == "phong" || model == "blinn";
    } else if (from.Get(AI_MATKEY_SHADING_MODEL, shading) == AI_SUCCESS) {
      phong = shading == aiShadingMode_Phong || shading == aiShadingMode_Blinn;
    } else {
      phong = from.Get(AI_MATKEY_COLOR_SPECULAR, color) == AI_SUCCESS || from.Get(AI_MATKEY_SHININESS, value) == AI_SUCCESS;
    }
    SurfaceMaterial* material = phong ? static_cast<SurfaceMaterial*>(scene_.Create<SurfacePhong>(name))
                                      : static_cast<SurfaceMaterial*>(scene_.Create<SurfaceLambert>(name));

    if (raw) {
      // As stored: the colours apart from their factors.
      constexpr const char* kColours[] = {"AmbientColor", "DiffuseColor", "EmissiveColor", "TransparentColor",
                                          "SpecularColor", "ReflectionColor"};
      constexpr const char* kScalars[] = {"AmbientFactor",  "DiffuseFactor",     "EmissiveFactor",
                                          "BumpFactor",     "TransparencyFactor", "SpecularFactor",
                                          "ShininessExponent", "ReflectionFactor"};
      for (const char* p : kColours) {
        const auto it = raw->properties.find(p);
        if (it != raw->properties.end() && it->second.size() >= 3 && material->FindProperty(p)) {
          material->SetProperty(p, Double3{it->second[0], it->second[1], it->second[2]});
        }
      }
      for (const char* p : kScalars) {
        const auto it = raw->properties.find(p);
        if (it != raw->properties.end() && !it->second.empty() && material->FindProperty(p)) {
          material->SetProperty(p, it->second[0]);
        }
      }
      const auto opacity = raw->properties.find("Opacity");
      if (!raw->properties.contains("TransparencyFactor") && opacity != raw->properties.end() && !opacity->second.empty()) {
        material->SetProperty("TransparencyFactor", 1.0 - opacity->second[0]);
      }
    } else {
      auto colour = [&](const char* key, unsigned type, unsigned index, const char* property) {
        if (from.Get(key, type, index, color) == AI_SUCCESS && material->FindProperty(property)) {
          material->SetProperty(property, ToDouble3(color));
        }
      };
      auto scalar = [&](const char* key, unsigned type, unsigned index, const char* property) {
        if (from.Get(key, type, index, value) == AI_SUCCESS && material->FindProperty(property)) {
          material->SetProperty(property, double{value});
        }
      };
      colour(AI_MATKEY_COLOR_AMBIENT, "AmbientColor");
      colour(AI_MATKEY_COLOR_DIFFUSE, "DiffuseColor");
      colour(AI_MATKEY_COLOR_EMISSIVE, "EmissiveColor");
      colour(AI_MATKEY_COLOR_SPECULAR, "SpecularColor");
      colour(AI_MATKEY_COLOR_REFLECTIVE, "ReflectionColor");
      scalar(AI_MATKEY_SHININESS, "ShininessExponent");
      scalar(AI_MATKEY_SHININESS_STRENGTH, "SpecularFactor");
      scalar(AI_MATKEY_REFLECTIVITY, "ReflectionFactor");
      scalar(AI_MATKEY_BUMPSCALING, "BumpFactor");
      if (from.Get(AI_MATKEY_OPACITY, value) == AI_SUCCESS) material->SetProperty("TransparencyFactor", 1.0 - value);
    }
    AddTextures(from, raw, *material);
    return material;
  }

  int32_t BlendModeOf(const aiMaterial& from, const FbxObject* raw, const ChannelOf& channel, unsigned index) const {
    const aiTextureType type = channel.type;
    int op = 0;
    const bool has = from.Get(AI_MATKEY_TEXOP(type, index), op) == AI_SUCCESS;
    if (format_ == Format::kFbx) {
      if (raw) {
        const auto modes = raw->layerModes.find(channel.property);
        if (modes != raw->layerModes.end() && index < modes->second.size()) {
          const int32_t mode = modes->second[index];
          return mode >= 0 && mode <= 3 ? mode : static_cast<int32_t>(BlendMode::kTranslucent);
        }
      }
      // Assimp passes the FBX layered texture's blend mode through as the operation, once
      // per channel: it is the FBX mode itself.
      if (!has && from.Get(AI_MATKEY_TEXOP(type, 0), op) != AI_SUCCESS) return static_cast<int32_t>(BlendMode::kTranslucent);
      return op >= 0 && op <= 3 ? op : static_cast<int32_t>(BlendMode::kTranslucent);
    }
    if (has && op == aiTextureOp_Add) return static_cast<int32_t>(BlendMode::kAdditive);
    if (has && op == aiTextureOp_Multiply) return static_cast<int32_t>(BlendMode::kModulate);
    return static_cast<int32_t>(BlendMode::kTranslucent);
  }

  void AddTextures(const aiMaterial& from, const FbxObject* raw, SurfaceMaterial& material) {
    std::map<std::string, Texture*> byFile;
    for (const ChannelOf& channel : kChannels) {
      const unsigned count = from.GetTextureCount(channel.type);
      std::vector<std::pair<Texture*, int32_t>> textures;
      for (unsigned i = 0; i < count; ++i) {
        aiString path;
        aiTextureMapping mapping = aiTextureMapping_UV;
        if (from.GetTexture(channel.type, i, &path, &mapping) != AI_SUCCESS) continue;
        const std::string file = path.C_Str();
        Texture*& texture = byFile[file];
        if (!texture) texture = MakeTexture(from, channel.type, i, file, mapping, material.GetName(), channel.property);
        textures.emplace_back(texture, BlendModeOf(from, raw, channel, i));
      }
      if (textures.size() == 1) {
        material.ConnectTexture(channel.property, textures[0].first);
      } else if (textures.size() > 1) {
        auto* layered = scene_.Create<LayeredTexture>(material.GetName() + " " + channel.property);
        for (const auto& [texture, mode] : textures) layered->AddInput(texture, mode);
        material.ConnectTexture(channel.property, layered);
      }
    }
  }

  Texture* MakeTexture(const aiMaterial& from, aiTextureType type, unsigned index, const std::string& file,
                       aiTextureMapping mapping, const std::string& materialName, const char* property) {
    std::string name = BaseName(file);
    if (!file.empty() && file[0] == '*') {
      // An embedded image: its own file name, when the file kept one.
      if (const aiTexture* embedded = ai_.GetEmbeddedTexture(file.c_str()); embedded && embedded->mFilename.length > 0) {
        name = BaseName(embedded->mFilename.C_Str());
      }
    }
    if (name.empty()) name = materialName + " " + property;
    Texture* texture = scene_.Create<Texture>(name);
    texture->SetFileName(ResolveTextureFile(file, sceneFolder_));
    switch (mapping) {
      case aiTextureMapping_SPHERE: texture->SetMappingType(TextureMapping::kSpherical); break;
      case aiTextureMapping_CYLINDER: texture->SetMappingType(TextureMapping::kCylindrical); break;
      case aiTextureMapping_BOX: texture->SetMappingType(TextureMapping::kBox); break;
      case aiTextureMapping_PLANE: texture->SetMappingType(TextureMapping::kPlanar); break;
      default: texture->SetMappingType(TextureMapping::kUV); break;
    }
    aiUVTransform uv;
    if (from.Get(AI_MATKEY_UVTRANSFORM(type, index), uv) == AI_SUCCESS) {
      texture->SetProperty("Translation", Double3{uv.mTranslation.x, uv.mTranslation.y, 0});
      texture->SetProperty("Scaling", Double3{uv.mScaling.x, uv.mScaling.y, 1});
      texture->SetProperty("Rotation", Double3{0, 0, uv.mRotation * kDegreesPerRadian});
    }
    return texture;
  }

  static void SetIfPresent(Object& object, const PropertyMap& raw, const char* stored, const char* property) {
    const auto it = raw.find(stored);
    if (it != raw.end() && !it->second.empty()) object.SetProperty(property, it->second[0]);
  }

  void AddCamera(const aiCamera& from) {
    const std::string name = from.mName.C_Str();
    const FbxObject* raw = fbx_ ? fbx_->Attribute(name) : nullptr;
    const Camera3ds* stored = facts3ds_ ? Facts3ds::Find(facts3ds_->cameras, name) : nullptr;
    Node* node = AttributeNode(name);
    auto* camera = scene_.Create<Camera>(raw && !raw->name.empty() ? raw->name : name);
    node->SetNodeAttribute(camera);
    const double focus = camera->GetDouble("FocusDistance");

    if (format_ == Format::k3ds) {
      // 3DS keeps the camera in world coordinates with its target, a bank angle and the lens
      // in millimetres; Assimp takes the lens for an angle and, once the camera has a node,
      // drops the target. The frame is 36 mm wide.
      Double3 position = ToDouble3(from.mPosition), direction = ToDouble3(from.mLookAt), up{0, 0, 1};
      double lens = from.mHorizontalFOV * kDegreesPerRadian, bank = 0;
      if (stored) {
        position = stored->position;
        direction = Sub(stored->target, stored->position);
        lens = stored->lens;
        bank = stored->bank;
      }
      const Double3 d = Normalized(direction);
      Double3 upright = Normalized(Sub(up, Scale(d, Dot(up, d))));
      if (Dot(upright, upright) == 0) upright = {0, 1, 0};
      // The bank turns the up vector about the view direction (right-handed).
      const double b = bank / kDegreesPerRadian;
      up = Add(Scale(upright, std::cos(b)), Scale(Cross(d, upright), std::sin(b)));
      camera->SetProperty("Position", position);
      camera->SetProperty("InterestPosition", stored && Dot(direction, direction) > 0 ? stored->target
                                                                                     : Add(position, Scale(d, focus)));
      camera->SetProperty("UpVector", up);
      if (lens > 0) camera->SetProperty("FieldOfView", 2.0 * std::atan(18.0 / lens) * kDegreesPerRadian);
      const auto ranges = stored ? stored->ranges : std::nullopt;
      camera->SetProperty("NearPlane", ranges ? (*ranges)[0] : double{from.mClipPlaneNear});
      camera->SetProperty("FarPlane", ranges ? (*ranges)[1] : double{from.mClipPlaneFar});
      return;
    }

    const Matrix global = GlobalTransform(*node);
    const Double3 position = global.TransformPoint(ToDouble3(from.mPosition));
    const Double3 direction = Normalized(global.TransformVector(ToDouble3(from.mLookAt)));
    camera->SetProperty("Position", position);
    camera->SetProperty("InterestPosition", Add(position, Scale(direction, focus)));
    camera->SetProperty("UpVector", Normalized(global.TransformVector(ToDouble3(from.mUp))));
    // FBX and COLLADA give the full horizontal angle, not the half that Assimp documents.
    const double fov = from.mHorizontalFOV * kDegreesPerRadian;
    camera->SetProperty("FieldOfView", format_ == Format::kFbx || format_ == Format::kDae ? fov : 2 * fov);
    camera->SetProperty("NearPlane", double{from.mClipPlaneNear});
    camera->SetProperty("FarPlane", double{from.mClipPlaneFar});
    camera->SetProperty("CameraProjectionType", int32_t{from.mOrthographicWidth > 0 ? 1 : 0});
    if (raw) {
      SetIfPresent(*camera, raw->properties, "FieldOfView", "FieldOfView");
      SetIfPresent(*camera, raw->properties, "NearPlane", "NearPlane");
      SetIfPresent(*camera, raw->properties, "FarPlane", "FarPlane");
      const auto projection = raw->properties.find("CameraProjectionType");
      if (projection != raw->properties.end() && !projection->second.empty()) {
        camera->SetProperty("CameraProjectionType", static_cast<int32_t>(projection->second[0]));
      }
    }
  }

  void AddLight(const aiLight& from) {
    const std::string name = from.mName.C_Str();
    const FbxObject* raw = fbx_ ? fbx_->Attribute(name) : nullptr;
    const Light3ds* stored = facts3ds_ ? Facts3ds::Find(facts3ds_->lights, name) : nullptr;
    Node* node = AttributeNode(name);
    auto* light = scene_.Create<Light>(raw && !raw->name.empty() ? raw->name : name);
    node->SetNodeAttribute(light);

    int32_t type = 0;
    switch (from.mType) {
      case aiLightSource_DIRECTIONAL: type = 1; break;
      case aiLightSource_SPOT: type = 2; break;
      case aiLightSource_AREA: type = 3; break;
      default: type = 0; break;
    }
    light->SetProperty("LightType", type);
    light->SetProperty("Color", ToDouble3(from.mType == aiLightSource_AMBIENT ? from.mColorAmbient : from.mColorDiffuse));
    const double inner = from.mAngleInnerCone * kDegreesPerRadian;
    const double outer = from.mAngleOuterCone * kDegreesPerRadian;
    if (from.mType == aiLightSource_SPOT) {
      switch (format_) {
        case Format::kDae:
          // COLLADA's falloff_angle (the full cone) lands in the inner angle; the outer one
          // is made up from the falloff exponent.
          light->SetProperty("Cone angle", inner);
          break;
        case Format::k3ds:
          // Assimp adds the falloff to the hotspot, taking it for an offset.
          light->SetProperty("Cone angle", outer - inner);
          light->SetProperty("HotSpot", inner);
          break;
        default:
          light->SetProperty("Cone angle", outer);
          light->SetProperty("HotSpot", inner);
          break;
      }
    }
    if (raw) {
      // Assimp multiplies the colour by the intensity; the file keeps them apart.
      const PropertyMap& p = raw->properties;
      if (const auto it = p.find("LightType"); it != p.end() && !it->second.empty()) {
        const auto stored_type = static_cast<int32_t>(it->second[0]);
        light->SetProperty("LightType", stored_type >= 0 && stored_type <= 3 ? stored_type : 0);
      }
      if (const auto it = p.find("Color"); it != p.end() && it->second.size() >= 3) {
        light->SetProperty("Color", Double3{it->second[0], it->second[1], it->second[2]});
      }
      SetIfPresent(*light, p, "Intensity", "Intensity");
      SetIfPresent(*light, p, "Cone angle", "Cone angle");
      SetIfPresent(*light, p, "OuterAngle", "Cone angle");
      SetIfPresent(*light, p, "HotSpot", "HotSpot");
      SetIfPresent(*light, p, "InnerAngle", "HotSpot");
    } else if (stored) {
      // Assimp multiplies the 3DS colour by the multiplier and adds the falloff to the hotspot.
      if (stored->color) light->SetProperty("Color", *stored->color);
      if (stored->multiplier) light->SetProperty("Intensity", *stored->multiplier * 100.0);
      light->SetProperty("LightType", int32_t{stored->spot ? 2 : 0});
      if (stored->spot) {
        light->SetProperty("Cone angle", stored->falloff);
        light->SetProperty("HotSpot", stored->hotspot);
      }
    }
  }

  const aiScene& ai_;
  Scene& scene_;
  Format format_;
  const FbxFacts* fbx_;
  const Facts3ds* facts3ds_;
  std::filesystem::path sceneFolder_;
  std::vector<SurfaceMaterial*> materials_;
  std::unordered_map<const aiNode*, Node*> nodes_;
  std::vector<Node*> topLevel_;
};

// ---- The reader.

class AssimpReader final : public Reader {
 public:
  AssimpReader(std::string description, std::vector<std::string> extensions, bool fbx)
      : description_(std::move(description)), extensions_(std::move(extensions)), fbx_(fbx) {}
  std::vector<std::string> Extensions() const override { return extensions_; }
  std::string Description() const override { return description_; }
  bool IsFbx(const std::string&) const override { return fbx_; }

  bool Read(const std::string& path, Scene& scene, const IOSettings&, ImportError& error, std::string& reason) override {
    try {
      return ReadScene(path, scene, error, reason);
    } catch (const std::bad_alloc&) {
      error = ImportError::kOutOfMemory;
      reason = "\"" + path + "\" could not be read: out of memory";
    } catch (const std::exception& e) {
      error = ImportError::kFileCorrupted;
      reason = "\"" + path + "\" could not be read: " + e.what();
    } catch (...) {
      error = ImportError::kFileCorrupted;
      reason = "\"" + path + "\" could not be read";
    }
    return false;
  }

 private:
  static bool Fail(ImportError code, std::string text, ImportError& error, std::string& reason) {
    error = code;
    reason = std::move(text);
    return false;
  }

  bool ReadScene(const std::string& path, Scene& scene, ImportError& error, std::string& reason) {
    const Format format = fbx_ ? Format::kFbx : FormatOf(path);
    const std::string quoted = "\"" + path + "\"";
    std::string data;
    FbxFacts fbxFacts;
    Facts3ds facts3ds;
    if (format == Format::kFbx || format == Format::k3ds || format == Format::kDae) {
      if (!ReadBytes(path, data)) return Fail(ImportError::kFileNotFound, "cannot open " + quoted, error, reason);
    } else if (!ReadBytes(path, data, 64 * 1024)) {
      return Fail(ImportError::kFileNotFound, "cannot open " + quoted, error, reason);
    }

    if (format == Format::kFbx) {
      const int64_t version = SniffFbxVersion(std::string_view(data).substr(0, 64 * 1024));
      if (version > 0 && version < 7100) {
        return Fail(ImportError::kUnsupportedVersion,
                    "FBX version " + std::to_string(version) +
                        " is older than 7.1 and cannot be read; save the file again in FBX 2011 or later",
                    error, reason);
      }
      ScanFbx(data, fbxFacts);
      if (fbxFacts.encryption != 0) {
        return Fail(ImportError::kPasswordError,
                    quoted + " is an encrypted (password protected) FBX file, which cannot be read here; "
                             "save it again without a password",
                    error, reason);
      }
      // Refused here rather than by Assimp, whose FBX reader leaks what it built when the
      // file ends early or lacks one of these sections.
      if (fbxFacts.cutShort) {
        return Fail(ImportError::kFileCorrupted,
                    quoted + " is damaged: the FBX file ends in the middle of a record (it may have been cut short)",
                    error, reason);
      }
      if (data.substr(0, kBinaryMagic.size()) != kBinaryMagic) {
        if (const size_t bad = FirstBadEmbeddedContent(data); bad != std::string::npos) {
          return Fail(ImportError::kFileCorrupted,
                      quoted + " is damaged: the embedded media at byte " + std::to_string(bad) +
                          " is not base64 text",
                      error, reason);
        }
      }
      if (fbxFacts.badArray) {
        return Fail(ImportError::kFileCorrupted,
                    quoted + " is damaged: an array in the FBX file declares more values than it holds", error, reason);
      }
      if (!fbxFacts.unsupportedMaterialMapping.empty()) {
        return Fail(ImportError::kUnsupportedFormat,
                    quoted + " assigns materials \"" + fbxFacts.unsupportedMaterialMapping +
                        "\", which cannot be read here; only materials by polygon or one for the whole mesh can",
                    error, reason);
      }
      if (fbxFacts.nestedLayeredTextures) {
        return Fail(ImportError::kUnsupportedFormat,
                    quoted + " stacks a layered texture inside another, which cannot be read here", error, reason);
      }
      if (fbxFacts.complete && (!fbxFacts.hasObjects || !fbxFacts.hasConnections)) {
        return Fail(ImportError::kFileCorrupted,
                    quoted + " is damaged or no FBX file: it lacks the " +
                        (fbxFacts.hasObjects ? "Connections" : "Objects") + " section every FBX file has",
                    error, reason);
      }
    } else if (format == Format::k3ds) {
      Scan3ds(data).Run(facts3ds);
    } else if (format == Format::kDae) {
      if (const size_t bad = FirstBadIndexList(data); bad != std::string::npos) {
        return Fail(ImportError::kFileCorrupted,
                    quoted + " is damaged: a list of polygon indices (<p>) at byte " + std::to_string(bad) +
                        " holds something other than whole numbers",
                    error, reason);
      }
      if (const size_t bad = FirstBadCount(data); bad != std::string::npos) {
        return Fail(ImportError::kFileCorrupted,
                    quoted + " is damaged: at byte " + std::to_string(bad) +
                        " a count is missing or not a number",
                    error, reason);
      }
    } else if (format == Format::kObj || format == Format::kDxf) {
      // Text formats: a NUL byte outside UTF-16 text means the file is something else.
      const bool utf16 = data.size() >= 2 && ((data[0] == '\xFF' && data[1] == '\xFE') || (data[0] == '\xFE' && data[1] == '\xFF'));
      if (!utf16 && data.find('\0') != std::string::npos) {
        return Fail(ImportError::kFileCorrupted,
                    quoted + " is not " + FormatName(format) + " file: it holds binary data where text is expected",
                    error, reason);
      }
      if (format == Format::kDxf && data.rfind("AutoCAD Binary DXF", 0) != 0) {
        std::string tail;
        ReadBytes(path, tail, 64, true);
        const size_t end = tail.find_last_not_of(" \t\r\n");
        if (end == std::string::npos || end < 2 || tail.compare(end - 2, 3, "EOF") != 0) {
          return Fail(ImportError::kFileCorrupted,
                      quoted + " is damaged: the DXF file ends before its EOF marker (it may have been cut short)",
                      error, reason);
        }
      }
    }
    data.clear();
    data.shrink_to_fit();

    Assimp::Importer importer;
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_ANIMATIONS, false);
    // Nothing here uses skin weights, and Assimp's weight conversion asserts on damaged ones.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_WEIGHTS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, true);
    // COLLADA nodes by the names the user gave them, not by their ids.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_USE_COLLADA_NAMES, true);
    // No post-processing: polygons stay as the file has them (triangulating is the
    // geometry converter's job), and validation would refuse files without faces.
    const aiScene* ai = importer.ReadFile(path, 0);
    if (!ai || !ai->mRootNode) {
      const std::string why = importer.GetErrorString();
      return Fail(ImportError::kFileCorrupted,
                  quoted + " could not be read as " + FormatName(format) + " file; it is damaged or in another format" +
                      (why.empty() ? std::string() : " (" + why + ")"),
                  error, reason);
    }
    SceneBuilder(*ai, scene, format, format == Format::kFbx ? &fbxFacts : nullptr,
                 format == Format::k3ds ? &facts3ds : nullptr, SceneFolder(path))
        .Build();
    error = ImportError::kSuccess;
    reason.clear();
    return true;
  }

  std::string description_;
  std::vector<std::string> extensions_;
  bool fbx_;
};

}  // namespace

std::unique_ptr<Reader> MakeAssimpReader(std::string description, std::vector<std::string> extensions, bool fbx) {
  return std::make_unique<AssimpReader>(std::move(description), std::move(extensions), fbx);
}

}  // namespace fbx
