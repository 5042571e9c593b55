// A structure-aware mutator for COLLADA files: parses the input with libxml2 and changes its
// element tree (deletes, duplicates, moves or nests elements, changes count attributes,
// lengthens or shortens number lists, empties texts) before writing it back. Byte changes
// rarely keep a COLLADA file well formed; these edits make the shapes Assimp trusts (a
// primitive's count against its <p> lists, a missing <vcount>, an empty <init_from>, deep
// nesting) within a few steps. Inputs that do not parse get libFuzzer's own byte mutation.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

using Random = std::minstd_rand;

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// No network, no entity expansion, no DTD loading and no messages on the terminal; deep
// nesting (up to libxml2's huge limit) is kept, since it is one of the shapes tried.
Doc Parse(const uint8_t* data, size_t size) {
  if (size == 0 || size > 8u << 20) return nullptr;
  return Doc(xmlReadMemory(reinterpret_cast<const char*>(data), static_cast<int>(size), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE));
}

size_t Pick(Random& random, size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); }

// Every element of the document, in document order (the root first).
std::vector<xmlNode*> Elements(xmlDoc* doc) {
  std::vector<xmlNode*> found, stack;
  if (xmlNode* root = xmlDocGetRootElement(doc)) stack.push_back(root);
  while (!stack.empty()) {
    xmlNode* node = stack.back();
    stack.pop_back();
    found.push_back(node);
    std::vector<xmlNode*> children;
    for (xmlNode* child = node->children; child; child = child->next) {
      if (child->type == XML_ELEMENT_NODE) children.push_back(child);
    }
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return found;
}

bool Within(const xmlNode* node, const xmlNode* ancestor) {
  for (; node; node = node->parent) {
    if (node == ancestor) return true;
  }
  return false;
}

std::string_view Name(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

// The elements whose text is a list of numbers that counts elsewhere describe.
bool IsList(std::string_view name) {
  return name == "p" || name == "vcount" || name == "v" || name == "h" || name == "float_array" ||
         name == "int_array" || name == "bool_array" || name == "Name_array" || name == "IDREF_array";
}

// Primitives and what they consist of, images, nodes and skins: where Assimp takes counts,
// indices and references from the file as they are.
bool IsTrusted(std::string_view name) {
  return IsList(name) || name == "triangles" || name == "polylist" || name == "polygons" || name == "lines" ||
         name == "linestrips" || name == "tristrips" || name == "trifans" || name == "ph" || name == "input" ||
         name == "accessor" || name == "source" || name == "vertices" || name == "mesh" || name == "image" ||
         name == "init_from" || name == "node" || name == "instance_geometry" || name == "instance_controller" ||
         name == "skin" || name == "joints" || name == "vertex_weights" || name == "morph" || name == "sampler" ||
         name == "channel" || name == "animation" || name == "material" || name == "effect" ||
         name == "instance_material" || name == "bind_material" || name == "camera" || name == "light";
}

std::string TextOf(xmlNode* node) {
  xmlChar* text = xmlNodeGetContent(node);
  std::string value = text ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return value;
}

void SetText(xmlNode* node, const std::string& text) {
  xmlChar* escaped = xmlEncodeSpecialChars(node->doc, BAD_CAST text.c_str());
  xmlNodeSetContent(node, escaped);
  xmlFree(escaped);
}

// A value for a count: near the old one, at an edge, or anything.
std::string NewCount(Random& random, long long old) {
  switch (Pick(random, 9)) {
    case 0: return "0";
    case 1: return "1";
    case 2: return std::to_string(old + 1);
    case 3: return std::to_string(old > 0 ? old - 1 : 0);
    case 4: return std::to_string(old * 2);
    case 5: return std::to_string(old / 2);
    case 6: return "4294967295";
    case 7: return "-1";
    default: return std::to_string(Pick(random, 70000));
  }
}

bool ChangeCount(Random& random, const std::vector<xmlNode*>& elements) {
  static constexpr const char* kAttributes[] = {"count", "stride", "offset", "set", "idx", "sid"};
  std::vector<std::pair<xmlNode*, const char*>> found;
  for (xmlNode* node : elements) {
    for (const char* name : kAttributes) {
      if (xmlHasProp(node, BAD_CAST name)) found.emplace_back(node, name);
    }
  }
  if (found.empty()) return false;
  const auto [node, name] = found[Pick(random, found.size())];
  xmlChar* value = xmlGetProp(node, BAD_CAST name);
  const long long old = value ? std::strtoll(reinterpret_cast<const char*>(value), nullptr, 10) : 0;
  xmlFree(value);
  if (Pick(random, 8) == 0) return xmlUnsetProp(node, BAD_CAST name) == 0;
  return xmlSetProp(node, BAD_CAST name, BAD_CAST NewCount(random, old).c_str()) != nullptr;
}

// Drops numbers from the end, repeats some, or changes one to an edge value.
bool ChangeList(Random& random, const std::vector<xmlNode*>& elements) {
  std::vector<xmlNode*> lists;
  for (xmlNode* node : elements) {
    if (IsList(Name(node))) lists.push_back(node);
  }
  if (lists.empty()) return false;
  xmlNode* node = lists[Pick(random, lists.size())];
  std::vector<std::string> items;
  {
    const std::string text = TextOf(node);
    size_t pos = 0;
    while ((pos = text.find_first_not_of(" \t\r\n", pos)) != std::string::npos) {
      const size_t end = std::min(text.find_first_of(" \t\r\n", pos), text.size());
      items.push_back(text.substr(pos, end - pos));
      pos = end;
    }
  }
  switch (Pick(random, 4)) {
    case 0:  // shorter
      items.resize(items.empty() ? 0 : Pick(random, items.size()));
      break;
    case 1: {  // longer
      const size_t more = 1 + Pick(random, 8);
      for (size_t i = 0; i < more; ++i) items.push_back(items.empty() ? "0" : items[Pick(random, items.size())]);
      break;
    }
    case 2:  // one value at an edge (an index past every array, a negative one)
      if (items.empty()) return false;
      items[Pick(random, items.size())] = Pick(random, 2) ? "65535" : "-1";
      break;
    default:
      items.clear();
  }
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
  SetText(node, text);
  return true;
}

// One edit of the tree; false when the document had nothing it could apply to.
bool MutateTree(Random& random, xmlDoc* doc) {
  const std::vector<xmlNode*> elements = Elements(doc);
  if (elements.size() < 2) return false;
  // Any element but the root; half the time one of those Assimp trusts most, which would
  // otherwise be lost among a large file's many others.
  std::vector<xmlNode*> trusted;
  for (size_t i = 1; i < elements.size(); ++i) {
    if (IsTrusted(Name(elements[i]))) trusted.push_back(elements[i]);
  }
  xmlNode* node = !trusted.empty() && Pick(random, 2) ? trusted[Pick(random, trusted.size())]
                                                      : elements[1 + Pick(random, elements.size() - 1)];
  switch (Pick(random, 8)) {
    case 0:  // delete
      xmlUnlinkNode(node);
      xmlFreeNode(node);
      return true;
    case 1: {  // duplicate beside itself
      xmlNode* copy = xmlDocCopyNode(node, doc, 1);
      return copy && xmlAddNextSibling(node, copy);
    }
    case 2: {  // move into another element, or beside it
      xmlNode* target = elements[Pick(random, elements.size())];
      if (Within(target, node)) return false;
      xmlUnlinkNode(node);
      if (target->parent && target->parent->type == XML_ELEMENT_NODE && Pick(random, 2)) {
        return xmlAddPrevSibling(target, node) != nullptr;
      }
      return xmlAddChild(target, node) != nullptr;
    }
    case 3:
      return ChangeCount(random, elements);
    case 4:
    case 5:
      return ChangeList(random, elements);
    case 6: {  // nest inside copies of its parent's element, a few levels or many
      xmlNode* parent = node->parent;
      if (!parent || parent->type != XML_ELEMENT_NODE) return false;
      const size_t levels = Pick(random, 4) == 0 ? 500 + Pick(random, 1500) : 1 + Pick(random, 8);
      xmlNode* outer = xmlNewDocNode(doc, parent->ns, parent->name, nullptr);
      xmlNode* inner = outer;
      for (size_t i = 1; i < levels; ++i) inner = xmlNewChild(inner, parent->ns, parent->name, nullptr);
      xmlAddPrevSibling(node, outer);
      xmlUnlinkNode(node);
      return xmlAddChild(inner, node) != nullptr;
    }
    default: {  // empty a leaf's text, or drop an attribute
      if (Pick(random, 2) && node->properties) {
        xmlAttr* attribute = node->properties;
        for (size_t skip = Pick(random, 4); skip && attribute->next; --skip) attribute = attribute->next;
        xmlRemoveProp(attribute);
        return true;
      }
      for (xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) return false;
      }
      xmlNodeSetContent(node, BAD_CAST "");
      return true;
    }
  }
}

// Writes the document over `data`; 0 when it does not fit.
size_t Serialize(xmlDoc* doc, uint8_t* data, size_t maxSize) {
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpMemory(doc, &text, &size);
  size_t written = 0;
  if (text && size > 0 && static_cast<size_t>(size) <= maxSize) {
    std::memcpy(data, text, static_cast<size_t>(size));
    written = static_cast<size_t>(size);
  }
  xmlFree(text);
  return written;
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  Random random(seed);
  // Now and then bytes too, so that the text and the XML itself are tried.
  if (Pick(random, 10) != 0) {
    if (Doc doc = Parse(data, size)) {
      bool changed = false;
      for (size_t edits = 1 + Pick(random, 3); edits; --edits) changed |= MutateTree(random, doc.get());
      if (changed) {
        if (const size_t written = Serialize(doc.get(), data, maxSize)) return written;
      }
    }
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}

// Grafts an element of the second document into the first, at a random place.
extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1, const uint8_t* data2, size_t size2,
                                            uint8_t* out, size_t maxOutSize, unsigned int seed) {
  Random random(seed);
  Doc first = Parse(data1, size1), second = Parse(data2, size2);
  if (!first || !second) return 0;
  const std::vector<xmlNode*> into = Elements(first.get()), from = Elements(second.get());
  if (into.empty() || from.size() < 2) return 0;
  xmlNode* graft = xmlDocCopyNode(from[1 + Pick(random, from.size() - 1)], first.get(), 1);
  if (!graft) return 0;
  if (!xmlAddChild(into[Pick(random, into.size())], graft)) {
    xmlFreeNode(graft);
    return 0;
  }
  return Serialize(first.get(), out, maxOutSize);
}
