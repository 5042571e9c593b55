/*
 * Edits an XML file in place: libxml2 checks the bytes and holds the tree, while a separate byte
 * scanner finds where each original element stands in the source. Parse pairs the scanned spans
 * with libxml2's elements by document order and qualified name, and fails if they disagree. Edits
 * change only the tree, and Impl records new elements in `created`, removed or new ones in
 * `detached`, and set attribute values in `raw`. Serialize turns removed originals into deletions
 * and new children into insertions before their parent's end tag, and copies every other byte from
 * the source.
 */
#include "platform/xml/document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/case_fold.h"
#include "platform/base/read_file.h"

namespace kola::xml {
namespace {

// Casts between the opaque Node handle and libxml2's node; U's result points into `s` and lives
// only as long as it does.
xmlNode* X(Node node) { return reinterpret_cast<xmlNode*>(node); }
Node N(xmlNode* node) { return reinterpret_cast<Node>(node); }
const xmlChar* U(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// Where an original element stands in the source bytes.
struct Span {
  size_t start = 0;        // '<' of the start tag
  size_t endTagStart = 0;  // '<' of the end tag; for an empty-element tag, its "/>"
  size_t end = 0;          // just past the element
  // When set, Serialize replaces the "/>" with ">" and a full end tag before adding children.
  bool selfClosing = false;
  std::string name;
  // Kept so that Serialize can still find an element's original children after some of them leave
  // the tree.
  const xmlNode* parent = nullptr;  // as parsed
};

bool IEquals(std::string_view a, std::string_view b) { return SameAscii(a, b); }
bool IStarts(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && IEquals(text.substr(0, prefix.size()), prefix);
}

// Skips to just past `terminator`; false when it is missing.
bool SkipPast(std::string_view s, size_t& pos, std::string_view terminator) {
  const size_t at = s.find(terminator, pos);
  if (at == std::string_view::npos) return false;
  pos = at + terminator.size();
  return true;
}

// `pos` must stand on the opening quote; it moves just past the next quote of the same kind, or
// returns false if the value is never closed.
bool SkipQuoted(std::string_view s, size_t& pos) {
  const char quote = s[pos];
  const size_t at = s.find(quote, pos + 1);
  if (at == std::string_view::npos) return false;
  pos = at + 1;
  return true;
}

// Starts just after "<!". Inside a '[' internal subset a '>' does not end the declaration, and
// quoted strings, comments and PIs are skipped whole so their brackets don't count: in `<!DOCTYPE
// a [<!ENTITY e "x">]>` the ENTITY's '>' falls inside the subset, and the scan ends at the final
// '>'.
bool SkipDoctype(std::string_view s, size_t& pos) {
  bool subset = false;
  while (pos < s.size()) {
    const char c = s[pos];
    if (c == '"' || c == '\'') {
      if (!SkipQuoted(s, pos)) return false;
    } else if (subset && s.compare(pos, 4, "<!--") == 0) {
      if (!SkipPast(s, pos, "-->")) return false;
    } else if (subset && s.compare(pos, 2, "<?") == 0) {
      if (!SkipPast(s, pos, "?>")) return false;
    } else if (c == '[') {
      subset = true, ++pos;
    } else if (c == ']') {
      subset = false, ++pos;
    } else if (c == '>' && !subset) {
      ++pos;
      return true;
    } else {
      ++pos;
    }
  }
  return false;
}

// The elements of a document that libxml2 found well-formed, in document order.
bool ScanElements(std::string_view s, std::vector<Span>& spans) {
  // Holds indices into `spans` rather than pointers, because push_back can reallocate the vector.
  std::vector<size_t> open;
  size_t pos = 0;
  while ((pos = s.find('<', pos)) != std::string_view::npos) {
    if (s.compare(pos, 4, "<!--") == 0) {
      if (!SkipPast(s, pos, "-->")) return false;
    } else if (s.compare(pos, 9, "<![CDATA[") == 0) {
      if (!SkipPast(s, pos, "]]>")) return false;
    } else if (s.compare(pos, 2, "<?") == 0) {
      if (!SkipPast(s, pos, "?>")) return false;
    } else if (s.compare(pos, 2, "<!") == 0) {
      pos += 2;
      if (!SkipDoctype(s, pos)) return false;
    } else if (s.compare(pos, 2, "</") == 0) {
      if (open.empty()) return false;
      spans[open.back()].endTagStart = pos;
      if (!SkipPast(s, pos, ">")) return false;
      spans[open.back()].end = pos;
      open.pop_back();
    } else {
      Span span;
      span.start = pos++;
      while (pos < s.size() && !std::strchr(" \t\r\n/>", s[pos])) span.name.push_back(s[pos++]);
      // Quoted attribute values are skipped so that a '>' inside one does not end the tag.
      while (pos < s.size() && s[pos] != '>') {
        if (s[pos] == '"' || s[pos] == '\'') {
          if (!SkipQuoted(s, pos)) return false;
        } else {
          ++pos;
        }
      }
      if (pos >= s.size()) return false;
      // For `<br/>` at offset 0, the '>' is at 4 and s[3] is '/', so endTagStart is 3 (the '/')
      // and end is 5.
      span.selfClosing = s[pos - 1] == '/';
      ++pos;
      if (span.selfClosing) {
        span.endTagStart = pos - 2;
        span.end = pos;
      } else {
        open.push_back(spans.size());
      }
      spans.push_back(std::move(span));
    }
  }
  // An element still open means the scan and the parse disagree.
  return open.empty();
}

std::string QualifiedName(const xmlNode* node) {
  std::string name = reinterpret_cast<const char*>(node->name);
  if (node->ns && node->ns->prefix) name = reinterpret_cast<const char*>(node->ns->prefix) + (":" + name);
  return name;
}

// Elements in document order, not inside entity references (their text is not in the file).
void CollectElements(xmlNode* first, std::vector<xmlNode*>& out) {
  for (xmlNode* node = first; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    out.push_back(node);
    CollectElements(node->children, out);
  }
}

// Decodes one scalar value at `pos` and advances only on success. It rejects overlong forms,
// surrogates, values above U+10FFFF and truncated sequences: for C3 A9, cp starts at 0x03 and
// becomes (3 << 6) | 0x29 = 0xE9, which is at least 0x80, so `pos` moves by 2.
bool DecodeUtf8(std::string_view s, size_t& pos, uint32_t& cp) {
  const auto b = static_cast<unsigned char>(s[pos]);
  const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0) return false;
  cp = extra == 0 ? b : b & (0x3Fu >> extra);
  for (int i = 1; i <= extra; ++i) {
    if (pos + static_cast<size_t>(i) >= s.size()) return false;
    const auto c = static_cast<unsigned char>(s[pos + static_cast<size_t>(i)]);
    if ((c & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  pos += static_cast<size_t>(extra) + 1;
  return true;
}

// XML 1.0 Char: other C0 controls, U+FFFE and U+FFFF are refused.
bool IsXmlChar(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         cp >= 0x10000;
}

// True only when the whole string is well-formed UTF-8 of XML characters; an empty string passes.
bool ValidText(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    uint32_t cp = 0;
    if (!DecodeUtf8(s, pos, cp) || !IsXmlChar(cp)) return false;
  }
  return true;
}

}  // namespace

struct Document::Impl {
  xmlDoc* doc = nullptr;
  std::string source;
  // False for a declared single-byte encoding; Escape then writes non-ASCII characters as
  // character references.
  bool utf8 = true;
  // Holds original elements only; new elements have no span.
  std::unordered_map<const xmlNode*, Span> spans;
  // Only these can take attributes or be appended.
  std::unordered_set<xmlNode*> created;
  std::vector<xmlNode*> detached;  // removed or created: freed with the document unless attached

  // A node with no parent was never linked into the document, so xmlFreeDoc would not reach it.
  // One with a parent is freed along with that parent or with the document.
  ~Impl() {
    for (xmlNode* node : detached) {
      if (!node->parent) xmlFreeNode(node);
    }
    if (doc) xmlFreeDoc(doc);
  }

  // Climbs to the document node; false for any node inside a removed subtree.
  bool Attached(const xmlNode* node) const {
    while (node && node->type != XML_DOCUMENT_NODE) node = node->parent;
    return node != nullptr;
  }
  bool Mine(const xmlNode* node) const { return node && node->doc == doc; }

  // Tab, newline and CR become character references so that attribute-value normalization does not
  // turn them into spaces when the file is read again. With a non-UTF-8 file, é is written as
  // "&#233;", which is valid whatever the single-byte encoding is.
  std::string Escape(std::string_view value) const {
    std::string out;
    for (size_t pos = 0; pos < value.size();) {
      uint32_t cp = 0;
      const size_t from = pos;
      if (!DecodeUtf8(value, pos, cp)) return out;  // values are checked when set
      switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default:
          if (cp < 0x80 || utf8) {
            out.append(value.substr(from, pos - from));
          } else {
            out += "&#" + std::to_string(cp) + ";";
          }
      }
    }
    return out;
  }

  // Writes new markup for a new element and its subtree, taking attribute values from `raw`; a
  // childless element comes out as "<name/>".
  std::string Write(const xmlNode* node) const {
    std::string out = "<" + QualifiedName(node);
    for (const xmlAttr* a = node->properties; a; a = a->next) {
      xmlChar* value = xmlNodeListGetString(doc, a->children, 1);
      const std::string text = value ? reinterpret_cast<const char*>(value) : "";
      xmlFree(value);
      out += " " + std::string(reinterpret_cast<const char*>(a->name)) + "=\"" + Escape(Raw(a, text)) + "\"";
    }
    if (!node->children) return out + "/>";
    out += ">";
    for (const xmlNode* child = node->children; child; child = child->next) out += Write(child);
    return out + "</" + QualifiedName(node) + ">";
  }
  // Entries are erased when SetAttribute replaces an attribute, so a reused address never carries
  // a stale value.
  std::unordered_map<const xmlAttr*, std::string> raw;  // values as set, before any escaping
  std::string Raw(const xmlAttr* a, const std::string& fallback) const {
    const auto it = raw.find(a);
    return it == raw.end() ? fallback : it->second;
  }

  // Indentation of the line on which `pos` stands, when only blanks come before it there.
  std::optional<std::string> LineIndent(size_t pos) const {
    size_t b = pos;
    while (b > 0 && (source[b - 1] == ' ' || source[b - 1] == '\t')) --b;
    if (b > 0 && source[b - 1] != '\n') return std::nullopt;
    return source.substr(b, pos - b);
  }
};

bool ReadFile(const std::string& path, std::string& bytes, std::string& error) {
  // Only a regular file, opened without blocking: a pipe in the file's place must not stop
  // the caller.
  bool openFailed = false;
  // A zero result is success; otherwise it is an errno value, and `openFailed` tells whether
  // opening or reading failed.
  const int reason = ReadWholeFile(path, bytes, true, &openFailed);
  if (reason == 0) return true;
  error = openFailed ? std::string("cannot be opened: ") + std::strerror(reason)
                     : "cannot be read: " + std::string(reason == EINVAL ? "it is no regular file" : std::strerror(reason));
  return false;
}

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::~Document() = default;

std::unique_ptr<Document> Document::Parse(std::string_view bytes, std::string& error) {
  // xmlCtxtReadMemory takes its length as an int.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    error = "the file is too large";
    return nullptr;
  }
  // A zero among the first two bytes means "<" encoded in a wider encoding, with or without a
  // byte-order mark.
  if (bytes.size() >= 2 && ((bytes[0] == '\xFE' && bytes[1] == '\xFF') || (bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                            bytes[0] == '\0' || bytes[1] == '\0')) {
    error = "the encoding is not supported (UTF-16 or UCS-4)";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  // libxml2 parses this copy, and every span offset indexes into it.
  impl->source.assign(bytes);
  xmlParserCtxt* ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    error = "out of memory";
    return nullptr;
  }
  impl->doc = xmlCtxtReadMemory(ctxt, impl->source.data(), static_cast<int>(impl->source.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // A returned document whose context has wellFormed cleared still counts as a failure.
  if (!impl->doc || !ctxt->wellFormed) {
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    error = "not well-formed XML";
    if (e && e->message) {
      std::string message = e->message;
      while (!message.empty() && message.back() == '\n') message.pop_back();
      error += " (line " + std::to_string(e->line) + ": " + message + ")";
    }
    xmlFreeParserCtxt(ctxt);
    return nullptr;
  }
  xmlFreeParserCtxt(ctxt);
  // Without a declared encoding, utf8 stays true.
  if (const xmlChar* enc = impl->doc->encoding) {
    const std::string_view name = reinterpret_cast<const char*>(enc);
    impl->utf8 = IEquals(name, "UTF-8");
    // Only encodings that keep ASCII bytes unchanged are accepted, so the scanner's byte offsets
    // and spliced ASCII markup stay valid.
    if (!impl->utf8 && !IEquals(name, "US-ASCII") && !IEquals(name, "ASCII") && !IStarts(name, "ISO-8859-") &&
        !IStarts(name, "windows-125") && !IEquals(name, "latin1")) {
      error = "the encoding " + std::string(name) + " is not supported";
      return nullptr;
    }
  }
  std::vector<Span> spans;
  std::vector<xmlNode*> elements;
  CollectElements(impl->doc->children, elements);
  // Pairing by index relies on both lists being in document order, and any difference in count or
  // name rejects the file rather than splicing at the wrong bytes.
  bool same = ScanElements(impl->source, spans) && spans.size() == elements.size();
  for (size_t i = 0; same && i < spans.size(); ++i) same = spans[i].name == QualifiedName(elements[i]);
  if (!same) {
    error = "the document's elements could not be located in the file";
    return nullptr;
  }
  for (size_t i = 0; i < spans.size(); ++i) {
    spans[i].parent = elements[i]->parent;
    impl->spans.emplace(elements[i], std::move(spans[i]));
  }
  return std::unique_ptr<Document>(new Document(std::move(impl)));
}

// Walks the whole tree on each call, so appended new elements are found and removed ones are not.
std::vector<Node> Document::ElementsByTagName(std::string_view name) const {
  std::vector<xmlNode*> all;
  CollectElements(impl_->doc->children, all);
  std::vector<Node> out;
  for (xmlNode* node : all) {
    if (QualifiedName(node) == name) out.push_back(N(node));
  }
  return out;
}

// A foreign or non-element node gives nothing. A value set by SetAttribute comes from `raw`; any
// other value is read with entities substituted.
std::optional<std::string> Document::GetAttribute(Node element, std::string_view name) const {
  xmlNode* node = X(element);
  if (!impl_->Mine(node) || node->type != XML_ELEMENT_NODE) return std::nullopt;
  for (const xmlAttr* a = node->properties; a; a = a->next) {
    std::string qualified = reinterpret_cast<const char*>(a->name);
    if (a->ns && a->ns->prefix) qualified = reinterpret_cast<const char*>(a->ns->prefix) + (":" + qualified);
    if (qualified != name) continue;
    xmlChar* value = xmlNodeListGetString(impl_->doc, a->children, 1);
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return impl_->Raw(a, text);
  }
  return std::nullopt;
}

Node Document::Parent(Node node) const {
  xmlNode* n = X(node);
  // For a top-level element, this returns the document node's handle; for a detached element, it
  // returns null.
  if (!impl_->Mine(n) || n->type != XML_ELEMENT_NODE) return nullptr;
  return N(n->parent);
}

// The name is checked with xmlValidateName and given no namespace, so any prefix stays part of the
// name. The node belongs to the document but is not linked into it.
Node Document::CreateElement(std::string_view name, std::string& error) {
  const std::string text(name);
  if (text.size() != name.size() || xmlValidateName(U(text), 0) != 0) {
    error = "invalid element name \"" + text + "\"";
    return nullptr;
  }
  xmlNode* node = xmlNewDocNode(impl_->doc, nullptr, U(text), nullptr);
  if (!node) {
    error = "out of memory";
    return nullptr;
  }
  impl_->created.insert(node);
  impl_->detached.push_back(node);
  return N(node);
}

bool Document::SetAttribute(Node element, std::string_view name, std::string_view value, std::string& error) {
  xmlNode* node = X(element);
  // Original elements are refused, because Serialize never rewrites their start tags.
  if (!impl_->created.count(node)) {
    error = "attributes can be set only on new elements";
    return false;
  }
  const std::string n(name);
  if (n.size() != name.size() || xmlValidateName(U(n), 0) != 0) {
    error = "invalid attribute name \"" + n + "\"";
    return false;
  }
  if (!ValidText(value)) {
    error = "the value of " + n + " is not text that XML can hold";
    return false;
  }
  // Kept beside the tree as set, so that no entity parsing touches it.
  const std::string v(value);
  // A replaced attribute is removed together with its `raw` entry, so the new value moves to the
  // end of the attribute list.
  xmlAttr* attr = xmlHasProp(node, U(n));
  if (attr) {
    impl_->raw.erase(attr);
    xmlRemoveProp(attr);
  }
  // The attribute is created with no content, so its value lives only in `raw`.
  attr = xmlNewProp(node, U(n), nullptr);
  if (!attr) {
    error = "out of memory";
    return false;
  }
  impl_->raw[attr] = v;
  return true;
}

bool Document::AppendChild(Node parent, Node child, std::string& error) {
  xmlNode* p = X(parent);
  xmlNode* c = X(child);
  // The child must be new and have no parent, so a removed original can never be re-added and a
  // new element is appended at most once at a time.
  if (!impl_->Mine(p) || p->type != XML_ELEMENT_NODE || !impl_->created.count(c) || c->parent) {
    error = "only a new, detached element can be appended to an element";
    return false;
  }
  // Walks the parent's ancestors: appending a detached new element A into its own descendant B is
  // refused here.
  for (const xmlNode* up = p; up; up = up->parent) {
    if (up == c) {
      error = "an element cannot be appended inside itself";
      return false;
    }
  }
  if (!xmlAddChild(p, c)) {
    error = "appendChild failed";
    return false;
  }
  return true;
}

bool Document::RemoveChild(Node parent, Node child, std::string& error) {
  xmlNode* p = X(parent);
  xmlNode* c = X(child);
  if (!impl_->Mine(c) || !p || c->parent != p) {
    error = "the node is not a child of that parent";
    return false;
  }
  xmlUnlinkNode(c);
  // New elements are already in `detached`. An unlinked new element has no parent again, so it can
  // be appended once more.
  if (!impl_->created.count(c)) impl_->detached.push_back(c);
  return true;
}

std::string Document::Serialize() const {
  struct Edit {
    size_t begin, end;
    std::string text;
  };
  const std::string& s = impl_->source;
  std::vector<Edit> edits;
  for (const auto& [node, span] : impl_->spans) {
    if (!impl_->Attached(node)) {
      // Only the outermost removed element gets an edit, because its range covers its descendants.
      if (node->parent && !impl_->Attached(node->parent)) continue;  // gone with an ancestor
      // A removed element that stood on a line of its own takes its line with it.
      size_t b = span.start, e = span.end;
      size_t f = e;
      while (f < s.size() && (s[f] == ' ' || s[f] == '\t')) ++f;
      // For "  <b/>\n" at the start of a line, b moves back 2 and e moves past the '\n' (two bytes
      // for CRLF), so trailing blanks go as well.
      if (impl_->LineIndent(b)) {
        if (f < s.size() && s[f] == '\n') {
          b -= impl_->LineIndent(b)->size(), e = f + 1;
        } else if (f + 1 < s.size() && s[f] == '\r' && s[f + 1] == '\n') {
          b -= impl_->LineIndent(b)->size(), e = f + 2;
        }
      }
      edits.push_back({b, e, ""});
      continue;
    }
    std::vector<const xmlNode*> added;
    std::optional<std::string> childIndent;
    for (const xmlNode* c = node->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      if (impl_->created.count(const_cast<xmlNode*>(c))) {
        added.push_back(c);
      }
    }
    if (added.empty()) continue;
    // Indent new children as the last original child element stood.
    size_t lastChild = 0;
    for (const auto& [other, otherSpan] : impl_->spans) {
      if (otherSpan.parent == node && otherSpan.start >= lastChild) {
        lastChild = otherSpan.start;
        childIndent = impl_->LineIndent(otherSpan.start);
      }
    }
    std::string text;
    if (span.selfClosing) {
      for (const xmlNode* c : added) text += impl_->Write(c);
      // `<a/>` with a new child b becomes `<a><b/></a>`.
      edits.push_back({span.endTagStart, span.end, ">" + text + "</" + span.name + ">"});
      continue;
    }
    // When the end tag stands alone on its line, each new child gets its own line, inserted before
    // that line. The line ending is taken from the byte before the line, and with no original
    // child the indent is the end tag's indent plus two spaces, or plus a tab if that indent has
    // one: "  </a>" gives "    ".
    if (auto endIndent = impl_->LineIndent(span.endTagStart)) {
      const size_t lineStart = span.endTagStart - endIndent->size();
      const std::string eol = lineStart >= 2 && s[lineStart - 2] == '\r' ? "\r\n" : "\n";
      const std::string indent =
          childIndent ? *childIndent : *endIndent + (endIndent->find('\t') != std::string::npos ? "\t" : "  ");
      for (const xmlNode* c : added) text += indent + impl_->Write(c) + eol;
      edits.push_back({lineStart, lineStart, text});
    } else {
      // Otherwise the children go right before the end tag, with no line breaks.
      for (const xmlNode* c : added) text += impl_->Write(c);
      edits.push_back({span.endTagStart, span.endTagStart, text});
    }
  }
  // Ties sort by end, so an empty insertion comes before a range that starts at the same place.
  std::sort(edits.begin(), edits.end(),
            [](const Edit& a, const Edit& b) { return a.begin != b.begin ? a.begin < b.begin : a.end < b.end; });
  std::string out;
  size_t at = 0;
  for (const Edit& edit : edits) {
    if (edit.begin < at) continue;  // inside a removed range
    out.append(s, at, edit.begin - at);
    out += edit.text;
    at = edit.end;
  }
  // Whatever follows the last edit is copied unchanged.
  out.append(s, at, std::string::npos);
  return out;
}

}  // namespace kola::xml
