/*
 * Reads a COLLADA document with libxml2's streaming reader in three separate passes: the asset's
 * unit and up axis into a GlobalSettings frame, the labels of nodes whose geometry instances bind
 * no material, and the half-width of each orthographic camera, keyed by the label of the node that
 * instances it. Each pass stops early and returns its default or empty result when the document is
 * too large for an int size or the reader cannot be made. Parser errors, warnings and network
 * access are turned off. Nodes are labelled by their name, or by their id when the name is missing
 * or empty.
 */
#include "platform/fbx/collada_asset.h"

#include <libxml/xmlreader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fbx/transform.h"

namespace fbx {
namespace {

// A null libxml string reads as empty, so callers can compare names without checking for null.
std::string_view Text(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// Surrounding whitespace is dropped, so " 1.5\n" gives "1.5"; empty or all-whitespace input gives
// an empty view.
std::string_view Trimmed(std::string_view s) {
  const size_t begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(" \t\r\n") - begin + 1);
}

// Any text other than Z_UP or X_UP, including Y_UP, leaves the frame as it is.
void SetUpAxis(std::string_view axis, GlobalSettings& frame) {
  // COLLADA: X_UP has Y pointing left, Z_UP has Y pointing away from the viewer.
  if (axis == "Z_UP") {
    // The unit is kept because <unit> may already have been read; ZUpFrame would otherwise reset
    // it.
    const double unit = frame.unitScaleFactor;
    frame = ZUpFrame();
    frame.unitScaleFactor = unit;
  } else if (axis == "X_UP") {
    frame.coordAxis = 1, frame.coordAxisSign = -1;
    frame.upAxis = 0, frame.upAxisSign = 1;
    frame.frontAxis = 2, frame.frontAxisSign = 1;
  }
}

// A finite number and nothing else; nullopt otherwise.
std::optional<double> Number(std::string_view text) {
  text = Trimmed(text);
  double value = 0;
  // The whole trimmed text must parse, so "1.5cm" fails; "inf" parses but is then refused by the
  // isfinite check.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A missing attribute and an empty one both give "".
std::string Attribute(xmlTextReader* reader, const char* name) {
  std::string text;
  if (xmlChar* value = xmlTextReaderGetAttribute(reader, BAD_CAST name)) {
    text = Text(value);
    xmlFree(value);
  }
  return text;
}

}  // namespace

GlobalSettings ColladaFrame(std::string_view document) {
  GlobalSettings frame;
  // The scale is 100 times the asset's metres per unit: meter="0.0254" gives 2.54, and the default
  // 100 is one metre.
  frame.unitScaleFactor = 100;  // metres unless the asset says otherwise
  // xmlReaderForMemory takes its size as an int, so a larger document keeps the defaults.
  if (document.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return frame;
  // No network and no entity expansion: only the asset's own text is looked at.
  const std::unique_ptr<xmlTextReader, decltype(&xmlFreeTextReader)> reader(
      xmlReaderForMemory(document.data(), static_cast<int>(document.size()), nullptr, nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      &xmlFreeTextReader);
  if (!reader) return frame;
  int depth = -1;  // of <asset>, once inside it
  bool inUpAxis = false;
  while (xmlTextReaderRead(reader.get()) == 1) {
    const int type = xmlTextReaderNodeType(reader.get());
    const int at = xmlTextReaderDepth(reader.get());
    const std::string_view name = Text(xmlTextReaderConstLocalName(reader.get()));
    if (type == XML_READER_TYPE_ELEMENT) {
      if (depth < 0) {
        // The asset is the first child of the root; anything else first means there is none.
        if (at == 1 && name != "asset") break;
        if (at == 1) {
          // An empty <asset/> has no children and no end element, so the defaults stand.
          if (xmlTextReaderIsEmptyElement(reader.get()) == 1) break;
          depth = at;
        }
        // Elements before the asset is found, such as the root at depth 0, are passed over.
        continue;
      }
      if (at <= depth) break;  // past the asset
      // Only a direct child <unit> counts, and its meter must be finite and positive once commas
      // become dots; otherwise the default stays.
      if (at == depth + 1 && name == "unit") {
        if (xmlChar* meter = xmlTextReaderGetAttribute(reader.get(), BAD_CAST "meter")) {
          // Some exporters write the number in their locale, with a decimal comma ("0,01").
          std::string text(Trimmed(Text(meter)));
          std::replace(text.begin(), text.end(), ',', '.');
          double value = 0;
          const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
          if (ec == std::errc() && end == text.data() + text.size() && std::isfinite(value) && value > 0) {
            frame.unitScaleFactor = value * 100;
          }
          xmlFree(meter);
        }
      }
      // This is reset on every element, so only text that sits directly inside a direct-child
      // <up_axis> is read.
      inUpAxis = at == depth + 1 && name == "up_axis";
    } else if (type == XML_READER_TYPE_TEXT && inUpAxis) {
      SetUpAxis(Trimmed(Text(xmlTextReaderConstValue(reader.get()))), frame);
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      inUpAxis = false;
      // Closing the asset ends the scan, so the rest of the document is never read.
      if (depth >= 0 && at == depth) break;
    }
  }
  return frame;
}

// Returns the labels of nodes with at least one direct <instance_geometry> child where none of
// those children contains an <instance_material>. A node with neither name nor id is recorded as
// "", and nodes that share a label are reported once.
std::set<std::string> ColladaNodesWithoutMaterial(std::string_view document) {
  std::set<std::string> unbound;
  if (document.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return unbound;
  const std::unique_ptr<xmlTextReader, decltype(&xmlFreeTextReader)> reader(
      xmlReaderForMemory(document.data(), static_cast<int>(document.size()), nullptr, nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE),
      &xmlFreeTextReader);
  if (!reader) return unbound;
  struct Open {
    std::string name;
    int depth;
    int instances = 0;  // its <instance_geometry> children
    int bound = 0;      // of those, the ones with an <instance_material>
  };
  std::vector<Open> nodes;
  int instanceDepth = -1;  // of the <instance_geometry> being read
  bool instanceBound = false;
  // Pops every open node at or below `depth` and records the unbound ones. A node therefore closes
  // at its end tag or when a later element starts at its level or above.
  const auto close = [&](int depth) {
    while (!nodes.empty() && nodes.back().depth >= depth) {
      const Open& node = nodes.back();
      if (node.instances > 0 && node.bound == 0) unbound.insert(node.name);
      nodes.pop_back();
    }
  };
  while (xmlTextReaderRead(reader.get()) == 1) {
    const int type = xmlTextReaderNodeType(reader.get());
    const int depth = xmlTextReaderDepth(reader.get());
    const std::string_view name = Text(xmlTextReaderConstLocalName(reader.get()));
    if (type == XML_READER_TYPE_ELEMENT) {
      // An instance whose end was not seen is settled once, before the next element at its level
      // or above.
      if (instanceDepth >= 0 && depth <= instanceDepth) {
        if (instanceBound && !nodes.empty()) ++nodes.back().bound;
        instanceDepth = -1;
      }
      close(depth);
      const bool empty = xmlTextReaderIsEmptyElement(reader.get()) == 1;
      if (name == "node") {
        std::string label;
        for (const char* attribute : {"name", "id"}) {
          if (xmlChar* value = xmlTextReaderGetAttribute(reader.get(), BAD_CAST attribute)) {
            label = Text(value);
            xmlFree(value);
            if (!label.empty()) break;
          }
        }
        // An empty <node/> can hold no instances, so it is not tracked.
        if (!empty) nodes.push_back({label, depth});
      } else if (name == "instance_geometry" && !nodes.empty() && depth == nodes.back().depth + 1) {
        ++nodes.back().instances;
        // An empty <instance_geometry/> counts as an instance but can never be bound.
        instanceDepth = empty ? -1 : depth;
        instanceBound = false;
      } else if (name == "instance_material" && instanceDepth >= 0) {
        instanceBound = true;
      }
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      if (instanceDepth >= 0 && depth == instanceDepth) {
        if (instanceBound && !nodes.empty()) ++nodes.back().bound;
        instanceDepth = -1;
      } else if (!nodes.empty() && depth == nodes.back().depth && name == "node") {
        close(depth);
      }
    }
  }
  // Flushes nodes still open when reading stops, for example at a parse error in a truncated file.
  close(0);
  return unbound;
}

// Maps each node label to the half-width of the first local orthographic camera it instances.
std::map<std::string, double> ColladaOrthographicCameras(std::string_view document) {
  std::map<std::string, double> found;
  if (document.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return found;
  const std::unique_ptr<xmlTextReader, decltype(&xmlFreeTextReader)> reader(
      xmlReaderForMemory(document.data(), static_cast<int>(document.size()), nullptr, nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE),
      &xmlFreeTextReader);
  if (!reader) return found;
  struct Magnitudes {
    std::optional<double> xmag, ymag, aspect;
  };
  std::map<std::string, Magnitudes, std::less<>> orthographic;  // by camera id
  std::vector<std::pair<std::string, std::string>> instances;   // node label, camera id
  // The open elements, with the camera id and node label each one is inside.
  struct Open {
    std::string name, camera, node;
  };
  std::vector<Open> open;
  std::set<std::string> labelled;  // nodes whose camera is already taken
  while (xmlTextReaderRead(reader.get()) == 1) {
    const int type = xmlTextReaderNodeType(reader.get());
    if (type == XML_READER_TYPE_ELEMENT) {
      const std::string name(Text(xmlTextReaderConstLocalName(reader.get())));
      // Each element inherits its parent's camera id and node label, so nested text knows which
      // camera and node it belongs to.
      Open now{name, open.empty() ? std::string() : open.back().camera, open.empty() ? std::string() : open.back().node};
      const std::string_view parent = open.empty() ? std::string_view() : open.back().name;
      // Only cameras directly under <library_cameras> define ids.
      if (name == "camera" && parent == "library_cameras") {
        now.camera = Attribute(reader.get(), "id");
      } else if (name == "orthographic" && !now.camera.empty()) {
        // The entry is created here, so an orthographic camera without usable magnitudes still
        // appears and gets a half-width of 1.
        orthographic[now.camera];
      } else if (name == "node") {
        now.node = Attribute(reader.get(), "name");
        if (now.node.empty()) now.node = Attribute(reader.get(), "id");
      } else if (name == "instance_camera" && parent == "node" && !now.node.empty()) {
        // Each node takes the first camera it instances; only cameras of this document.
        const std::string url = Attribute(reader.get(), "url");
        // Only same-document "#id" references count. The set means that of two nodes sharing a
        // label, only the first one seen gets a camera.
        if (url.size() > 1 && url[0] == '#' && labelled.insert(now.node).second) instances.emplace_back(now.node, url.substr(1));
      }
      // Empty elements have no end element to pop them, so they are not pushed.
      if (xmlTextReaderIsEmptyElement(reader.get()) != 1) open.push_back(std::move(now));
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      if (!open.empty()) open.pop_back();
    } else if ((type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA) && open.size() >= 2 &&
               open[open.size() - 2].name == "orthographic" && !open.back().camera.empty()) {
      // Text that does not parse stores nullopt, which replaces any earlier value for that field.
      const std::optional<double> value = Number(Text(xmlTextReaderConstValue(reader.get())));
      Magnitudes& m = orthographic[open.back().camera];
      if (open.back().name == "xmag") m.xmag = value;
      if (open.back().name == "ymag") m.ymag = value;
      if (open.back().name == "aspect_ratio") m.aspect = value;
    }
  }
  for (const auto& [node, camera] : instances) {
    const auto it = orthographic.find(camera);
    if (it == orthographic.end()) continue;
    const Magnitudes& m = it->second;
    const auto positive = [](const std::optional<double>& v) { return v && *v > 0; };
    double half = 1;
    // xmag wins when it is positive; otherwise ymag times the aspect ratio (taken as 1 when not
    // positive), so ymag 5 with aspect 1.5 gives 7.5; otherwise 1.
    if (positive(m.xmag)) {
      half = *m.xmag;
    } else if (positive(m.ymag)) {
      half = *m.ymag * (positive(m.aspect) ? *m.aspect : 1);
    }
    // An overflowing product, such as 1e200 times 1e200, becomes infinite and falls back to 1.
    found[node] = half > 0 && std::isfinite(half) ? half : 1;
  }
  return found;
}

}  // namespace fbx
