// A small DOM over libxml2 for editing a file in place. libxml2 checks the document and holds
// the tree; saving writes the original bytes again with only the edits spliced in, so
// comments, white space, attribute order and quoting, the declaration and the encoding of
// everything that was not edited stay byte for byte. Every call reports failure rather than
// asserting: a bad name, a node of another document, a move of an original node.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kola::xml {

struct NodeData;
// A handle to an element (or, from Parent, the document itself); valid while its
// document lives.
using Node = NodeData*;

// The whole of the file at `path` (as a document is loaded from disk). False with `error`
// giving the reason when it can't be opened or read, or is no regular file (a folder, a
// pipe or a device, which could never end or would block).
bool ReadFile(const std::string& path, std::string& bytes, std::string& error);

class Document {
 public:
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Null with `error` set when the bytes are not a well-formed document in an encoding
  // that keeps ASCII bytes as they are (UTF-8, ASCII, ISO-8859-*, windows-125*).
  static std::unique_ptr<Document> Parse(std::string_view bytes, std::string& error);

  // Elements with this qualified name, in document order, at any depth.
  std::vector<Node> ElementsByTagName(std::string_view name) const;
  // The attribute's value (UTF-8), or nothing when the element has no such attribute.
  std::optional<std::string> GetAttribute(Node element, std::string_view name) const;
  // Null when the node is detached or is the document.
  Node Parent(Node node) const;
  // A new element, not yet in the tree; null for an invalid name.
  Node CreateElement(std::string_view name, std::string& error);
  // Only on new elements; `value` must be UTF-8 of XML characters.
  bool SetAttribute(Node element, std::string_view name, std::string_view value, std::string& error);
  // `child` must be a new, detached element; `parent` an element of this document.
  bool AppendChild(Node parent, Node child, std::string& error);
  bool RemoveChild(Node parent, Node child, std::string& error);

  // The document's bytes with the edits made so far.
  std::string Serialize() const;

 private:
  struct Impl;
  explicit Document(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kola::xml
