/*
 * Turns the bytes of a serialized host object into a NodeDesc tree, and that tree into live nodes.
 * Parse checks the size and the 16-byte header, then splits the body into lines. It tokenizes each
 * line with Tokenize and reads its statement through a Cursor, keeping a chain of pointers to the
 * open nodes so that attr and end act on the innermost one. Every format error throws Damaged from
 * Fail, which ParseHostObject turns into kDamagedHostObject with the line and reason. Build then
 * walks the finished tree depth first, declaring attributes and appending children, and only
 * afterwards points camera attributes at the children they name.
 */
#include "modelora/object_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string_view>

#include "platform/base/utf.h"
#include "platform/win/codepage.h"

namespace modelora {
namespace {

constexpr size_t kHeaderBytes = 16;
constexpr std::string_view kFormatWord = "host-object";
constexpr int32_t kFormatVersion = 1;

struct Damaged {
  size_t line;
  std::string reason;
};

// Every parse failure goes through here.
[[noreturn]] void Fail(size_t line, std::string reason) { throw Damaged{line, std::move(reason)}; }

// Only the field matching kind is filled; word views the body being parsed, so a token must not
// outlive those bytes.
struct Token {
  enum Kind { Word, Text, Guid } kind;
  std::string_view word;  // Word
  std::u16string text;    // Text
  GUID guid{};            // Guid
};

// Quotes a word for a failure reason, cutting it to its first 40 bytes: a 50-byte word shows as
// those 40 followed by ...'. Word tokens hold only printable ASCII, so the cut never splits a
// character.
std::string Shown(std::string_view word) {
  std::string shown(word.substr(0, 40));
  return "'" + shown + (word.size() > 40 ? "...'" : "'");
}

// The tokens of one line, comments dropped.
std::vector<Token> Tokenize(std::string_view line, size_t number) {
  std::vector<Token> tokens;
  size_t i = 0;
  // Each token is chosen by its first character: blanks are skipped, # ends the line, a quote
  // starts a text, a brace a GUID, anything else a word.
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Token t{Token::Text, {}, {}, {}};
      ++i;
      for (;;) {
        // A text must close on its own line, since the line ends at its newline.
        if (i >= line.size()) Fail(number, "unterminated text");
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte == '"') {
          ++i;
          break;
        }
        // Tab counts as a control character here, so it cannot appear inside a text even though it
        // separates tokens.
        if (byte < 0x20 || byte == 0x7F) Fail(number, "control character in a text");
        char32_t code = byte;
        if (byte == '\\') {
          if (i + 1 >= line.size() || (line[i + 1] != '"' && line[i + 1] != '\\'))
            Fail(number, "unknown escape in a text");
          code = static_cast<unsigned char>(line[i + 1]);
          i += 2;
        } else {
          const kola::utf::Utf8Step step = kola::utf::DecodeUtf8(line, i);
          if (!step.ok) Fail(number, "text that is not UTF-8");
          code = step.c;
          i += step.used;
        }
        kola::utf::AppendUtf16(t.text, code);
        // The limit counts UTF-16 units and is checked after each character, so a character
        // outside the BMP counts as two, and the text fails as soon as it passes
        // kMaxHostObjectText.
        if (t.text.size() > kMaxHostObjectText) Fail(number, "text longer than " + std::to_string(kMaxHostObjectText));
      }
      tokens.push_back(std::move(t));
    } else if (c == '{') {
      // The GUID token runs to the first closing brace; ParseGuid gets that text with both braces,
      // and whatever it rejects fails the line.
      const size_t close = line.find('}', i);
      if (close == std::string_view::npos) Fail(number, "unterminated GUID");
      Token t{Token::Guid, {}, {}, {}};
      if (!kola::detail::ParseGuid(line.substr(i, close + 1 - i), t.guid)) Fail(number, "malformed GUID");
      tokens.push_back(std::move(t));
      i = close + 1;
    } else {
      const size_t start = i;
      while (i < line.size()) {
        const auto b = static_cast<unsigned char>(line[i]);
        if (b == ' ' || b == '\t' || b == '#') break;
        // A quote or brace touching a word with no blank between fails here rather than starting a
        // new token.
        if (b <= 0x20 || b >= 0x7F || b == '"' || b == '{' || b == '}') Fail(number, "unexpected character");
        ++i;
      }
      tokens.push_back(Token{Token::Word, line.substr(start, i - start), {}, {}});
    }
  }
  return tokens;
}

// Reads the tokens of one statement in order.
class Cursor {
 public:
  // Keeps a reference to the token vector, which must outlive the cursor; the line number only
  // feeds failure reasons.
  Cursor(const std::vector<Token>& tokens, size_t line) : tokens_(tokens), line_(line) {}

  bool AtEnd() const { return at_ == tokens_.size(); }
  size_t Line() const { return line_; }

  std::string_view Word(const char* what) {
    const Token& t = Next(what);
    if (t.kind != Token::Word) Fail(line_, std::string("expected ") + what);
    return t.word;
  }
  const std::u16string& Text(const char* what) {
    const Token& t = Next(what);
    if (t.kind != Token::Text) Fail(line_, std::string("expected ") + what + " in quotes");
    return t.text;
  }
  GUID Guid() {
    const Token& t = Next("a GUID");
    if (t.kind != Token::Guid) Fail(line_, "expected a GUID in braces");
    return t.guid;
  }
  bool NextIsText() const { return !AtEnd() && tokens_[at_].kind == Token::Text; }
  bool NextIsWord(std::string_view w) const {
    return !AtEnd() && tokens_[at_].kind == Token::Word && tokens_[at_].word == w;
  }

  // from_chars must consume the whole word and give a finite value, so 1.5x, inf and nan all fail.
  // For r4 the value is also bounded by the float maximum, so 1e39 fails as r4 but is accepted as
  // r8.
  double Number(bool single) {
    const std::string_view w = Word("a number");
    double value = 0;
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), value);
    if (ec != std::errc() || end != w.data() + w.size() || !std::isfinite(value))
      Fail(line_, "not a finite number: " + Shown(w));
    if (single && std::abs(value) > double{std::numeric_limits<float>::max()})
      Fail(line_, "number out of r4 range: " + Shown(w));
    return value;
  }
  // A word beyond 32 bits, such as 2147483648, fails through from_chars' error code, as does a
  // leading +, which from_chars does not accept.
  int32_t Integer() {
    const std::string_view w = Word("an integer");
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), value);
    if (ec != std::errc() || end != w.data() + w.size()) Fail(line_, "not a 32-bit integer: " + Shown(w));
    return value;
  }
  void ExpectEnd() {
    if (!AtEnd()) Fail(line_, "unexpected text at the end of the line");
  }

 private:
  const Token& Next(const char* what) {
    if (AtEnd()) Fail(line_, std::string("missing ") + what);
    return tokens_[at_++];
  }
  const std::vector<Token>& tokens_;
  size_t line_;
  size_t at_ = 0;
};

std::optional<NodeKind> KindFromWord(std::string_view w) {
  if (w == "group") return NodeKind::Group;
  if (w == "camera") return NodeKind::Camera;
  if (w == "light") return NodeKind::Light;
  if (w == "camera-part") return NodeKind::CameraPart;
  if (w == "transform") return NodeKind::Transform;
  if (w == "shape") return NodeKind::Shape;
  if (w == "material-holder") return NodeKind::MaterialHolder;
  return std::nullopt;
}

// Only these three kinds may hold children; Parse fails a node opened inside any other kind.
bool IsContainerKind(NodeKind kind) {
  return kind == NodeKind::Group || kind == NodeKind::Camera || kind == NodeKind::Light;
}

// Tries the kinds by number from 0 through Camera, comparing each one's KindInfo keyword with the
// word.
std::optional<ValueKind> ValueKindFromWord(std::string_view w) {
  for (size_t k = 0; k <= static_cast<size_t>(ValueKind::Camera); ++k) {
    const auto kind = static_cast<ValueKind>(k);
    if (KindInfo(kind).keyword == w) return kind;
  }
  return std::nullopt;
}

// Reads in fixed order: type, name, GUID, the value whose shape the type decides, then an optional
// quoted description; nothing may follow.
AttributeDesc ParseAttribute(Cursor& in) {
  AttributeDesc a;
  const std::string_view type = in.Word("a type");
  const auto kind = ValueKindFromWord(type);
  if (!kind) Fail(in.Line(), "unknown type " + Shown(type));
  a.decl.kind = *kind;
  a.decl.name = in.Text("a name");
  a.decl.id = in.Guid();
  switch (*kind) {
    case ValueKind::R4:
      a.number = in.Number(true);
      break;
    case ValueKind::R8:
      a.number = in.Number(false);
      break;
    case ValueKind::I4:
      a.integer = in.Integer();
      break;
    case ValueKind::Bool: {
      const std::string_view w = in.Word("true or false");
      if (w != "true" && w != "false") Fail(in.Line(), "expected true or false, not " + Shown(w));
      a.flag = w == "true";
      break;
    }
    case ValueKind::Bstr:
      a.text = in.Text("a text");
      break;
    case ValueKind::Matrix:
      // The keyword is consumed and the matrix keeps its default, IdentityElements().
      if (in.NextIsWord("identity")) {
        in.Word("identity");
      } else {
        for (float& v : a.matrix) v = static_cast<float>(in.Number(true));
      }
      break;
    case ValueKind::Vector:
      for (float& v : a.vector) v = static_cast<float>(in.Number(true));
      break;
    case ValueKind::Mesh:
    case ValueKind::Image:
      // Word already fails when the next token is not a word; this rejects any other word.
      if (in.Word("none") != "none") Fail(in.Line(), "an object attribute starts with none");
      break;
    case ValueKind::Camera:
      // The name is only recorded here; whether it names a camera-part child is checked when the
      // node ends.
      if (in.Word("child") != "child") Fail(in.Line(), "a camera attribute names a child: child \"NAME\"");
      a.text = in.Text("the child's name");
      break;
  }
  if (in.NextIsText()) a.decl.description = in.Text("a description");
  in.ExpectEnd();
  return a;
}

}  // namespace

// Writes the GUID field by field in little-endian order whatever the machine, so the bytes
// compared in Parse are the same everywhere.
std::array<std::byte, 16> HostObjectHeader() {
  const GUID& g = GUID_SerializedObjectHeader;
  std::array<std::byte, 16> b{};
  for (size_t i = 0; i < 4; ++i) b[i] = static_cast<std::byte>((g.Data1 >> (8 * i)) & 0xFF);
  for (size_t i = 0; i < 2; ++i) b[4 + i] = static_cast<std::byte>((g.Data2 >> (8 * i)) & 0xFF);
  for (size_t i = 0; i < 2; ++i) b[6 + i] = static_cast<std::byte>((g.Data3 >> (8 * i)) & 0xFF);
  for (size_t i = 0; i < 8; ++i) b[8 + i] = static_cast<std::byte>(g.Data4[i]);
  return b;
}

namespace {

// Converts node and child names for failure reasons through the ANSI code page.
std::string Narrow(std::u16string_view text) { return kola::WideToAnsi(text); }

// At a node's end: its children are known, so what its camera attributes name can be checked.
void CheckCameraReferences(const NodeDesc& node, size_t line) {
  // A match by name counts only when that child is a camera-part; sibling names are unique, so at
  // most one child can match.
  for (const AttributeDesc& a : node.attributes) {
    if (a.decl.kind != ValueKind::Camera) continue;
    bool found = false;
    for (const NodeDesc& child : node.children) {
      if (child.name == a.text) found = child.kind == NodeKind::CameraPart;
    }
    if (!found) Fail(line, "camera attribute names no camera-part child \"" + Narrow(a.text) + "\"");
  }
}

NodeDesc Parse(std::span<const std::byte> bytes) {
  // Both size checks come before the memcmp, so the header compare never reads past the given
  // bytes.
  if (bytes.size() < kHeaderBytes) Fail(0, "shorter than the 16-byte header");
  if (bytes.size() > kMaxHostObjectBytes) Fail(0, "larger than " + std::to_string(kMaxHostObjectBytes) + " bytes");
  const auto header = HostObjectHeader();
  if (std::memcmp(bytes.data(), header.data(), kHeaderBytes) != 0) Fail(0, "not a serialized host object (header)");
  const std::string_view body(reinterpret_cast<const char*>(bytes.data() + kHeaderBytes), bytes.size() - kHeaderBytes);

  std::optional<NodeDesc> root;
  std::vector<NodeDesc*> open;  // the chain of open nodes, root first
  bool versioned = false;
  size_t nodes = 0;
  size_t number = 0;
  // Lines are numbered from 1 after the header; a last line without a newline still counts, and
  // pos then steps past the end so the loop stops.
  for (size_t pos = 0; pos < body.size();) {
    size_t newline = body.find('\n', pos);
    if (newline == std::string_view::npos) newline = body.size();
    std::string_view line = body.substr(pos, newline - pos);
    pos = newline + 1;
    ++number;
    // Drops the \r of a \r\n ending so it is not seen as an unexpected character.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<Token> tokens = Tokenize(line, number);
    if (tokens.empty()) continue;
    Cursor in(tokens, number);
    const std::string_view statement = in.Word("a statement");

    // Until the version line is read, any other first statement fails, blank and comment-only
    // lines aside.
    if (!versioned) {
      if (statement != kFormatWord) Fail(number, "expected 'host-object 1' first");
      if (in.Integer() != kFormatVersion) Fail(number, "unknown format version");
      in.ExpectEnd();
      versioned = true;
    } else if (root && open.empty()) {
      Fail(number, "text after the object's end");
    } else if (statement == "node") {
      const std::string_view word = in.Word("a node kind");
      const auto kind = KindFromWord(word);
      if (!kind) Fail(number, "unknown node kind " + Shown(word));
      NodeDesc node;
      node.kind = *kind;
      node.name = in.Text("a name");
      in.ExpectEnd();
      // Every node counts toward the limit, the root included, before its depth or name is
      // checked.
      if (++nodes > kMaxHostObjectNodes) Fail(number, "more than " + std::to_string(kMaxHostObjectNodes) + " nodes");
      if (open.empty()) {
        root.emplace(std::move(node));
        open.push_back(&*root);
      } else {
        NodeDesc& parent = *open.back();
        if (!IsContainerKind(parent.kind)) Fail(number, "a node inside a node that holds none");
        // open.size() counts the open chain with the root; when kMaxHostObjectDepth nodes are
        // already open, one more fails, so at most kMaxHostObjectDepth levels exist.
        if (open.size() >= kMaxHostObjectDepth)
          Fail(number, "nodes nested deeper than " + std::to_string(kMaxHostObjectDepth));
        for (const NodeDesc& sibling : parent.children) {
          if (sibling.name == node.name) Fail(number, "two children named \"" + Narrow(node.name) + "\"");
        }
        // Only the parent's own children move when this grows; none of them is open.
        parent.children.push_back(std::move(node));
        open.push_back(&parent.children.back());
      }
    } else if (statement == "attr") {
      if (open.empty()) Fail(number, "an attribute outside a node");
      NodeDesc& node = *open.back();
      // The count is checked before the line is parsed, so the attribute past the limit fails even
      // if its own text is malformed.
      if (node.attributes.size() >= kMaxNodeAttributes)
        Fail(number, "more than " + std::to_string(kMaxNodeAttributes) + " attributes on a node");
      AttributeDesc a = ParseAttribute(in);
      for (const AttributeDesc& other : node.attributes) {
        if (other.decl.id == a.decl.id) Fail(number, "two attributes with one GUID");
      }
      node.attributes.push_back(std::move(a));
    } else if (statement == "end") {
      in.ExpectEnd();
      if (open.empty()) Fail(number, "end without a node");
      // Camera names are checked before the node is popped, while its children are complete.
      CheckCameraReferences(*open.back(), number);
      open.pop_back();
    } else {
      Fail(number, "unknown statement " + Shown(statement));
    }
  }
  // A body of only blank or comment lines never passed the version statement.
  if (!versioned) Fail(0, "no text after the header");
  if (!root) Fail(number, "no node");
  if (!open.empty()) Fail(number, "node \"" + Narrow(open.back()->name) + "\" has no end");
  return std::move(*root);
}

// Only scalar and text kinds give a variant; matrix, vector and object kinds give an empty one,
// which Build never stores.
kola::ComVariant DefaultValue(const AttributeDesc& a) {
  switch (a.decl.kind) {
    case ValueKind::R4:
      // Number(true) already bounded the value to float range, so the narrowing stays finite.
      return kola::ComVariant(static_cast<float>(a.number));
    case ValueKind::R8:
      return kola::ComVariant(a.number);
    case ValueKind::I4:
      return kola::ComVariant(a.integer);
    case ValueKind::Bool:
      return kola::ComVariant(a.flag);
    case ValueKind::Bstr:
      return kola::ComVariant(std::u16string_view(a.text));
    default:
      return {};
  }
}

// Any failure returns at once; the partly made node goes with its ComPtr and out is left
// untouched.
HRESULT Build(const NodeDesc& desc, kola::ComPtr<Node>& out) {
  auto node = Node::MakeReady(desc.kind, desc.name);
  if (!node) return E_OUTOFMEMORY;
  for (const AttributeDesc& a : desc.attributes) {
    Attribute* attribute = node->Declare(a.decl);
    // A declaration the node refuses is reported as E_INVALIDARG.
    if (!attribute) return E_INVALIDARG;
    switch (a.decl.kind) {
      case ValueKind::Matrix:
        attribute->matrix = a.matrix;
        break;
      case ValueKind::Vector:
        attribute->vector = a.vector;
        break;
      case ValueKind::Mesh:
      case ValueKind::Image:
      case ValueKind::Camera:
        break;  // no object yet; camera parts once the children are made
      default:
        attribute->value = DefaultValue(a);
        // A VT_ERROR value after assignment is taken as an allocation failure.
        if (attribute->value.Type() == VT_ERROR) return E_OUTOFMEMORY;
    }
  }
  for (const NodeDesc& childDesc : desc.children) {
    kola::ComPtr<Node> child;
    HRESULT hr = Build(childDesc, child);
    if (SUCCEEDED(hr)) hr = node->AppendChild(*child.Get());
    if (FAILED(hr)) return hr;
  }
  // Runs after the children exist; for a tree from ParseHostObject each camera name was proved to
  // name a camera-part child, and the stored value is that child's IUnknown reached through
  // IZsNode.
  for (const AttributeDesc& a : desc.attributes) {
    if (a.decl.kind != ValueKind::Camera) continue;
    for (const auto& child : node->Children()) {
      if (child->Name() == a.text)
        node->FindOwn(a.decl.id)->value = kola::ComVariant(static_cast<IUnknown*>(static_cast<IZsNode*>(child.Get())));
    }
  }
  out = std::move(node);
  return S_OK;
}

}  // namespace

// Parse finishes a whole tree before *out is assigned, so on failure out keeps its old contents;
// the reason is handed over by swap, with no copy that could throw.
HRESULT ParseHostObject(std::span<const std::byte> bytes, NodeDesc* out, HostObjectFailure* failure) {
  if (!out) return E_POINTER;
  try {
    *out = Parse(bytes);
    return S_OK;
  } catch (Damaged& damaged) {
    if (failure) {
      failure->line = damaged.line;
      failure->reason.swap(damaged.reason);
    }
    return kDamagedHostObject;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// out is replaced only on success, so a failed build leaves any earlier node in it.
HRESULT BuildHostObject(const NodeDesc& desc, kola::ComPtr<Node>& out) {
  try {
    kola::ComPtr<Node> made;
    const HRESULT hr = Build(desc, made);
    if (SUCCEEDED(hr)) out = std::move(made);
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace modelora
