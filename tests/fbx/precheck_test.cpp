// The checks of a file's bytes before Assimp reads them: each class of input that crashes
// Assimp 5.2 or makes it allocate gigabytes is refused with a reason, what is well formed
// passes, and the refusal reaches the importer's caller as a damaged file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fbx/formats.h"
#include "platform/fbx/io.h"
#include "platform/fbx/precheck.h"
#include "platform/fbx/tds_chunks.h"
#include "tests/fbx/fixtures.h"
#include "tests/support/temp_folder.h"

namespace fbx {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

// A quad, a skin of it on two joints, and a node that shows the skinned quad.
constexpr std::string_view kSkinnedQuad = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit meter="1"/><up_axis>Y_UP</up_axis></asset>
  <library_geometries>
    <geometry id="quad-mesh" name="quad"><mesh>
      <source id="quad-pos"><float_array id="quad-pos-a" count="12">0 0 0 1 0 0 1 1 0 0 1 0</float_array>
        <technique_common><accessor source="#quad-pos-a" count="4" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common></source>
      <vertices id="quad-vtx"><input semantic="POSITION" source="#quad-pos"/></vertices>
      <polylist count="1"><input semantic="VERTEX" source="#quad-vtx" offset="0"/><vcount>4</vcount><p>0 1 2 3</p></polylist>
    </mesh></geometry>
  </library_geometries>
  <library_controllers>
    <controller id="quad-skin"><skin source="#quad-mesh">
      <bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>
      <source id="joints"><Name_array id="joints-a" count="2">root tip</Name_array>
        <technique_common><accessor source="#joints-a" count="2" stride="1"><param name="JOINT" type="name"/></accessor></technique_common></source>
      <source id="binds"><float_array id="binds-a" count="32">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</float_array>
        <technique_common><accessor source="#binds-a" count="2" stride="16"><param name="TRANSFORM" type="float4x4"/></accessor></technique_common></source>
      <source id="weights"><float_array id="weights-a" count="2">1 0.5</float_array>
        <technique_common><accessor source="#weights-a" count="2" stride="1"><param name="WEIGHT" type="float"/></accessor></technique_common></source>
      <joints><input semantic="JOINT" source="#joints"/><input semantic="INV_BIND_MATRIX" source="#binds"/></joints>
      <vertex_weights count="4"><input semantic="JOINT" source="#joints" offset="0"/><input semantic="WEIGHT" source="#weights" offset="1"/>
        <vcount>1 1 2 1</vcount><v>0 0 1 0 0 1 1 1 1 0</v></vertex_weights>
    </skin></controller>
  </library_controllers>
  <library_visual_scenes>
    <visual_scene id="scene">
      <node id="root" sid="root" name="root" type="JOINT"><node id="tip" sid="tip" name="tip" type="JOINT"/></node>
      <node id="skinned" name="skinned"><instance_controller url="#quad-skin"><skeleton>#root</skeleton></instance_controller></node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";

std::string Changed(std::string_view document, std::string_view from, std::string_view to) {
  std::string changed(document);
  const size_t at = changed.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) changed.replace(at, from.size(), to);
  return changed;
}

// A change of the document (and a second one, where the class needs two) and what the
// refusal says.
struct Case {
  const char *what, *from, *to, *says;
  const char* alsoFrom = nullptr;
  const char* alsoTo = nullptr;

  std::string Apply(std::string_view document) const {
    const std::string changed = Changed(document, from, to);
    return alsoFrom ? Changed(changed, alsoFrom, alsoTo) : changed;
  }
};

TEST(ColladaPrecheck, AcceptsAWellFormedSkinnedMeshAndIgnoresCommentsAndCData) {
  EXPECT_TRUE(precheck::CheckCollada(kSkinnedQuad).accepted) << precheck::CheckCollada(kSkinnedQuad).reason;
  // What a text search would take for bad polygon indices and counts, in a comment and in
  // the CDATA of an extra, is no element.
  const std::string hidden = Changed(kSkinnedQuad, "<library_geometries>",
                                     "<!-- <p>0 1 x</p> <float_array count=\"-1\"/> <vertex_weights> -->"
                                     "<extra><technique profile=\"x\"><![CDATA[<p>1 a</p> count=\"z\" <accessor offset=\"9\"]]>"
                                     "</technique></extra><library_geometries>");
  const precheck::Result result = precheck::CheckCollada(hidden);
  EXPECT_TRUE(result.accepted) << result.reason;
}

TEST(ColladaPrecheck, RefusesReadsPastAnArrayAndCountsBeyondWhatTheFileHolds) {
  const Case cases[] = {
      {"offset past the array", "count=\"4\" stride=\"3\"", "count=\"4\" stride=\"3\" offset=\"13\"", "past the end"},
      {"offset that pushes the last item past the array", "count=\"4\" stride=\"3\"",
       "count=\"4\" stride=\"3\" offset=\"3\"", "past the end"},
      {"stride past the array", "count=\"4\" stride=\"3\"", "count=\"4\" stride=\"4\"", "past the end"},
      {"stride not a number", "count=\"4\" stride=\"3\"", "count=\"4\" stride=\"-3\"", "stride is not a number"},
      {"more params than the stride", "count=\"4\" stride=\"3\"", "count=\"6\" stride=\"2\"", "past the end"},
      {"more params than the stride, within the array", "count=\"4\" stride=\"3\"", "count=\"4\" stride=\"2\"",
       "the <accessor> at line 7 reads items of 3 values at a stride of 2 from \"quad-pos-a\""},
      {"a matrix param wider than the stride", "source=\"#weights-a\" count=\"2\" stride=\"1\"><param name=\"WEIGHT\" type=\"float\"/>",
       "source=\"#weights-a\" count=\"2\" stride=\"1\"><param name=\"WEIGHT\" type=\"float4x4\"/>", "past the end"},
      {"array shorter than count x stride", "count=\"12\">0 0 0 1 0 0 1 1 0 0 1 0", "count=\"9\">0 0 0 1 0 0 1 1 0",
       "past the end"},
      {"array claiming more values than it holds", "count=\"12\">0 0 0", "count=\"4000000000\">0 0 0", "claims"},
      {"numbers read from a list of names", "<float_array id=\"quad-pos-a\" count=\"12\">0 0 0 1 0 0 1 1 0 0 1 0</float_array>",
       "<Name_array id=\"quad-pos-a\" count=\"12\">0 0 0 1 0 0 1 1 0 0 1 0</Name_array>", "reads numbers"},
      {"animation values read from a list of names", "<library_visual_scenes>",
       "<library_animations><animation><source id=\"t\"><float_array id=\"t-a\" count=\"2\">0 1</float_array>"
       "<technique_common><accessor source=\"#t-a\" count=\"2\"/></technique_common></source><sampler id=\"a\">"
       "<input semantic=\"INPUT\" source=\"#t\"/><input semantic=\"OUTPUT\" source=\"#joints\"/></sampler>"
       "<channel source=\"#a\" target=\"root/move.X\"/></animation></library_animations><library_visual_scenes>",
       "the OUTPUT input at line 28 reads numbers from \"joints-a\", which holds none",
       "<node id=\"root\" sid=\"root\" name=\"root\" type=\"JOINT\">",
       "<node id=\"root\" sid=\"root\" name=\"root\" type=\"JOINT\"><translate sid=\"move\">0 0 0</translate>"},
      {"polygon sizes far beyond the index list", "<vcount>4</vcount>", "<vcount>4000000000</vcount>", "promises"},
      {"polygon sizes whose sum overflows", "<vcount>4<", "<vcount>18446744073709551615 18446744073709551615 4<",
       "promises", "<polylist count=\"1\">", "<polylist count=\"3\">"},
      {"more polygons than sizes", "<polylist count=\"1\">", "<polylist count=\"4000000000\">", "sizes only 1"},
      {"an index offset that multiplies the list", "offset=\"0\"/>", "offset=\"2000000000\"/>", "promises"},
      {"polygons without a VERTEX input", "semantic=\"VERTEX\"", "semantic=\"COLOR\"", "no VERTEX input"},
      // Found by the structure-aware fuzzing: the inner accessor hid the outer one's stride,
      // and Assimp counted the inner <p> as a second polygon list.
      {"an accessor inside another", "<param name=\"Z\" type=\"float\"/>",
       "<param name=\"Z\" type=\"float\"/><accessor/>", "inside another", "count=\"4\" stride=\"3\"",
       "count=\"4\" stride=\"4294967295\""},
      {"polygon indices below a primitive, not in it", "<p>0 1 2 3</p></polylist>",
       "<p>0 1 2 3</p><extra><p>0 1 2 3</p></extra></polylist>", "not directly in its <polylist>"},
  };
  for (const Case& c : cases) {
    const precheck::Result result = precheck::CheckCollada(c.Apply(kSkinnedQuad));
    EXPECT_FALSE(result.accepted) << c.what;
    EXPECT_EQ(result.error, ImportError::kFileCorrupted) << c.what;
    EXPECT_NE(result.reason.find(c.says), std::string::npos) << c.what << ": " << result.reason;
  }
}

// Assimp indexes the skin's lists with what <vcount> and <v> give, unchecked, and stops
// the process on an assertion when they point past them.
TEST(ColladaPrecheck, RefusesSkinsWhoseWeightsPointPastTheirLists) {
  const Case cases[] = {
      {"weight index past the weights", "<v>0 0 1 0 0 1 1 1 1 0</v>", "<v>0 0 1 0 0 7 1 1 1 0</v>", "uses weight 7"},
      {"joint index past the joints", "<v>0 0 1 0 0 1 1 1 1 0</v>", "<v>0 0 1 0 0 1 1 1 9 0</v>", "uses joint 9"},
      {"more weights than pairs", "<vcount>1 1 2 1</vcount>", "<vcount>1 1 2 4000000000</vcount>", "its <v> holds 5"},
      {"fewer weight lists than vertices", "<vertex_weights count=\"4\">", "<vertex_weights count=\"2\">",
       "weights 2 vertices of a mesh of 4"},
      {"no bind matrix for a joint", "count=\"32\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1<",
       "count=\"16\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1<", "no bind matrix for joint 1", "source=\"#binds-a\" count=\"2\"",
       "source=\"#binds-a\" count=\"1\""},
      {"more weight lists than sizes", "<vertex_weights count=\"4\">", "<vertex_weights count=\"2000000000\">",
       "<vcount> sizes only 4"},
      {"weights without a count", "<vertex_weights count=\"4\">", "<vertex_weights>", "count"},
  };
  for (const Case& c : cases) {
    const precheck::Result result = precheck::CheckCollada(c.Apply(kSkinnedQuad));
    EXPECT_FALSE(result.accepted) << c.what;
    EXPECT_NE(result.reason.find(c.says), std::string::npos) << c.what << ": " << result.reason;
  }
}

// `levels` nodes, each in the one before and each showing the quad, before the skinned node.
std::string NestedNodes(int levels) {
  std::string open, close;
  for (int i = 0; i < levels; ++i) {
    open += "<node name=\"n\"><instance_geometry url=\"#quad-mesh\"/>";
    close += "</node>";
  }
  return Changed(kSkinnedQuad, "<node id=\"skinned\"", open + close + "<node id=\"skinned\"");
}

std::string WithLibraryNodes(std::string_view document, const std::string& nodes) {
  return Changed(document, "<library_visual_scenes>",
                 "<library_nodes>" + nodes + "</library_nodes><library_visual_scenes>");
}

// `levels` nodes in the library, each instancing the next `copies` times; the skinned node
// instances the first when `shown`.
std::string InstancedNodes(int levels, int copies = 1, bool shown = true) {
  std::string nodes;
  for (int i = 0; i < levels; ++i) {
    nodes += "<node id=\"i" + std::to_string(i) + "\">";
    for (int c = 0; c < copies && i + 1 < levels; ++c) nodes += "<instance_node url=\"#i" + std::to_string(i + 1) + "\"/>";
    nodes += "</node>";
  }
  const std::string library = WithLibraryNodes(kSkinnedQuad, nodes);
  return shown ? Changed(library, "<skeleton>#root</skeleton></instance_controller>",
                         "<skeleton>#root</skeleton></instance_controller><instance_node url=\"#i0\"/>")
               : library;
}

constexpr const char* kQuadPolylist =
    "<polylist count=\"1\"><input semantic=\"VERTEX\" source=\"#quad-vtx\" offset=\"0\"/><vcount>4</vcount><p>0 1 2 3</p></polylist>";

// The quad's polygons as `element` with `count` and the rest (inputs follow the VERTEX input).
std::string Polygons(const std::string& element, int count, const std::string& rest) {
  return Changed(kSkinnedQuad, kQuadPolylist,
                 "<" + element + " count=\"" + std::to_string(count) +
                     "\"><input semantic=\"VERTEX\" source=\"#quad-vtx\" offset=\"0\"/>" + rest + "</" + element + ">");
}

std::string WithImage(std::string_view image) {
  return Changed(kSkinnedQuad, "<library_geometries>",
                 "<library_images><image id=\"im\">" + std::string(image) + "</image></library_images><library_geometries>");
}

// Shapes Assimp stops the process on (an assertion, a read past a list, the stack used up)
// against their nearest shapes it reads.
TEST(ColladaPrecheck, RefusesShapesAssimpCannotRead) {
  const struct {
    const char* what;
    std::string document;
    const char* says;  // null: accepted
  } cases[] = {
      {"triangles in one list", Polygons("triangles", 1, "<p>0 1 2</p>"), nullptr},
      {"triangles without a list", Polygons("triangles", 1, ""), "holds 0 lists of indices"},
      {"triangles in two lists", Polygons("triangles", 1, "<p>0 1 2</p><p>0 2 3</p>"), "holds 2 lists of indices"},
      {"no triangles and no list", Polygons("triangles", 0, ""), nullptr},
      {"a polylist without a list", Changed(kSkinnedQuad, "<p>0 1 2 3</p>", ""), "holds 0 lists of indices"},
      {"a polylist in two lists", Changed(kSkinnedQuad, "<p>0 1 2 3</p>", "<p>0 1 2 3</p><p>0 1 2 3</p>"),
       "holds 2 lists of indices"},
      {"polygons, a list each", Polygons("polygons", 2, "<p>0 1 2 3</p><p>0 1 2</p>"), nullptr},
      {"fewer polygon lists than polygons", Polygons("polygons", 2, "<p>0 1 2 3</p>"), "holds 1 lists of indices"},
      {"a polygon list beyond the count", Polygons("polygons", 1, "<p>0 1 2 3</p><p>0 1 2</p>"), "holds 2 lists of indices"},
      // Assimp reads no index of a primitive that counts nothing, whatever its kind.
      {"a fan", Polygons("trifans", 1, "<p>0 1 2 3</p>"), nullptr},
      {"a fan counting none", Polygons("trifans", 0, "<p>0 1 2 3</p>"), "counts no polygons but its <p>"},
      {"a strip counting none", Polygons("tristrips", 0, "<p>0 1 2 3</p>"), "counts no polygons but its <p>"},
      {"lines counting none", Polygons("lines", 0, "<p>0 1 2 3</p>"), "counts no polygons but its <p>"},
      {"a line strip counting none", Polygons("linestrips", 0, "<p>0 1 2 3</p>"), "counts no polygons but its <p>"},
      {"polygons counting none", Polygons("polygons", 0, "<p>0 1 2 3</p>"), "counts no polygons but its <p>"},
      {"a polylist without sizes", Changed(kSkinnedQuad, "<vcount>4</vcount>", ""), "no polygon sizes"},
      {"a polylist with its sizes after its indices",
       Changed(kSkinnedQuad, "<vcount>4</vcount><p>0 1 2 3</p>", "<p>0 1 2 3</p><vcount>4</vcount>"), "no polygon sizes"},
      {"an image file", WithImage("<init_from>brick.png</init_from>"), nullptr},
      {"an image without a file name", WithImage("<init_from></init_from>"), "names no file"},
      {"an image named by blanks and a comment", WithImage("<init_from> \n<!-- x --> </init_from>"), "names no file"},
      // COLLADA 1.5 names the file in a child, and Assimp reads an empty one as no name.
      {"a 1.5 image without a file name", Changed(WithImage("<init_from/>"), "version=\"1.4.1\"", "version=\"1.5.0\""),
       nullptr},
      {"nodes nested as deep as a scene goes", NestedNodes(1000), nullptr},
      {"nodes nested deeper", NestedNodes(1001), "nodes nest deeper than 1000 levels"},
      {"nodes nested deeper than Assimp's stack goes", NestedNodes(8000), "nodes nest deeper than 1000 levels"},
      {"nodes instanced as deep as a scene goes", InstancedNodes(999), nullptr},
      {"nodes instanced deeper", InstancedNodes(1000), "nodes nest deeper than 1000 levels"},
      {"nodes instanced deeper than Assimp's stack goes", InstancedNodes(8000), "nodes nest deeper than 1000 levels"},
      {"a node instancing its parent",
       Changed(kSkinnedQuad, "<node id=\"tip\" sid=\"tip\" name=\"tip\" type=\"JOINT\"/>",
               "<node id=\"tip\" sid=\"tip\" name=\"tip\" type=\"JOINT\"><instance_node url=\"#root\"/></node>"),
       "holds an instance of itself"},
      // The loop closes at an id the walk reached from another node first.
      {"a node instancing its parent, itself instanced before",
       WithLibraryNodes(kSkinnedQuad,
                        "<node id=\"user\"><instance_node url=\"#loop\"/></node>"
                        "<node id=\"loop\"><node><instance_node url=\"#loop\"/></node></node>"),
       "holds an instance of itself"},
      // Assimp finds an instance's node by the library's ids (nodes and visual scenes, the
      // last of an id standing), then by the first name or id in the shown scene.
      {"a node instancing the visual scene it is in",
       Changed(kSkinnedQuad, "name=\"tip\" type=\"JOINT\"/>",
               "name=\"tip\" type=\"JOINT\"><instance_node url=\"#scene\"/></node>"),
       "the <visual_scene> at line 29 holds an instance of itself"},
      {"the same by the name Assimp gives a visual scene without one",
       Changed(kSkinnedQuad, "name=\"tip\" type=\"JOINT\"/>",
               "name=\"tip\" type=\"JOINT\"><instance_node url=\"#Scene\"/></node>"),
       "the <visual_scene> at line 29 holds an instance of itself"},
      {"a visual scene instancing itself",
       Changed(kSkinnedQuad, "<visual_scene id=\"scene\">",
               "<visual_scene id=\"scene\"><instance_node url=\"#scene\"/>"),
       "the <visual_scene> at line 29 holds an instance of itself"},
      {"a node instancing itself by name",
       Changed(kSkinnedQuad, "<node id=\"skinned\" name=\"skinned\">",
               "<node id=\"skinned\" name=\"loop\"><instance_node url=\"#loop\"/>"),
       "the <node> at line 31 holds an instance of itself"},
      {"a library node instancing its name, which Assimp looks for in the scene only",
       WithLibraryNodes(kSkinnedQuad, "<node id=\"L\" name=\"lib\"><instance_node url=\"#lib\"/></node>"), nullptr},
      {"a library node's child instancing its id, which Assimp does not keep",
       WithLibraryNodes(kSkinnedQuad, "<node id=\"L\"><node id=\"in\"><instance_node url=\"#in\"/></node></node>"),
       nullptr},
      {"a node instancing the library's id it is named by",
       WithLibraryNodes(Changed(kSkinnedQuad, "<node id=\"skinned\" name=\"skinned\">",
                                "<node id=\"skinned\" name=\"L\"><instance_node url=\"#L\"/>"),
                        "<node id=\"L\"/>"),
       nullptr},
      {"of two library nodes of one id, the first instancing the id",
       WithLibraryNodes(kSkinnedQuad, "<node id=\"d\"><instance_node url=\"#d\"/></node><node id=\"d\"/>"), nullptr},
      {"the same, the last instancing the id",
       WithLibraryNodes(kSkinnedQuad, "<node id=\"d\"/><node id=\"d\"><instance_node url=\"#d\"/></node>"),
       "holds an instance of itself"},
      // Copies of copies: 2^20 nodes, then 2^21 and more than can be counted.
      {"nodes instanced twice at each of 20 levels", InstancedNodes(20, 2), nullptr},
      {"nodes instanced twice at each of 21 levels", InstancedNodes(21, 2),
       "instance each other into more than 2000000 nodes"},
      {"nodes instanced twice at each of 900 levels", InstancedNodes(900, 2), "instance each other into more than"},
      {"many copies of copies that no scene shows", InstancedNodes(900, 2, false), nullptr},
  };
  for (const auto& c : cases) {
    const precheck::Result result = precheck::CheckCollada(c.document);
    EXPECT_EQ(result.accepted, c.says == nullptr) << c.what << ": " << result.reason;
    if (c.says) {
      EXPECT_NE(result.reason.find(c.says), std::string::npos) << c.what << ": " << result.reason;
    }
  }
}

TEST(ColladaPrecheck, RefusesXmlThatIsNotWellFormed) {
  const precheck::Result result = precheck::CheckCollada(kSkinnedQuad.substr(0, kSkinnedQuad.size() / 2));
  EXPECT_FALSE(result.accepted);
  EXPECT_NE(result.reason.find("not well formed"), std::string::npos) << result.reason;
}

// ---- 3DS

// A main chunk with the object "Box" and a keyframer of one node for it, whose position
// track claims `keys` keys and holds `held` of them. `nodeShort` makes the node chunk end
// before its track.
std::string KeyframedFile(uint32_t keys, int held, size_t nodeShort = 0) {
  std::string track = Shorts({0}) + std::string(8, '\0');
  Put(track, keys);
  for (int i = 0; i < held; ++i) {
    Put(track, static_cast<uint32_t>(i));
    track += Shorts({0}) + Floats({1, 2, 3});
  }
  std::string node = Chunk(tds::kKfObject, Chunk(tds::kNodeHeader, CString("Box") + Shorts({0, 0, 0xFFFF})) +
                                               Chunk(tds::kPositionTrack, track));
  const auto length = static_cast<uint32_t>(node.size() - nodeShort);
  std::memcpy(node.data() + 2, &length, 4);
  return Chunk(tds::kMain, Chunk(tds::kEditor, Chunk(tds::kObject, CString("Box"))) + Chunk(tds::kKeyframer, node));
}

TEST(TdsPrecheck, RefusesTracksClaimingMoreKeysThanTheirChunkHolds) {
  EXPECT_TRUE(precheck::Check3ds(Make3ds()).accepted);
  EXPECT_TRUE(precheck::Check3ds(KeyframedFile(1, 1)).accepted);
  EXPECT_TRUE(precheck::Check3ds(KeyframedFile(3, 3)).accepted);
  const struct {
    uint32_t keys;
    int held;
    size_t nodeShort;
  } refused[] = {{1000, 1, 0}, {0xFFFFFFFF, 0, 0}, {0xFFFFFFFF, 2, 0},
                 // A track running past its node is still read by Assimp, and still checked.
                 {0xFFFFFFFF, 1, 20}};
  for (const auto& r : refused) {
    const precheck::Result result = precheck::Check3ds(KeyframedFile(r.keys, r.held, r.nodeShort));
    EXPECT_FALSE(result.accepted) << r.keys;
    EXPECT_NE(result.reason.find("claims " + std::to_string(r.keys) + " keys"), std::string::npos) << result.reason;
  }
}

// `chunk` (a whole chunk) claiming `by` bytes fewer than it has: its last child runs past it.
std::string Shortened(std::string chunk, uint32_t by) {
  uint32_t length = 0;
  std::memcpy(&length, chunk.data() + 2, 4);
  length -= by;
  std::memcpy(chunk.data() + 2, &length, 4);
  return chunk;
}

// A main chunk whose editor holds a material and a one-triangle object, with the object's
// node in the keyframer. The chunk of kind `shortened` claims 4 bytes fewer than it has;
// `editorTail` ends the editor.
std::string NestedFile(uint16_t shortened = 0, const std::string& editorTail = "") {
  const auto chunk = [&](uint16_t id, const std::string& body) {
    return id == shortened ? Shortened(Chunk(id, body), 4) : Chunk(id, body);
  };
  const std::string faces = chunk(tds::kFaces, Shorts({1, 0, 1, 2, 7}) + Chunk(tds::kFaceMaterials, CString("Red") + Shorts({1, 0})));
  const std::string vertices = Chunk(tds::kVertices, Shorts({3}) + Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}));
  const std::string object = chunk(tds::kObject, CString("Box") + chunk(tds::kTriangles, vertices + faces));
  const std::string material = chunk(tds::kMaterial, Chunk(tds::kMatName, CString("Red")) +
                                                         Chunk(tds::kMatDiffuse, Chunk(tds::kColorF, Floats({1, 0, 0}))));
  const std::string node = chunk(tds::kKfObject, Chunk(tds::kNodeHeader, CString("Box") + Shorts({0, 0, 0xFFFF})));
  return chunk(tds::kMain, chunk(tds::kEditor, material + object + editorTail) + chunk(tds::kKeyframer, node));
}

// Assimp reads a chunk that runs past its parent and then fails on what follows, so the
// file's geometry is lost: such a chunk is refused by name wherever Assimp walks.
TEST(TdsPrecheck, RefusesChunksRunningPastTheirParent) {
  EXPECT_TRUE(precheck::Check3ds(NestedFile()).accepted);
  // A chunk of only a header and a few spare bytes at a parent's end are passed over.
  const precheck::Result spare = precheck::Check3ds(NestedFile(0, Chunk(tds::kMeshVersion, "") + "\1\2\3\4"));
  EXPECT_TRUE(spare.accepted) << spare.reason;
  const struct {
    uint16_t shortened;
    const char *parent, *child;
  } cases[] = {
      {tds::kMain, "0x4D4D", "0xB000"},      {tds::kEditor, "0x3D3D", "0x4000"},
      {tds::kMaterial, "0xAFFF", "0xA020"},  {tds::kObject, "0x4000", "0x4100"},
      {tds::kTriangles, "0x4100", "0x4120"}, {tds::kFaces, "0x4120", "0x4130"},
      {tds::kKeyframer, "0xB000", "0xB002"}, {tds::kKfObject, "0xB002", "0xB010"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parent);
    const std::string file = NestedFile(c.shortened);
    const precheck::Result result = precheck::Check3ds(file);
    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(result.error, ImportError::kFileCorrupted);
    EXPECT_EQ(result.reason.rfind(std::string("is damaged: the chunk ") + c.child + " at byte ", 0), 0u) << result.reason;
    EXPECT_NE(result.reason.find(std::string("past the end of its parent (the chunk ") + c.parent), std::string::npos)
        << result.reason;
  }
  EXPECT_NE(precheck::Check3ds(NestedFile(tds::kMain))
                .reason.find("(the chunk 0x4D4D at byte 0, which ends at byte " + std::to_string(NestedFile().size() - 4) + ")"),
            std::string::npos);
}

// Assimp reads a face on other points where a corner is past its mesh's vertices or, when
// the mesh has texture coordinates, past those; it appends a mesh's lists and reads each
// face's indices into the whole lists. It reads a file without an object whose chunk lost its
// id, which the keyframer still names; a node renamed, which leaves an object without a node
// for each node without an object, loses nothing.
TEST(TdsPrecheck, RefusesFacesAndNodesAssimpWouldReadOnOtherPointsOrWithoutTheirObject) {
  const std::string firstFace = std::string("\1\0\0\0\1\0\2\0", 8);  // a list of one face, (0, 1, 2)
  const auto idFlipped = [](std::string file, size_t at) {
    file[at] = static_cast<char>(file[at] ^ 1);
    return file;
  };
  // The object "Box" and a keyframer of a node for each of `nodes`.
  const auto named = [](std::initializer_list<const char*> nodes) {
    std::string keyframer;
    for (const char* node : nodes) {
      keyframer += Chunk(tds::kKfObject, Chunk(tds::kNodeHeader, CString(node) + Shorts({0, 0, 0xFFFF})));
    }
    return Chunk(tds::kMain, Chunk(tds::kEditor, Chunk(tds::kObject, CString("Box"))) + Chunk(tds::kKeyframer, keyframer));
  };
  const struct {
    const char* what;
    std::string file;
    const char* says;  // null: accepted
  } cases[] = {
      {"vertices in two lists", Make3ds("m", "", {.verticesFirst = 3}), nullptr},
      {"faces in two lists", Make3ds("m", "", {.facesFirst = 1}), nullptr},
      {"an empty texture coordinate list", Make3ds("m", "", {.uvs = 0}), nullptr},
      {"a dummy node", named({"$$$DUMMY", "Box"}), nullptr},
      // A node renamed: the reader gives the object a node of its own.
      {"a node naming no object, and the object no node names", named({"Bx"}), nullptr},
      {"four texture coordinates for six vertices", Make3ds("m", "", {.uvs = 4}),
       "face 2 of the mesh \"Panel\" names vertex 4, past its 4 texture coordinates (the mesh has 6 vertices"},
      {"a bad face in the first of two face lists",
       Changed(Make3ds("m", "", {.facesFirst = 1}), firstFace, std::string("\1\0\0\0\1\0\6\0", 8)),
       "face 0 of the mesh \"Panel\" names vertex 6, past its 6 vertices"},
      {"a node naming no object", named({"Box", "Bx"}), "the keyframer names the object \"Bx\" (at byte "},
      {"the editor's id flipped", idFlipped(Make3ds(), 16), "the keyframer names the object \"Panel\""},
      {"the mesh object's id flipped", idFlipped(Make3ds(), Make3ds().find("Panel") - tds::kChunkHeader),
       "the keyframer names the object \"Panel\""},
  };
  for (const auto& c : cases) {
    const precheck::Result result = precheck::Check3ds(c.file);
    EXPECT_EQ(result.accepted, c.says == nullptr) << c.what << ": " << result.reason;
    if (c.says) {
      EXPECT_NE(result.reason.find(c.says), std::string::npos) << c.what << ": " << result.reason;
    }
  }
}

// ---- DXF

// A polyface mesh of one quad; `counts` are its POLYLINE's vertex (71) and face (72) groups.
std::string Polyface(const std::string& counts) {
  std::string vertices;
  for (const char* at : {"0\n20\n0", "1\n20\n0", "1\n20\n1", "0\n20\n1"}) {
    vertices += "0\nVERTEX\n8\n0\n10\n" + std::string(at) + "\n30\n0\n70\n192\n";
  }
  return "0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n8\n0\n66\n1\n70\n64\n" + counts + vertices +
         "0\nVERTEX\n8\n0\n10\n0\n20\n0\n30\n0\n70\n128\n71\n1\n72\n2\n73\n3\n74\n4\n"
         "0\nSEQEND\n0\nENDSEC\n0\nEOF\n";
}

// One 3DFACE quad in the ENTITIES section.
std::string DxfQuad() {
  return "0\nSECTION\n2\nENTITIES\n0\n3DFACE\n8\nQuad\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n"
         "12\n1\n22\n1\n32\n0\n13\n0\n23\n1\n33\n0\n0\nENDSEC\n0\nEOF\n";
}

TEST(DxfPrecheck, RefusesPolylinesAnnouncingMoreThanTheFileHolds) {
  EXPECT_TRUE(precheck::CheckText(AssimpFormat::kDxf, Polyface("71\n4\n72\n1\n")).accepted);
  // Face records' corners (71 to 74 in a VERTEX) are no counts, negative or not.
  const std::string hidden = Polyface("71\n4\n72\n1\n");
  const std::string withHiddenEdge = hidden.substr(0, hidden.find("74\n4\n")) + "74\n-4\n" + hidden.substr(hidden.find("74\n4\n") + 5);
  const precheck::Result corner = precheck::CheckText(AssimpFormat::kDxf, withHiddenEdge);
  EXPECT_TRUE(corner.accepted) << corner.reason;
  // Counts are hints: a low one is harmless.
  EXPECT_TRUE(precheck::CheckText(AssimpFormat::kDxf, Polyface("71\n1\n72\n0\n")).accepted);
  // The parser reads a code as a number, whatever its zeros and blanks; it reads counts
  // after an entity whose name was damaged, and a SEQEND that ends no VERTEX ends no
  // POLYLINE.
  for (const char* counts : {"71\n2000000000\n72\n1\n", "71\n4\n72\n2000000000\n", "71\n-1\n72\n1\n",
                             "71\n4\n72\n  -7\r\n", "071\n-1\n", "  72\n4000000000\n", "0\nVERTEH\n8\n0\n71\n-72\n",
                             "0\nSEQEND\n71\n-1\n"}) {
    const precheck::Result result = precheck::CheckText(AssimpFormat::kDxf, Polyface(counts));
    EXPECT_FALSE(result.accepted) << counts;
    EXPECT_NE(result.reason.find("POLYLINE announces"), std::string::npos) << result.reason;
  }
  // Lines ended by CR alone are lines to the parser.
  std::string cr = Polyface("71\n-1\n");
  std::ranges::replace(cr, '\n', '\r');
  EXPECT_NE(precheck::CheckText(AssimpFormat::kDxf, cr).reason.find("POLYLINE announces -1 vertices"), std::string::npos);
}

// A line end lost, so that a code and its value (or a value and the next code) run
// together: every pair after it shifts, and the parser reads something else than was
// written.
TEST(DxfPrecheck, RefusesALineEndLostBeforeTheEntitiesEnd) {
  const std::string quad = DxfQuad();
  EXPECT_TRUE(precheck::CheckText(AssimpFormat::kDxf, quad).accepted);
  for (size_t at = quad.find('\n'); at < quad.find("ENDSEC"); at = quad.find('\n', at + 1)) {
    std::string damaged = quad;
    damaged[at] = '~';
    const precheck::Result result = precheck::CheckText(AssimpFormat::kDxf, damaged);
    EXPECT_FALSE(result.accepted) << "line end at byte " << at;
    EXPECT_NE(result.reason.find("where a DXF group code belongs"), std::string::npos) << result.reason;
  }
  // Line ends and codes the parser reads as the plain ones are no damage.
  std::string cr = quad, crlf;
  std::ranges::replace(cr, '\n', '\r');
  for (const char c : quad) c == '\n' ? crlf += "\r\n" : crlf += c;
  for (const std::string& variant : {cr, crlf, Changed(quad, "0\n3DFACE", "00\n3DFACE"), Changed(quad, "\n10\n", "\n \t010 \n")}) {
    const precheck::Result result = precheck::CheckText(AssimpFormat::kDxf, variant);
    EXPECT_TRUE(result.accepted) << result.reason;
  }
}

// What the parser would read in part (entities it would take into a POLYLINE, a face it
// would lose a corner of, a block it would place without the block within it) is refused
// with what is wrong and where; each neighbour is read whole. What follows the EOF group is
// no part of the file.
TEST(DxfPrecheck, RefusesWhatTheParserWouldReadInPart) {
  const std::string face = "0\n3DFACE\n8\nQuad\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n12\n1\n22\n1\n32\n0\n";
  const std::string polyface = Changed(Polyface("71\n4\n72\n1\n"), "0\nENDSEC", face + "0\nENDSEC");
  const std::string inBlock = Changed(Changed(polyface, "ENTITIES\n0\nPOLYLINE", "BLOCKS\n0\nBLOCK\n2\nB\n0\nPOLYLINE"),
                                      "0\nSEQEND\n" + face, "0\nENDBLK\n");
  const std::string nested = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nIN\n" + face + "0\nENDBLK\n0\nBLOCK\n2\nOUT\n0\nINSERT\n2\nIN\n" +
                             face + "0\nENDBLK\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n2\nOUT\n0\nENDSEC\n0\nEOF\n";
  const struct {
    const char* what;
    std::string text;
    const char* refusal;  // null: accepted
    ImportError error = ImportError::kFileCorrupted;
  } cases[] = {
      {"a polyface mesh and a quad", polyface, nullptr},
      {"the same without its SEQEND", Changed(polyface, "0\nSEQEND\n", ""),
       "the POLYLINE on line 6 has no SEQEND after its vertices, so the 3DFACE on line 86 would be read as part of it"},
      {"a polyface mesh without its SEQEND at the end of its section", Changed(Polyface(""), "0\nSEQEND\n", ""), nullptr},
      {"a POLYLINE without vertices", "0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n8\n0\n66\n1\n70\n64\n0\nSEQEND\n" + face + "0\nENDSEC\n0\nEOF\n",
       "the POLYLINE on line 6 has no vertices, so the 3DFACE on line 16 would be read"},
      {"an entity among a POLYLINE's vertices", Changed(polyface, "0\nVERTEX", "0\nVERTEH\n8\nL\n0\nVERTEX"),
       "has no SEQEND after its vertices, so the VERTEH on line 18"},
      {"a polyface mesh in a block without its SEQEND", inBlock, "has no SEQEND after its vertices, so the ENDBLK on line"},
      {"a face naming vertex 0 as a corner", Changed(polyface, "72\n2\n", "72\n0\n"),
       "the face record (VERTEX) on line 66 names vertex 0 as its corner 2 (line 80)"},
      // Corners are taken in the order given; only the fourth may be 0, for a triangle.
      {"a face of four corners given last to first, the first 0", Changed(polyface, "71\n1\n72\n2\n73\n3\n74\n4\n", "74\n0\n73\n3\n72\n2\n71\n1\n"),
       "names vertex 0 as its corner 1"},
      {"a face of four corners given last to first, the last 0", Changed(polyface, "71\n1\n72\n2\n73\n3\n74\n4\n", "74\n4\n73\n3\n72\n2\n71\n0\n"),
       nullptr},
      {"a block placing another", nested,
       "places a block within a block: the INSERT on line 72 places the block on line 34, which holds another INSERT (line 38)",
       ImportError::kUnsupportedFormat},
      {"the block within it placed alone", Changed(nested, "2\nOUT\n0\nENDSEC", "2\nIN\n0\nENDSEC"), nullptr},
      {"a ^Z after the EOF group", DxfQuad() + "\x1A", nullptr},
      {"NUL padding after the EOF group", DxfQuad() + std::string(300, '\0'), nullptr},
      {"text after the EOF group", DxfQuad() + "Drawn by hand\n0\nPOLYLINE\n71\n-1\n", nullptr},
      {"a ^Z on the EOF group's line", Changed(DxfQuad(), "EOF\n", "EOF\x1A"), "ends before its EOF marker"},
  };
  for (const auto& c : cases) {
    const precheck::Result result = precheck::CheckText(AssimpFormat::kDxf, c.text);
    if (!c.refusal) {
      EXPECT_TRUE(result.accepted) << c.what << ": " << result.reason;
      continue;
    }
    EXPECT_FALSE(result.accepted) << c.what;
    EXPECT_EQ(result.error, c.error) << c.what;
    EXPECT_NE(result.reason.find(c.refusal), std::string::npos) << c.what << ": " << result.reason;
  }
}

// ---- Files with nothing in them, which Assimp refuses and the reader reads as empty scenes.

TEST(EmptyFiles, AreToldFromFilesWithSomethingInThem) {
  const std::string dxfEntities = "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
  const struct {
    const char* what;
    AssimpFormat format;
    std::string bytes;
    bool nothing;
  } cases[] = {
      {"3DS editor without objects", AssimpFormat::k3ds,
       Chunk(tds::kMain, Chunk(tds::kEditor, Chunk(tds::kMeshVersion, Shorts({3, 0})))), true},
      {"3DS with a mesh, a camera and a light", AssimpFormat::k3ds, Make3ds(), false},
      // Objects in or behind a chunk that ends the walk early: Assimp refuses the file, which is
      // no empty scene.
      {"3DS editor running past its main chunk", AssimpFormat::k3ds,
       Shortened(Chunk(tds::kMain, Chunk(tds::kEditor, Chunk(tds::kObject, CString("Box")))), 2), false},
      {"3DS chunk shorter than its header before an object", AssimpFormat::k3ds,
       Chunk(tds::kMain, Chunk(tds::kEditor, Chunk(tds::kMeshVersion, "").substr(0, 2) + std::string("\3\0\0\0", 4) +
                                                Chunk(tds::kObject, CString("Box")))),
       false},
      {"3DS with bytes after its main chunk that are no chunk", AssimpFormat::k3ds,
       Chunk(tds::kMain, Chunk(tds::kEditor, "")) + std::string(6, '\0'), false},
      {"not 3DS", AssimpFormat::k3ds, "0\nSECTION\n", false},
      {"DXF with an empty ENTITIES section", AssimpFormat::kDxf, dxfEntities, true},
      {"DXF without sections", AssimpFormat::kDxf, "0\nEOF\n", true},
      {"DXF with empty sections, codes padded, lines ended by CR LF", AssimpFormat::kDxf,
       "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n  1\r\nAC1009\r\n  0\r\nENDSEC\r\n"
       "  0\r\nSECTION\r\n  2\r\nBLOCKS\r\n  0\r\nBLOCK\r\n  0\r\nENDBLK\r\n  0\r\nENDSEC\r\n"
       "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n",
       true},
      {"DXF with a polyface mesh", AssimpFormat::kDxf, Polyface("71\n4\n72\n1\n"), false},
      {"DXF with a quad, lines ended by CR", AssimpFormat::kDxf, Changed(dxfEntities, "0\nENDSEC", "0\r3DFACE\r8\r0\r0\nENDSEC"), false},
      {"DXF with a quad marked 00", AssimpFormat::kDxf, Changed(dxfEntities, "0\nENDSEC", "00\n3DFACE\n8\n0\n0\nENDSEC"), false},
      {"DXF with a quad in a block", AssimpFormat::kDxf,
       "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n0\n3DFACE\n0\nENDBLK\n0\nENDSEC\n0\nEOF\n", false},
      // Damage that may hide entities: a line end lost, a section's name or its end.
      {"DXF with a lost line end", AssimpFormat::kDxf, Changed(DxfQuad(), "0\n3DFACE", "0~3DFACE"), false},
      {"DXF with a damaged section name", AssimpFormat::kDxf, Changed(DxfQuad(), "ENTITIES", "ENTITIXS"), false},
      {"DXF whose section is not ended", AssimpFormat::kDxf,
       "0\nSECTION\n2\nTABLES\n0\nSECTION\n2\nENTITIES\n0\n3DFACE\n0\nENDSEC\n0\nEOF\n", false},
      {"DXF without EOF", AssimpFormat::kDxf, "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n", false},
      {"DXF with an empty ENTITIES section and a ^Z after its EOF", AssimpFormat::kDxf, dxfEntities + "\x1A", true},
      {"binary DXF", AssimpFormat::kDxf, "AutoCAD Binary DXF\r\n\x1a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(precheck::HoldsNothing(c.format, c.bytes), c.nothing) << c.what;
}

// ---- Through the importer: the refusal is the import's failure, with the reason.

class PrecheckedImport : public ::testing::Test {
 protected:
  PrecheckedImport() : manager_(Manager::Create()) {}
  ~PrecheckedImport() override { manager_->Destroy(); }

  std::string Write(const std::string& name, std::string_view bytes) {
    const std::string path = folder_.File(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  // Imports `path` with the registry's reader for `ending`; its error and reason.
  std::pair<ImportError, std::string> Import(const std::string& path, const std::string& ending) {
    int format = -1;
    EXPECT_TRUE(IOPluginRegistry::Instance().DetectReaderFileFormat("x." + ending, format));
    Scene* scene = Scene::Create(manager_, "");
    Importer* importer = Importer::Create(manager_, "");
    importer->SetFileFormat(format);
    std::pair<ImportError, std::string> result{ImportError::kSuccess, ""};
    if (!importer->Initialize(path) || !importer->Import(scene)) {
      result = {importer->GetLastErrorCode(), importer->GetLastErrorString()};
    }
    importer->Destroy();
    scene->Destroy();
    return result;
  }

  Manager* manager_;
  kola_test::TempFolder folder_{"kola-precheck"};
};

TEST_F(PrecheckedImport, EachClassFailsAsADamagedFileWithItsReason) {
  const struct {
    const char* name;
    std::string bytes;
    const char* says;
  } files[] = {
      {"offset.dae", Changed(kSkinnedQuad, "stride=\"3\"", "stride=\"3\" offset=\"99\""), "past the end"},
      {"vcount.dae", Changed(kSkinnedQuad, "<vcount>4</vcount>", "<vcount>4000000000</vcount>"), "promises"},
      {"skin.dae", Changed(kSkinnedQuad, "<v>0 0 1 0", "<v>0 0 5 0"), "uses joint 5"},
      {"track.3ds", KeyframedFile(0xFFFFFFFF, 1), "keyframer track"},
      {"polyline.dxf", Polyface("71\n-1\n"), "POLYLINE announces"},
  };
  for (const auto& f : files) {
    const std::string path = Write(f.name, f.bytes);
    const auto [error, reason] = Import(path, fs::path(f.name).extension().string().substr(1));
    EXPECT_EQ(error, ImportError::kFileCorrupted) << f.name;
    EXPECT_NE(reason.find("\"" + path + "\" is damaged"), std::string::npos) << reason;
    EXPECT_NE(reason.find(f.says), std::string::npos) << reason;
  }
}

TEST_F(PrecheckedImport, AWellFormedSkinLoads) {
  const auto [error, reason] = Import(Write("skinned.dae", kSkinnedQuad), "dae");
  EXPECT_EQ(error, ImportError::kSuccess) << reason;
}

// The reader checks a file as the format it was made for, whatever the file's name says.
TEST_F(PrecheckedImport, TheReaderChecksAsItsOwnFormatWhateverTheFileIsCalled) {
  const std::string path = Write("scene.xml", Changed(kSkinnedQuad, "<vcount>4</vcount>", "<vcount>4000000000</vcount>"));
  const std::unique_ptr<Reader> reader = MakeAssimpReader("Collada DAE (*.dae)", {"dae"});
  Scene* scene = Scene::Create(manager_, "");
  Failure failure;
  EXPECT_FALSE(reader->Read(path, *scene, IOSettings::Instance(), failure));
  EXPECT_EQ(failure.code, ImportError::kFileCorrupted);
  EXPECT_NE(failure.reason.find("promises"), std::string::npos) << failure.reason;
  scene->Destroy();
}

}  // namespace
}  // namespace fbx
