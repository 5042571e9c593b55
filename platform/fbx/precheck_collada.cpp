// The COLLADA check: one XML pass over the document, then the counts, offsets and indices
// it gathered against each other.
#include <libxml/xmlreader.h>

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/fbx/precheck_support.h"
#include "platform/fbx/reader_support.h"

namespace fbx::precheck {
namespace {

// The most nodes the scenes may hold once every <instance_node> is a copy. Assimp copies
// each instance into a node of its own (over a kilobyte each, and tens of microseconds), and
// nested instances multiply: a few kilobytes of nodes that each instance the next twice
// make billions. Real scenes stay in the hundreds of thousands even where they instance
// much (a building of floors of rooms of furniture); two million is well above them, and
// still an import of a minute and a few gigabytes.
constexpr Count kMaxExpandedNodes = 2'000'000;

std::string_view Text(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

std::string_view Local(std::string_view reference) {
  return !reference.empty() && reference[0] == '#' ? reference.substr(1) : std::string_view();
}

// The elements this check tells apart, named once per element as it opens; any other is kOther.
enum class Element : uint8_t {
  kOther,
  kCollada,
  kImage,
  kInitFrom,
  kGeometry,
  kMesh,
  kSource,
  kAccessor,
  kParam,
  kVertices,
  kInput,
  kP,
  kPh,
  kVcount,
  kSkin,
  kJoints,
  kVertexWeights,
  kV,
  kNode,
  kInstanceNode,
  kVisualScene,
  kLibraryNodes,
  kLibraryVisualScenes,
  kScene,
  kInstanceVisualScene,
  kSampler,
  // Arrays of values, kFloatArray to kSidrefArray.
  kFloatArray,
  kIntArray,
  kNameArray,
  kIdrefArray,
  kBoolArray,
  kSidrefArray,
  // Primitives (lists of polygons or lines), kTriangles to the end.
  kTriangles,
  kPolylist,
  kPolygons,
  kLines,
  kLinestrips,
  kTristrips,
  kTrifans,
};

Element ElementOf(std::string_view localName) {
  static const std::unordered_map<std::string_view, Element> kByName = {
      {"COLLADA", Element::kCollada},
      {"image", Element::kImage},
      {"init_from", Element::kInitFrom},
      {"geometry", Element::kGeometry},
      {"mesh", Element::kMesh},
      {"source", Element::kSource},
      {"accessor", Element::kAccessor},
      {"param", Element::kParam},
      {"vertices", Element::kVertices},
      {"input", Element::kInput},
      {"p", Element::kP},
      {"ph", Element::kPh},
      {"vcount", Element::kVcount},
      {"skin", Element::kSkin},
      {"joints", Element::kJoints},
      {"vertex_weights", Element::kVertexWeights},
      {"v", Element::kV},
      {"node", Element::kNode},
      {"instance_node", Element::kInstanceNode},
      {"visual_scene", Element::kVisualScene},
      {"library_nodes", Element::kLibraryNodes},
      {"library_visual_scenes", Element::kLibraryVisualScenes},
      {"scene", Element::kScene},
      {"instance_visual_scene", Element::kInstanceVisualScene},
      {"sampler", Element::kSampler},
      {"float_array", Element::kFloatArray},
      {"int_array", Element::kIntArray},
      {"Name_array", Element::kNameArray},
      {"IDREF_array", Element::kIdrefArray},
      {"bool_array", Element::kBoolArray},
      {"SIDREF_array", Element::kSidrefArray},
      {"triangles", Element::kTriangles},
      {"polylist", Element::kPolylist},
      {"polygons", Element::kPolygons},
      {"lines", Element::kLines},
      {"linestrips", Element::kLinestrips},
      {"tristrips", Element::kTristrips},
      {"trifans", Element::kTrifans},
  };
  const auto it = kByName.find(localName);
  return it == kByName.end() ? Element::kOther : it->second;
}

bool IsArray(Element element) { return element >= Element::kFloatArray && element <= Element::kSidrefArray; }

// The values an accessor's <param> of this type takes, as Assimp counts them (a matrix
// animation reads all sixteen).
Count ParamSize(std::string_view type) {
  if (type == "float4x4") return 16;
  if (type == "float3x3") return 9;
  if (type == "float2x2" || type == "float4") return 4;
  if (type == "float3") return 3;
  if (type == "float2") return 2;
  return 1;
}

bool IsPrimitive(Element element) { return element >= Element::kTriangles; }

// The numbers of one element's text: how many, and whether all are whole numbers.
struct Numbers {
  Count tokens = 0;
  bool allDigits = true;
  // Called with each number (saturated), in order.
  template <typename F>
  void Feed(std::string_view text, F&& each) {
    size_t pos = 0;
    while ((pos = text.find_first_not_of(" \t\r\n", pos)) != std::string_view::npos) {
      const size_t end = std::min(text.find_first_of(" \t\r\n", pos), text.size());
      const std::optional<Count> value = Number(text.substr(pos, end - pos));
      if (!value) allDigits = false;
      each(value.value_or(0));
      ++tokens;
      pos = end;
    }
  }
};

enum class ArrayKind { kFloat, kName, kOther };

struct ArrayFacts {
  Count size = kHuge;  // the smallest of its definitions: Assimp keeps whichever came last
  bool anyNonFloat = false;
  ArrayKind kind = ArrayKind::kOther;
};

struct AccessorFacts {
  std::string source;  // the <source> it belongs to, by which inputs name it
  std::string array;
  Count count = 0, offset = 0, stride = 1;
  Count params = 0;  // the values its params take
  int line = 0;
};

struct InputFacts {
  std::string semantic, source;
  int line = 0;
};

struct PrimitiveFacts {
  std::string geometry;
  bool hasIndices = false, hasVertexInput = false;
  int line = 0;
};

struct SkinFacts {
  std::string mesh, jointNames, jointMatrices, weightJoints, weights;
  Count vertices = 0, sizes = 0, weightCount = 0, pairs = 0, maxJoint = 0, maxWeight = 0;
  int line = 0;
};

class ColladaCheck {
 public:
  explicit ColladaCheck(std::string_view document) : document_(document) {}

  Result Run() {
    if (document_.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
      return Result::Refuse("is too large to be read as a COLLADA file");
    }
    // No network and no entity expansion; no messages on the terminal.
    const std::unique_ptr<xmlTextReader, decltype(&xmlFreeTextReader)> reader(
        xmlReaderForMemory(
            document_.data(), static_cast<int>(document_.size()), nullptr, nullptr,
            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE | XML_PARSE_BIG_LINES),
        &xmlFreeTextReader);
    if (!reader) return Result::Refuse("could not be read as a COLLADA file: out of memory");
    reader_ = reader.get();
    int status;
    while ((status = xmlTextReaderRead(reader_)) == 1 && !refused_) Step();
    if (refused_) return std::move(*refused_);
    if (status != 0) {
      return Result::Refuse("is damaged: its XML is not well formed (at line " +
                            std::to_string(xmlTextReaderGetParserLineNumber(reader_)) + ")");
    }
    if (Result r = CheckNodeTree(); !r.accepted) return r;
    return Resolve();
  }

 private:
  // The line the element being read starts on; the parser itself may have read further.
  int Line() const {
    const xmlNode* node = xmlTextReaderCurrentNode(reader_);
    return node ? static_cast<int>(xmlGetLineNo(node)) : xmlTextReaderGetParserLineNumber(reader_);
  }

  std::optional<std::string> Attribute(const char* name) const {
    xmlChar* value = xmlTextReaderGetAttribute(reader_, BAD_CAST name);
    if (!value) return std::nullopt;
    std::string text(Text(value));
    xmlFree(value);
    return text;
  }

  void Refuse(std::string why) {
    if (!refused_) refused_ = Result::Refuse(std::move(why));
  }

  void RefuseCount() { Refuse("is damaged: at line " + std::to_string(Line()) + " a count is missing or not a number"); }

  // A whole-number attribute (count, offset, stride): `fallback` when absent; a refusal when
  // it is anything but digits.
  Count NumberAttribute(const char* name, Count fallback, bool required = false) {
    const std::optional<std::string> text = Attribute(name);
    if (!text) {
      if (required) RefuseCount();
      return fallback;
    }
    const std::optional<Count> value = Number(*text);
    if (!value) {
      if (std::string_view(name) == "count") {
        RefuseCount();
      } else {
        Refuse("is damaged: at line " + std::to_string(Line()) + " the " + name + " is not a number");
      }
      return fallback;
    }
    return *value;
  }

  void Step() {
    const int type = xmlTextReaderNodeType(reader_);
    const int depth = xmlTextReaderDepth(reader_);
    if (type == XML_READER_TYPE_ELEMENT) {
      const bool empty = xmlTextReaderIsEmptyElement(reader_) == 1;
      const std::string_view name = Text(xmlTextReaderConstLocalName(reader_));
      Open(std::string(name), ElementOf(name), depth);
      if (empty) Close(depth);
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      Close(depth);
    } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
               type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE) {
      if (!open_.empty() && open_.back().depth == depth - 1) TextOf(Text(xmlTextReaderConstValue(reader_)));
    }
  }

  static constexpr size_t kNoNode = std::numeric_limits<size_t>::max();

  struct OpenElement {
    std::string name;
    Element element;
    int depth;
    int line;
    size_t node;  // into nodes_, for a node or visual scene Assimp reads; else kNoNode
  };

  // Elements inside others where Assimp takes them and this check would not: an accessor
  // inside another would take the outer one's place here and leave its stride and offset
  // unchecked; Assimp counts every <p> below a primitive (outside a <ph>) as one of its
  // polygon lists, and stops on an assertion when they outnumber its count.
  void RefuseMisplaced(Element element) {
    const OpenElement* parent = Parent();
    if (element == Element::kAccessor && accessor_) {
      Refuse("is damaged: at line " + std::to_string(Line()) + " an <accessor> lies inside another");
    } else if (element == Element::kP && primitive_ && parent && !IsPrimitive(parent->element) &&
               parent->element != Element::kPh) {
      Refuse("is damaged: at line " + std::to_string(Line()) + " a list of polygon indices (<p>) lies inside a <" +
             parent->name + ">, not directly in its <" + primitive_->name + ">");
    }
  }

  // The parent of the element last opened.
  const OpenElement* Parent() const { return open_.size() > 1 ? &open_[open_.size() - 2] : nullptr; }
  Element ParentElement() const { return open_.size() > 1 ? open_[open_.size() - 2].element : Element::kOther; }

  void Open(std::string name, Element element, int depth) {
    open_.push_back({name, element, depth, Line(), kNoNode});
    RefuseMisplaced(element);
    OpenShape(element);
    // Every count must be a plain number; Assimp crashes on what it makes of anything else.
    if (Attribute("count")) NumberAttribute("count", 0);
    numbers_ = Numbers();
    if (IsArray(element)) {
      array_ = {Attribute("id").value_or(""), NumberAttribute("count", 0, true),
                element == Element::kFloatArray                                        ? ArrayKind::kFloat
                : element == Element::kNameArray || element == Element::kIdrefArray ? ArrayKind::kName
                                                                                       : ArrayKind::kOther};
    } else if (element == Element::kSource) {
      sources_.push_back({Attribute("id").value_or(""), depth});
    } else if (element == Element::kAccessor) {
      accessor_ = AccessorFacts{sources_.empty() ? std::string() : sources_.back().id,
                                std::string(Local(Attribute("source").value_or(""))),
                                NumberAttribute("count", 0),
                                NumberAttribute("offset", 0),
                                NumberAttribute("stride", 1),
                                0,
                                Line()};
    } else if (element == Element::kParam && accessor_ && ParentElement() == Element::kAccessor) {
      accessor_->params = Add(accessor_->params, ParamSize(Attribute("type").value_or("")));
    } else if (element == Element::kGeometry) {
      geometry_ = Attribute("id").value_or("");
    } else if (element == Element::kInput) {
      Input();
    } else if (IsPrimitive(element) && ParentElement() == Element::kMesh) {
      primitive_ =
          Primitive{{geometry_, false, false, Line()}, element, name, NumberAttribute("count", 0), 1, std::nullopt, 0};
    } else if (element == Element::kSkin) {
      skin_ = SkinFacts{};
      skin_->mesh = Local(Attribute("source").value_or(""));
      skin_->line = Line();
    } else if (element == Element::kVertexWeights) {
      const Count count = NumberAttribute("count", 0, true);
      if (skin_) skin_->vertices = count, skin_->sizes = 0, skin_->weightCount = 0, skin_->pairs = 0, vcountSeen_ = false;
    }
  }

  void Input() {
    const OpenElement* parent = Parent();
    if (!parent) return;
    InputFacts input{Attribute("semantic").value_or(""), std::string(Local(Attribute("source").value_or(""))), Line()};
    if (parent->element == Element::kVertices) {
      if (input.semantic == "POSITION") positions_[geometry_].push_back(input.source);
      numberInputs_.push_back(std::move(input));
    } else if (primitive_ && IsPrimitive(parent->element)) {
      const Count offset = NumberAttribute("offset", 0);
      primitive_->inputs = std::max(primitive_->inputs, Add(offset, 1));
      if (input.semantic == "VERTEX") {
        primitive_->facts.hasVertexInput = true;
      } else {
        numberInputs_.push_back(std::move(input));
      }
    } else if (parent->element == Element::kSampler && (input.semantic == "INPUT" || input.semantic == "OUTPUT")) {
      // An animation's times and values.
      numberInputs_.push_back(std::move(input));
    } else if (skin_ && parent->element == Element::kJoints) {
      if (input.semantic == "JOINT") skin_->jointNames = input.source;
      if (input.semantic == "INV_BIND_MATRIX") skin_->jointMatrices = input.source;
    } else if (skin_ && parent->element == Element::kVertexWeights) {
      if (input.semantic == "JOINT") skin_->weightJoints = input.source;
      if (input.semantic == "WEIGHT") skin_->weights = input.source;
    }
  }

  void TextOf(std::string_view text) {
    const Element element = open_.back().element;
    const Element parent = ParentElement();
    TextOfShape(element, parent, text);
    if (IsArray(element) || element == Element::kP) {
      numbers_.Feed(text, [](Count) {});
    } else if (element == Element::kVcount && primitive_ && IsPrimitive(parent)) {
      // Assimp reads as many polygon sizes as the primitive's count.
      numbers_.Feed(text, [&](Count n) {
        if (numbers_.tokens < primitive_->count) vcountSum_ = Add(vcountSum_, n);
      });
    } else if (element == Element::kVcount && skin_ && parent == Element::kVertexWeights) {
      numbers_.Feed(text, [&](Count n) {
        if (numbers_.tokens < skin_->vertices) skin_->weightCount = Add(skin_->weightCount, n);
      });
    } else if (element == Element::kV && skin_ && parent == Element::kVertexWeights) {
      // Pairs of joint and weight index; Assimp reads as many as vcount adds up to, and
      // none when vcount comes later (the pairs are then all zero).
      numbers_.Feed(text, [&](Count n) {
        const Count pair = numbers_.tokens / 2;
        if (!vcountSeen_ || pair >= skin_->weightCount) return;
        Count& max = numbers_.tokens % 2 == 0 ? skin_->maxJoint : skin_->maxWeight;
        max = std::max(max, n);
      });
    }
  }

  void Close(int depth) {
    while (!open_.empty() && open_.back().depth >= depth) {
      const OpenElement closing = open_.back();
      open_.pop_back();
      CloseElement(closing);
    }
  }

  void CloseElement(const OpenElement& element) {
    const Element closing = element.element;
    const Element parent = open_.empty() ? Element::kOther : open_.back().element;
    CloseShape(element, parent);
    if (IsArray(closing)) {
      if (array_.count > numbers_.tokens) {
        Refuse("is damaged: the <" + element.name + "> at line " + std::to_string(element.line) + " claims " +
               Str(array_.count) + " values but holds " + Str(numbers_.tokens));
      }
      ArrayFacts& facts = arrays_[array_.id];
      facts.size = std::min(facts.size, array_.count);
      facts.anyNonFloat = facts.anyNonFloat || array_.kind != ArrayKind::kFloat;
      facts.kind = array_.kind;
    } else if (closing == Element::kP) {
      if (!numbers_.allDigits) {
        Refuse("is damaged: a list of polygon indices (<p>) at line " + std::to_string(element.line) +
               " holds something other than whole numbers");
      }
      if (primitive_ && IsPrimitive(parent)) ClosePolygonIndices(element.line);
    } else if (closing == Element::kVcount && primitive_ && IsPrimitive(parent)) {
      if (primitive_->count > 0 && numbers_.tokens < primitive_->count) {
        Refuse("is damaged: the <" + primitive_->name + "> at line " + std::to_string(primitive_->facts.line) +
               " has " + Str(primitive_->count) + " polygons but its <vcount> sizes only " + Str(numbers_.tokens));
      }
      primitive_->vcount = vcountSum_;
      vcountSum_ = 0;
    } else if (closing == Element::kVcount && skin_ && parent == Element::kVertexWeights) {
      vcountSeen_ = true;
      skin_->sizes = Add(skin_->sizes, numbers_.tokens);
    } else if (closing == Element::kV && skin_ && parent == Element::kVertexWeights) {
      skin_->pairs = Add(skin_->pairs, numbers_.tokens / 2);
    } else if (closing == Element::kAccessor && accessor_) {
      accessors_.push_back(std::move(*accessor_));
      accessor_.reset();
    } else if (closing == Element::kSource) {
      if (!sources_.empty()) sources_.pop_back();
    } else if (closing == Element::kGeometry) {
      geometry_.clear();
    } else if (IsPrimitive(closing) && primitive_) {
      primitives_.push_back(primitive_->facts);
      primitive_.reset();
    } else if (closing == Element::kSkin && skin_) {
      skins_.push_back(std::move(*skin_));
      skin_.reset();
    }
    numbers_ = Numbers();
  }

  // ---- The document's shape: elements missing, doubled or nested where Assimp stops the
  // process (an assertion, a read past a list, its stack used up).

  void OpenShape(Element element) {
    if (element == Element::kCollada && open_.size() == 1) {
      // Assimp reads an image's file name by the document's version.
      version14_ = Attribute("version").value_or("").starts_with("1.4");
    } else if (element == Element::kNode || element == Element::kVisualScene) {
      OpenNode(element);
    } else if (element == Element::kInstanceNode) {
      // Assimp takes an instance in a node or visual scene it reads, by a local url only.
      const OpenElement* parent = Parent();
      const std::string url = Attribute("url").value_or("");
      if (parent && parent->node != kNoNode && url.starts_with('#')) {
        nodes_[parent->node].instances.push_back(url.substr(1));
      }
    } else if (element == Element::kInstanceVisualScene && InTopLevel(Element::kScene) && !sceneNamed_) {
      // The scene Assimp builds is the node or visual scene this names as the ids stand at
      // this point; a second one fails the file.
      sceneNamed_ = true;
      const std::string url = Attribute("url").value_or("");
      const auto it = url.starts_with('#') ? library_.find(url.substr(1)) : library_.end();
      if (it != library_.end()) root_ = it->second;
    } else if (element == Element::kInitFrom && ParentElement() == Element::kImage) {
      imageFileNamed_ = false;
    }
  }

  // Whether the parent of the element last opened is a `parent` directly in the document's
  // <COLLADA>, the only place Assimp looks for it.
  bool InTopLevel(Element parent) const {
    const size_t n = open_.size();
    return n >= 3 && open_[n - 2].element == parent && open_[n - 3].element == Element::kCollada &&
           open_[n - 3].depth == 0;
  }

  // The nodes Assimp reads: each visual scene of the library, each node directly in the
  // node library, and each node directly in one of these (not one in an <extra>, say).
  // Those of the libraries it keeps by id, the last of an id standing; a visual scene
  // without a name it names "Scene".
  void OpenNode(Element element) {
    const OpenElement* parent = Parent();
    const bool scene = element == Element::kVisualScene;
    const bool inNode = !scene && parent && parent->node != kNoNode;
    if (!inNode && !InTopLevel(scene ? Element::kLibraryVisualScenes : Element::kLibraryNodes)) return;
    const size_t index = nodes_.size();
    nodes_.push_back(
        {Attribute("id").value_or(""), Attribute("name").value_or(scene ? "Scene" : ""), Line(), scene, {}, {}});
    open_.back().node = index;
    if (inNode) {
      nodes_[parent->node].children.push_back(index);
    } else {
      library_[nodes_[index].id] = index;
    }
  }

  void TextOfShape(Element element, Element parent, std::string_view text) {
    if (element == Element::kInitFrom && parent == Element::kImage &&
        text.find_first_not_of(" \t\r\n") != std::string_view::npos) {
      imageFileNamed_ = true;
    }
  }

  void CloseShape(const OpenElement& element, Element parent) {
    const Element closing = element.element;
    const std::string at = " at line " + std::to_string(element.line);
    if (closing == Element::kInitFrom && parent == Element::kImage && version14_ && !imageFileNamed_) {
      Refuse("is damaged: the image's <init_from>" + at + " names no file");
    } else if (closing == Element::kP && primitive_ && IsPrimitive(parent)) {
      ++primitive_->blocks;
      // Polygon sizes come before the indices they size.
      if (primitive_->kind == Element::kPolylist && primitive_->count > 0 && !primitive_->vcount) {
        Refuse("is damaged: the <polylist> at line " + std::to_string(primitive_->facts.line) +
               " has no polygon sizes (<vcount>) before its indices (<p>)");
      }
    } else if (IsPrimitive(closing) && primitive_) {
      // Triangles and polylists hold all their polygons in one <p>; <polygons> one <p> each.
      const Primitive& p = *primitive_;
      const bool one = p.kind == Element::kTriangles || p.kind == Element::kPolylist;
      if ((one && p.count > 0 && p.blocks != 1) || (p.kind == Element::kPolygons && p.blocks != p.count)) {
        Refuse("is damaged: the <" + p.name + ">" + at + " counts " + Str(p.count) + " polygons but holds " +
               Str(p.blocks) + " lists of indices (<p>)" + (one ? ", not one" : ", not one for each"));
      }
    }
  }

  // Assimp builds the node tree recursively, an instanced node (<instance_node>) as a copy
  // under the node that instances it: a tree deeper than any reader takes, or one that
  // instances itself, is refused before it uses up the stack; one whose copies add up to
  // more than kMaxExpandedNodes nodes before Assimp spends minutes and gigabytes on them.
  Result CheckNodeTree() const {
    // An instance names the library's node or visual scene of that id; failing that, the
    // first node of the shown scene's own tree (its instances not followed), depth first,
    // whose name or id it is. An instance that names neither Assimp leaves out.
    std::unordered_map<std::string_view, size_t> inScene;
    std::vector<size_t> stack;
    if (root_) stack.push_back(*root_);
    while (!stack.empty()) {
      const NodeFacts& node = nodes_[stack.back()];
      inScene.try_emplace(node.name, stack.back());
      inScene.try_emplace(node.id, stack.back());
      stack.pop_back();
      stack.insert(stack.end(), node.children.rbegin(), node.children.rend());
    }
    const size_t nodes = nodes_.size();
    std::vector<std::vector<size_t>> below(nodes);
    for (size_t i = 0; i < nodes; ++i) {
      below[i] = nodes_[i].children;
      for (const std::string& url : nodes_[i].instances) {
        if (const auto it = library_.find(url); it != library_.end()) {
          below[i].push_back(it->second);
        } else if (const auto named = inScene.find(url); named != inScene.end()) {
          below[i].push_back(named->second);
        }
      }
    }
    // Depth first, without recursion. Once all below a node are done, its depth counts
    // itself and the deepest below, and its size (of the tree Assimp builds from it) itself
    // and all below. The shown scene is the root, which is no level of the scene read, and
    // a visual scene is one only under a node that instances it.
    enum : uint8_t { kUnseen, kOnPath, kDone };
    std::vector<uint8_t> state(nodes, kUnseen);
    std::vector<int> depth(nodes, 0);
    std::vector<Count> size(nodes, 0);
    std::vector<std::pair<size_t, size_t>> path;  // a node and its next one below to visit
    for (size_t start = 0; start < nodes; ++start) {
      if (state[start] != kUnseen) continue;
      state[start] = kOnPath;
      path.emplace_back(start, 0);
      while (!path.empty()) {
        const size_t node = path.back().first;
        if (path.back().second < below[node].size()) {
          const size_t next = below[node][path.back().second++];
          if (state[next] == kOnPath) {
            return Result::Refuse("is damaged: the " + Tag(next) + " at line " + std::to_string(nodes_[next].line) +
                                  " holds an instance of itself");
          }
          if (state[next] == kUnseen) {
            state[next] = kOnPath;
            path.emplace_back(next, 0);
          }
          continue;
        }
        int deepest = 0;
        Count total = 0;
        for (const size_t b : below[node]) {
          deepest = std::max(deepest, depth[b]);
          total = Add(total, size[b]);
        }
        depth[node] = deepest + 1;
        size[node] = Add(total, 1);
        if (depth[node] - (nodes_[node].scene || node == root_ ? 1 : 0) > kMaxModelDepth) {
          return Result::Refuse("is damaged: its nodes nest deeper than " + std::to_string(kMaxModelDepth) +
                                " levels (below the " + Tag(node) + " at line " + std::to_string(nodes_[node].line) +
                                ")");
        }
        state[node] = kDone;
        path.pop_back();
      }
    }
    // What the shown scene holds once every instance is a copy; more than the file's nodes
    // only where instances copied some.
    const Count expanded = root_ ? size[*root_] : 0;
    if (expanded > kMaxExpandedNodes && expanded > nodes) {
      return Result::Refuse("is damaged: its nodes instance each other into more than " + Str(kMaxExpandedNodes) +
                            " nodes");
    }
    return Result::Accept();
  }

  std::string Tag(size_t node) const { return nodes_[node].scene ? "<visual_scene>" : "<node>"; }

  // Assimp reserves room for the indices the counts promise before it reads the list.
  void ClosePolygonIndices(int line) {
    Primitive& p = *primitive_;
    if (numbers_.tokens > 0) p.facts.hasIndices = true;
    Count expected = 0;
    if (p.kind == Element::kPolylist && p.vcount) expected = *p.vcount;
    if (p.kind == Element::kTriangles) expected = Mul(p.count, 3);
    if (p.kind == Element::kLines) expected = Mul(p.count, 2);
    const Count needed = Mul(expected, p.inputs);
    // A wrong line count is tolerated (one exporter writes it), within reason.
    const Count allowed = p.kind == Element::kLines ? Add(Mul(numbers_.tokens, 4), 4096) : numbers_.tokens;
    if (needed > allowed) {
      Refuse("is damaged: the <" + p.name + "> at line " + std::to_string(p.facts.line) + " promises " + Str(needed) +
             " polygon indices but its <p> at line " + std::to_string(line) + " holds " + Str(numbers_.tokens));
    }
    // Assimp reads no index of a primitive that counts nothing (of whatever kind), and none
    // past what a polylist's sizes add up to: its polygons would be lost without a word.
    const bool corners = p.kind == Element::kPolylist && p.count > 0;
    if ((p.count == 0 || (corners && expected == 0)) && numbers_.tokens > 0) {
      Refuse("is damaged: the <" + p.name + "> at line " + std::to_string(p.facts.line) + " counts no " +
             (corners ? "polygon corners (<vcount>)" : "polygons") + " but its <p> at line " + std::to_string(line) +
             " holds " + Str(numbers_.tokens) + " indices");
    }
  }

  // ---- Once the whole document is read: references resolved as Assimp resolves them (by
  // id, wherever the target is).

  const ArrayFacts* ArrayOf(const AccessorFacts& a) const {
    const auto it = arrays_.find(a.array);
    return it == arrays_.end() ? nullptr : &it->second;
  }

  template <typename F>
  void ForAccessorsOf(const std::string& source, F&& each) const {
    const auto it = accessorsOf_.find(source);
    if (it == accessorsOf_.end()) return;
    for (const size_t i : it->second) each(accessors_[i]);
  }

  Result Resolve() {
    for (size_t i = 0; i < accessors_.size(); ++i) accessorsOf_[accessors_[i].source].push_back(i);
    for (const AccessorFacts& a : accessors_) {
      const ArrayFacts* array = ArrayOf(a);
      if (!array || array->kind == ArrayKind::kOther) continue;  // Assimp cannot resolve it and fails
      const std::string where = "the <accessor> at line " + std::to_string(a.line);
      if (a.offset > array->size) {
        return Result::Refuse("is damaged: " + where + " starts at value " + Str(a.offset) + ", past the end of \"" +
                              a.array + "\" (" + Str(array->size) + " values)");
      }
      // A stride of nothing reads every item from one place: Assimp drops what uses it.
      if (a.stride == 0 && a.count > 0) {
        return Result::Refuse("is damaged: " + where + " reads " + Str(a.count) + " items of stride 0 from \"" +
                              a.array + "\"");
      }
      // The last item reaches one stride (or its params, if more) past its start.
      const Count reach = a.count == 0 ? a.offset
                                       : Add(Add(a.offset, Mul(a.count - 1, a.stride)),
                                             std::max<Count>({a.stride, a.params, 1}));
      if (reach > array->size) {
        return Result::Refuse("is damaged: " + where + " reads " + Str(a.count) + " items of stride " + Str(a.stride) +
                              " from value " + Str(a.offset) + ", past the end of \"" + a.array + "\" (" +
                              Str(array->size) + " values)");
      }
      // Items closer together than their values: Assimp reads each into the next.
      if (a.stride < a.params && a.count > 0) {
        return Result::Refuse("is damaged: " + where + " reads items of " + Str(a.params) + " values at a stride of " +
                              Str(a.stride) + " from \"" + a.array + "\"");
      }
    }
    for (const InputFacts& input : numberInputs_) {
      std::optional<Result> bad;
      ForAccessorsOf(input.source, [&](const AccessorFacts& a) {
        const ArrayFacts* array = ArrayOf(a);
        if (!bad && array && array->anyNonFloat && a.count > 0) {
          bad = Result::Refuse("is damaged: the " + input.semantic + " input at line " + std::to_string(input.line) +
                               " reads numbers from \"" + a.array + "\", which holds none");
        }
      });
      if (bad) return std::move(*bad);
    }
    for (const PrimitiveFacts& p : primitives_) {
      if (!p.hasIndices) continue;
      if (!p.hasVertexInput) {
        return Result::Refuse("is damaged: the polygons at line " + std::to_string(p.line) + " have no VERTEX input");
      }
      if (!positions_.contains(p.geometry)) {
        return Result::Refuse("is damaged: the polygons at line " + std::to_string(p.line) +
                              " belong to a mesh without positions");
      }
    }
    for (const SkinFacts& skin : skins_) {
      if (Result r = CheckSkin(skin); !r.accepted) return r;
    }
    return Result::Accept();
  }

  // Assimp indexes its weight lists, joint names, joint matrices and weights with what the
  // skin gives, unchecked; it stops the process on an assertion, or reads past them.
  Result CheckSkin(const SkinFacts& skin) const {
    const std::string where = "the skin at line " + std::to_string(skin.line);
    // Assimp makes room for the count's weight lists before it reads their sizes.
    if (skin.vertices > skin.sizes) {
      return Result::Refuse("is damaged: " + where + " weights " + Str(skin.vertices) +
                            " vertices, but its <vcount> sizes only " + Str(skin.sizes));
    }
    if (skin.vertices == 0 || skin.weightCount == 0) return Result::Accept();
    if (skin.weightCount > skin.pairs) {
      return Result::Refuse("is damaged: " + where + " gives its vertices " + Str(skin.weightCount) +
                            " weights, but its <v> holds " + Str(skin.pairs));
    }
    std::optional<Result> bad;
    const auto fail = [&](std::string why) {
      if (!bad) bad = Result::Refuse("is damaged: " + where + " " + std::move(why));
    };
    ForAccessorsOf(skin.weightJoints, [&](const AccessorFacts& a) {
      if (skin.maxJoint >= a.count) {
        fail("uses joint " + Str(skin.maxJoint) + " of a list of " + Str(a.count));
      }
    });
    ForAccessorsOf(skin.jointMatrices, [&](const AccessorFacts& a) {
      const ArrayFacts* array = ArrayOf(a);
      if (array && Add(Add(a.offset, Mul(skin.maxJoint, a.stride)), 16) > array->size) {
        fail("has no bind matrix for joint " + Str(skin.maxJoint));
      }
    });
    ForAccessorsOf(skin.weights, [&](const AccessorFacts& a) {
      const ArrayFacts* array = ArrayOf(a);
      if (array && array->size > 0 && skin.maxWeight >= a.count) {
        fail("uses weight " + Str(skin.maxWeight) + " of a list of " + Str(a.count));
      }
    });
    // Every vertex of its mesh needs its entry in the weight lists.
    if (const auto it = positions_.find(skin.mesh); it != positions_.end()) {
      for (const std::string& source : it->second) {
        ForAccessorsOf(source, [&](const AccessorFacts& a) {
          if (a.count > skin.vertices) {
            fail("weights " + Str(skin.vertices) + " vertices of a mesh of " + Str(a.count));
          }
        });
      }
    }
    return bad ? std::move(*bad) : Result::Accept();
  }

  struct NodeFacts {
    std::string id, name;
    int line = 0;
    bool scene = false;                  // a <visual_scene>
    std::vector<size_t> children;        // the nodes nested in it
    std::vector<std::string> instances;  // what its instances name (an id or a name), without the #
  };
  struct Primitive {
    PrimitiveFacts facts;
    Element kind;
    std::string name;  // for messages
    Count count = 0, inputs = 1;
    std::optional<Count> vcount;  // the sum of the polygon sizes, once read
    Count blocks = 0;             // its lists of indices (<p>) so far
  };
  struct ArrayOpen {
    std::string id;
    Count count = 0;
    ArrayKind kind = ArrayKind::kOther;
  };
  struct SourceOpen {
    std::string id;
    int depth;
  };

  std::string_view document_;
  xmlTextReaderPtr reader_ = nullptr;
  std::optional<Result> refused_;
  std::vector<OpenElement> open_;
  Numbers numbers_;  // of the element whose text is being read

  ArrayOpen array_;
  std::vector<SourceOpen> sources_;
  std::optional<AccessorFacts> accessor_;
  std::string geometry_;
  std::optional<Primitive> primitive_;
  Count vcountSum_ = 0;
  std::optional<SkinFacts> skin_;
  bool vcountSeen_ = false;

  bool version14_ = false;
  bool imageFileNamed_ = false;  // the open <image>'s <init_from> holds a name
  std::vector<NodeFacts> nodes_;
  std::unordered_map<std::string, size_t> library_;  // by id: the library's nodes and visual scenes
  bool sceneNamed_ = false;                          // an <instance_visual_scene> read
  std::optional<size_t> root_;                       // the node or visual scene Assimp builds

  std::map<std::string, ArrayFacts> arrays_;
  std::vector<AccessorFacts> accessors_;
  std::unordered_map<std::string, std::vector<size_t>> accessorsOf_;  // by the <source> they belong to
  std::vector<InputFacts> numberInputs_;  // inputs Assimp reads numbers from
  std::vector<PrimitiveFacts> primitives_;
  std::map<std::string, std::vector<std::string>> positions_;  // geometry id: its POSITION sources
  std::vector<SkinFacts> skins_;
};

}  // namespace

Result CheckCollada(std::string_view document) { return ColladaCheck(document).Run(); }

}  // namespace fbx::precheck
