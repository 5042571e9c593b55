// Small hostile files through Load and ConvertScene, each in a child process of its own with
// a memory limit (in builds without AddressSanitizer, which reserves more address space than
// any such limit): each is read whole or refused with its reason, in memory in proportion to
// the file, and without waiting on anything.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "scene/fbx_scene.h"
#include "tests/fbx/fixtures.h"
#include "tests/host/host_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryLimit = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryLimit = false;
#else
constexpr bool kMemoryLimit = true;
#endif
#else
constexpr bool kMemoryLimit = true;
#endif

// Far more than any of these files needs, far less than what an allocation out of
// proportion asks for.
constexpr rlim_t kAddressSpace = rlim_t{1} << 30;

struct Hostile {
  const char* name;
  const char* ending;
  // Writes the file (and whatever it points at) into `dir` as `path`.
  void (*make)(const fs::path& dir, const fs::path& path);
  const char* refusal;  // a part of the reason; null: the file is read whole
  size_t meshes;        // read whole: how many meshes it gives
};

void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A COLLADA triangle shown by `levels` library nodes, each instancing the next twice, the
// last showing the triangle: 2^(levels-1) copies of it. `byName`: the nodes are named, not
// given ids, and sit in the scene (where Assimp looks for a name), each shown once more.
std::string ColladaFanOut(int levels, bool byName = false) {
  std::string nodes;
  for (int i = 0; i < levels; ++i) {
    const std::string next = "<instance_node url=\"#n" + std::to_string(i + 1) + "\"/>";
    nodes += std::string(byName ? "<node name=\"n" : "<node id=\"n") + std::to_string(i) + "\">" +
             (i + 1 < levels ? next + next : std::string("<instance_geometry url=\"#g\"/>")) + "</node>";
  }
  const std::string top = "<node id=\"top\"><instance_node url=\"#n0\"/></node>";
  return R"(<?xml version="1.0"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<library_geometries><geometry id="g"><mesh>
<source id="p"><float_array id="pa" count="9">0 0 0 1 0 0 0 1 0</float_array><technique_common>
<accessor source="#pa" count="3" stride="3"><param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor>
</technique_common></source>
<vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
<triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles>
</mesh></geometry></library_geometries>
<library_nodes>)" +
         (byName ? "" : nodes) + R"(</library_nodes>
<library_visual_scenes><visual_scene id="s">)" +
         (byName ? nodes : top) + R"(</visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#s"/></scene>
</COLLADA>
)";
}

// A DXF drawing of one 3DFACE quad.
constexpr std::string_view kDxfQuad =
    "0\nSECTION\n2\nENTITIES\n0\n3DFACE\n8\nQuad\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n"
    "12\n1\n22\n1\n32\n0\n13\n0\n23\n1\n33\n0\n0\nENDSEC\n0\nEOF\n";

// DXF: a 3DFACE on `layer`, at x.
std::string DxfFace(const std::string& layer, int x) {
  const std::string a = std::to_string(x), b = std::to_string(x + 1);
  return "0\n3DFACE\n8\n" + layer + "\n10\n" + a + "\n20\n0\n30\n0\n11\n" + b + "\n21\n0\n31\n0\n12\n" + b +
         "\n22\n1\n32\n0\n";
}

// DXF: a polyface quad on layer P followed by a 3DFACE on layer A; `corners` are the face
// record's.
std::string DxfPolyfaceAndFace(const std::string& corners = "71\n1\n72\n2\n73\n3\n74\n4\n", bool seqend = true) {
  std::string text = "0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n8\nP\n66\n1\n70\n64\n";
  for (const char* at : {"0\n20\n0", "1\n20\n0", "1\n20\n1", "0\n20\n1"}) {
    text += "0\nVERTEX\n8\nP\n10\n" + std::string(at) + "\n30\n0\n70\n192\n";
  }
  text += "0\nVERTEX\n8\nP\n10\n0\n20\n0\n30\n0\n70\n128\n" + corners + (seqend ? "0\nSEQEND\n" : "");
  return text + DxfFace("A", 5) + "0\nENDSEC\n0\nEOF\n";
}

// DXF: the block OUTER, holding two faces, placed in the drawing beside a face of its own;
// when `nested`, OUTER also places the block INNER of two faces.
std::string DxfBlocks(bool nested) {
  const std::string block = "0\nBLOCK\n8\n0\n70\n0\n10\n0\n20\n0\n30\n0\n2\n";
  return "0\nSECTION\n2\nBLOCKS\n" + block + "INNER\n" + DxfFace("I", 0) + DxfFace("I", 2) + "0\nENDBLK\n" + block +
         "OUTER\n" + DxfFace("O", 0) + (nested ? "0\nINSERT\n8\n0\n2\nINNER\n10\n0\n20\n5\n30\n0\n" : "") +
         DxfFace("O", 4) + "0\nENDBLK\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n8\n0\n2\nOUTER\n10\n100\n20\n0\n30\n0\n" +
         DxfFace("E", 50) + "0\nENDSEC\n0\nEOF\n";
}

// What the import made of a file: "meshes N" or "refused REASON", from a child process.
std::string ImportInChild(const fs::path& path, const fs::path& report) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (kMemoryLimit) {
      const rlimit limit{kAddressSpace, kAddressSpace};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    std::string outcome;
    {
      FBXScene scene;
      if (scene.Load(path.string()) == S_OK) {
        scene.ConvertScene();
        outcome = "meshes " + std::to_string(scene.GetMeshes().size());
      } else {
        outcome = "refused " + scene.GetLastError();
      }
    }
    std::ofstream(report, std::ios::binary) << outcome;
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return "no child";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child ended with status " + std::to_string(status);
  std::ifstream in(report, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// OBJ: one triangle given `faces` times in a group named `name`.
std::string ObjGroupOfFaces(const std::string& name, int faces) {
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\ng " + name + "\n";
  for (int i = 0; i < faces; ++i) text += "f 1 2 3\n";
  return text;
}

// OBJ: a face of `corners` corners going round three points ("f 1 2 3 1 2 3 ..."), then
// 2,000 triangles with texture coordinates, every seventh pointing past the list when
// `past`.
std::string ObjLongFace(int corners, bool past) {
  std::string text = "f";
  for (int i = 0; i < corners; ++i) text += " " + std::to_string(i % 3 + 1);
  text += "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n";
  for (int i = 0; i < 2000; ++i) text += past && i % 7 == 0 ? "f 2/1 4/2 3/99\n" : "f 2/1 4/2 3/3\n";
  return text;
}

// An OBJ triangle whose corners name one texture coordinate and one normal.
constexpr std::string_view kObjTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n";

// `text` with its first `from` made `to`.
std::string Replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  return out.replace(out.find(from), from.size(), to);
}

using HostileFiles = ConnectedHost;

TEST_F(HostileFiles, AreReadWholeOrRefusedWithTheirReason) {
  const Hostile cases[] = {
      // COLLADA
      {"COLLADA nodes instancing the next twice, 30 levels deep", ".dae",
       [](const fs::path&, const fs::path& p) { Write(p, ColladaFanOut(30)); }, "nodes instance each other into more than",
       0},
      {"COLLADA nodes instancing the next twice, 3 levels deep", ".dae",
       [](const fs::path&, const fs::path& p) { Write(p, ColladaFanOut(3)); }, nullptr, 4},
      // Counts that promise nothing over indices that are there: the polygons would be lost.
      {"the same whose triangles count 0", ".dae",
       [](const fs::path&, const fs::path& p) { Write(p, Replaced(ColladaFanOut(3), "<triangles count=\"1\"", "<triangles count=\"0\"")); },
       "counts no polygons but its <p>", 0},
      {"the same as a polylist whose polygon is of 0 corners", ".dae",
       [](const fs::path&, const fs::path& p) {
         const std::string polylist = Replaced(Replaced(ColladaFanOut(3), "<triangles", "<polylist"), "</triangles>", "</polylist>");
         Write(p, Replaced(polylist, "<p>", "<vcount>0</vcount><p>"));
       },
       "counts no polygon corners (<vcount>)", 0},
      {"the same as a fan counting 0 polygons", ".dae",
       [](const fs::path&, const fs::path& p) {
         Write(p, Replaced(Replaced(ColladaFanOut(3), "<triangles count=\"1\"", "<trifans count=\"0\""), "</triangles>",
                           "</trifans>"));
       },
       "counts no polygons but its <p>", 0},
      {"the same whose positions are read with stride 0", ".dae",
       [](const fs::path&, const fs::path& p) { Write(p, Replaced(ColladaFanOut(3), "stride=\"3\"", "stride=\"0\"")); },
       "items of stride 0", 0},
      {"the same whose positions are read with stride 2", ".dae",
       [](const fs::path&, const fs::path& p) { Write(p, Replaced(ColladaFanOut(3), "stride=\"3\"", "stride=\"2\"")); },
       "reads items of 3 values at a stride of 2", 0},
      // Assimp finds an instance's node by name, or the visual scene by its id or name, too.
      {"the same whose top node instances the scene, by the name Assimp gives it", ".dae",
       [](const fs::path&, const fs::path& p) { Write(p, Replaced(ColladaFanOut(3), "url=\"#n0\"", "url=\"#Scene\"")); },
       "the <visual_scene> at line 11 holds an instance of itself", 0},
      {"the same whose top node instances itself by name", ".dae",
       [](const fs::path&, const fs::path& p) {
         Write(p, Replaced(ColladaFanOut(3), "<node id=\"top\"><instance_node url=\"#n0\"/>",
                           "<node id=\"top\" name=\"loop\"><instance_node url=\"#loop\"/>"));
       },
       "the <node> at line 11 holds an instance of itself", 0},
      {"COLLADA nodes instancing the next twice by name, 3 levels deep", ".dae",
       [](const fs::path&, const fs::path& p) { Write(p, ColladaFanOut(3, true)); }, nullptr, 7},
      {"the same 26 levels deep", ".dae", [](const fs::path&, const fs::path& p) { Write(p, ColladaFanOut(26, true)); },
       "nodes instance each other into more than", 0},

      // OBJ
      // A group's name is looked up where the group starts, not again for each face it holds.
      {"an OBJ group of a 2 MB name holding 50,000 faces", ".obj",
       [](const fs::path&, const fs::path& p) { Write(p, ObjGroupOfFaces(std::string(2 << 20, 'A'), 50000)); }, nullptr, 1},
      {"an OBJ group of a short name holding 50,000 faces", ".obj",
       [](const fs::path&, const fs::path& p) { Write(p, ObjGroupOfFaces("A", 50000)); }, nullptr, 1},
      // A polygon of many corners is cut as a fan.
      {"an OBJ face of 66,666 corners among faces with texture coordinates", ".obj",
       [](const fs::path&, const fs::path& p) { Write(p, ObjLongFace(66666, false)); }, nullptr, 1},
      {"the same with texture indices past their list", ".obj",
       [](const fs::path&, const fs::path& p) { Write(p, ObjLongFace(66666, true)); },
       "names texture coordinate 99, past the 3 texture coordinates", 0},
      {"an OBJ triangle", ".obj", [](const fs::path&, const fs::path& p) { Write(p, std::string(kObjTriangle)); }, nullptr,
       1},
      {"an OBJ triangle naming texture coordinate 99", ".obj",
       [](const fs::path&, const fs::path& p) { Write(p, Replaced(kObjTriangle, "f 1/1/1", "f 1/99/1")); },
       "line 6 names texture coordinate 99, past the 1 texture coordinate the file holds", 0},
      {"an OBJ triangle naming normal 77", ".obj",
       [](const fs::path&, const fs::path& p) { Write(p, Replaced(kObjTriangle, "f 1/1/1", "f 1/1/77")); },
       "names normal 77, past the 1 normal", 0},
      {"an OBJ triangle naming vertex -4 of three", ".obj",
       [](const fs::path&, const fs::path& p) { Write(p, Replaced(kObjTriangle, "f 1/1/1", "f -4/1/1")); },
       "names vertex -4, past the 3 vertices the file holds before it", 0},
      // Written otherwise, the same triangle reads whole...
      {"the OBJ triangle with every line indented", ".obj",
       [](const fs::path&, const fs::path& p) { Write(p, "  " + Replaced(std::string(kObjTriangle), "\n", "\n  ")); },
       nullptr, 1},
      {"the OBJ triangle with its texture coordinate after the face", ".obj",
       [](const fs::path&, const fs::path& p) { Write(p, Replaced(kObjTriangle, "vt 0 0\n", "") + "vt 0 0\n"); }, nullptr,
       1},
      {"the OBJ triangle with zero-padded indices", ".obj",
       [](const fs::path&, const fs::path& p) { Write(p, Replaced(kObjTriangle, "f 1/1/1 2/1/1", "f 01/1/1 02/01/001")); },
       nullptr, 1},
      {"the OBJ triangle padded with NUL bytes", ".obj",
       [](const fs::path&, const fs::path& p) { Write(p, std::string(kObjTriangle) + std::string(64, '\0')); }, nullptr, 1},
      {"the OBJ triangle beside an fo statement naming texture coordinate 99", ".obj",
       [](const fs::path&, const fs::path& p) { Write(p, std::string(kObjTriangle) + "fo 1/99/1 2/1/1 3/1/1\n"); },
       nullptr, 1},
      {"the OBJ triangle naming a texture coordinate given in a cstype block", ".obj",
       [](const fs::path&, const fs::path& p) {
         Write(p, Replaced(kObjTriangle, "f 1/1/1", "cstype bspline\nvt 1 1\nend\nf 1/2/1"));
       },
       nullptr, 1},
      {"the OBJ triangle whose material library is a FIFO", ".obj",
       [](const fs::path& dir, const fs::path& p) {
         ::mkfifo((dir / "fifo.mtl").c_str(), 0600);
         Write(p, "mtllib fifo.mtl\nusemtl Red\n" + std::string(kObjTriangle));
       },
       nullptr, 1},
      // ... and an index past its list, however it is hidden, is refused.
      {"the OBJ triangle naming texture coordinate 99, lines ended by CR alone", ".obj",
       [](const fs::path&, const fs::path& p) {
         std::string text = Replaced(kObjTriangle, "f 1/1/1", "f 1/99/1");
         std::ranges::replace(text, '\n', '\r');
         Write(p, text);
       },
       "line 6 names texture coordinate 99, past the 1 texture coordinate the file holds", 0},
      {"the same on a line continued by a backslash", ".obj",
       [](const fs::path&, const fs::path& p) { Write(p, Replaced(kObjTriangle, "f 1/1/1", "f 2/1/1 \\\n1/99/1")); },
       "line 6 names texture coordinate 99", 0},
      {"the same after a form feed", ".obj",
       [](const fs::path&, const fs::path& p) { Write(p, Replaced(kObjTriangle, "f 1/1/1", "f 2/1/1\f1/99/1")); },
       "line 6 names texture coordinate 99", 0},
      {"the same in a cstype block's face", ".obj",
       [](const fs::path&, const fs::path& p) {
         Write(p, Replaced(kObjTriangle, "f 1/1/1", "cstype bspline\nvt 1 1\nend\nf 1/99/1"));
       },
       "line 9 names texture coordinate 99", 0},
      {"the OBJ triangle with the corner 2-9", ".obj",
       [](const fs::path&, const fs::path& p) { Write(p, Replaced(kObjTriangle, "2/1/1", "2-9/1/1")); },
       "line 6 holds the damaged corner \"2-9/1/1\"", 0},
      {"the OBJ triangle with a corner of four indices", ".obj",
       [](const fs::path&, const fs::path& p) { Write(p, Replaced(kObjTriangle, "2/1/1", "2/1/1/1")); },
       "line 6 holds the damaged corner \"2/1/1/1\"", 0},
      {"the OBJ triangle whose face lost its corners to a CR", ".obj",
       [](const fs::path&, const fs::path& p) { Write(p, Replaced(kObjTriangle, "f 1/1/1", "f\r1/1/1")); },
       "line 6 holds an \"f\" statement without corners", 0},
      {"the OBJ triangle whose face lost its keyword", ".obj",
       [](const fs::path&, const fs::path& p) { Write(p, Replaced(kObjTriangle, "f 1/1/1", "F 1/1/1")); },
       "holds 1 normal for 3 vertices and no face, line or point to join them", 0},

      // DXF
      // The valid neighbour of the next four: one 3DFACE quad.
      {"a DXF quad", ".dxf", [](const fs::path&, const fs::path& p) { Write(p, std::string(kDxfQuad)); }, nullptr, 1},
      {"a DXF quad, lines ended by CR alone", ".dxf",
       [](const fs::path&, const fs::path& p) {
         std::string text(kDxfQuad);
         std::ranges::replace(text, '\n', '\r');
         Write(p, text);
       },
       nullptr, 1},
      {"a DXF quad whose entity is marked 00", ".dxf",
       [](const fs::path&, const fs::path& p) {
         std::string text(kDxfQuad);
         Write(p, text.replace(text.find("0\n3DFACE"), 1, "00"));
       },
       nullptr, 1},
      {"a DXF quad with a line end lost", ".dxf",
       [](const fs::path&, const fs::path& p) {
         std::string text(kDxfQuad);
         text[text.find("\n3DFACE")] = '~';
         Write(p, text);
       },
       "where a DXF group code belongs", 0},
      {"a DXF holding nothing", ".dxf",
       [](const fs::path&, const fs::path& p) { Write(p, "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n"); }, nullptr,
       0},
      {"a DXF polyline announcing -1 vertices under code 071", ".dxf",
       [](const fs::path&, const fs::path& p) {
         Write(p,
               "0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n8\n0\n66\n1\n70\n64\n071\n-1\n72\n1\n"
               "0\nVERTEX\n8\n0\n10\n0\n20\n0\n30\n0\n70\n192\n0\nVERTEX\n8\n0\n10\n1\n20\n0\n30\n0\n70\n192\n"
               "0\nVERTEX\n8\n0\n10\n0\n20\n1\n30\n0\n70\n192\n0\nVERTEX\n8\n0\n10\n0\n20\n0\n30\n0\n70\n128\n"
               "71\n1\n72\n2\n73\n3\n0\nSEQEND\n0\nENDSEC\n0\nEOF\n");
       },
       "POLYLINE announces -1 vertices", 0},
      // The valid neighbour of the next two: a polyface quad and a 3DFACE, on two layers.
      {"a DXF polyface mesh and a quad", ".dxf", [](const fs::path&, const fs::path& p) { Write(p, DxfPolyfaceAndFace()); },
       nullptr, 2},
      // The parser would read the quad into the polyline.
      {"the same without the SEQEND after the polyface mesh", ".dxf",
       [](const fs::path&, const fs::path& p) { Write(p, DxfPolyfaceAndFace("71\n1\n72\n2\n73\n3\n74\n4\n", false)); },
       "has no SEQEND after its vertices, so the 3DFACE on line", 0},
      {"the same whose face names vertex 0", ".dxf",
       [](const fs::path&, const fs::path& p) { Write(p, DxfPolyfaceAndFace("71\n1\n72\n0\n73\n3\n")); },
       "names vertex 0 as its corner 2", 0},
      // A name that starts with '{', which the parser takes for the start of an application group.
      {"a DXF quad and faces after it on layers {L and B", ".dxf",
       [](const fs::path&, const fs::path& p) { Write(p, Replaced(kDxfQuad, "0\nENDSEC", DxfFace("{L", 0) + DxfFace("B", 5) + "0\nENDSEC")); },
       nullptr, 3},
      {"a DXF block placed in the drawing", ".dxf", [](const fs::path&, const fs::path& p) { Write(p, DxfBlocks(false)); },
       nullptr, 2},
      {"a DXF block placed in the drawing that places another", ".dxf",
       [](const fs::path&, const fs::path& p) { Write(p, DxfBlocks(true)); }, "blocks within blocks cannot be read here", 0},
      // What follows the EOF group is no part of the file.
      {"a DXF quad followed by a ^Z, notes and NUL padding", ".dxf",
       [](const fs::path&, const fs::path& p) { Write(p, std::string(kDxfQuad) + "\x1A" + "Drawn by hand\n" + std::string(64, '\0')); },
       nullptr, 1},

      // 3DS
      {"3DS whose editor runs past the end of its main chunk", ".3ds",
       [](const fs::path&, const fs::path& p) {
         std::string bytes = fixtures::Make3ds();
         uint32_t editor = 0;  // the editor follows the main chunk's header and version, at byte 16
         std::memcpy(&editor, bytes.data() + 18, 4);
         const uint32_t mainLength = 16 + editor - 1;
         std::memcpy(bytes.data() + 2, &mainLength, 4);
         Write(p, bytes);
       },
       "is damaged: the chunk 0x3D3D at byte 16 claims", 0},
      {"a 3DS face naming a vertex past its mesh's six", ".3ds",
       [](const fs::path&, const fs::path& p) {
         // The first face, (0, 1, 2), made (0, 1, 9).
         Write(p, Replaced(fixtures::Make3ds(), std::string("\x04\0\0\0\x01\0\x02\0", 8), std::string("\x04\0\0\0\x01\0\x09\0", 8)));
       },
       "face 0 of the mesh", 0},
      {"the 3DS file it was cut from", ".3ds", [](const fs::path&, const fs::path& p) { Write(p, fixtures::Make3ds()); },
       nullptr, 1},
      // Assimp appends a mesh's lists: faces of the second list are checked as the first's,
      // vertices of both lists count.
      {"the same with its vertices in two lists", ".3ds",
       [](const fs::path&, const fs::path& p) { Write(p, fixtures::Make3ds("brick.png", "", {.verticesFirst = 3})); },
       nullptr, 1},
      {"the same with its faces in two lists, the first naming vertex 6", ".3ds",
       [](const fs::path&, const fs::path& p) {
         Write(p, Replaced(fixtures::Make3ds("brick.png", "", {.facesFirst = 1}), std::string("\x01\0\0\0\x01\0\x02\0", 8),
                           std::string("\x01\0\0\0\x01\0\x06\0", 8)));
       },
       "face 0 of the mesh \"Panel\" names vertex 6, past its 6 vertices", 0},
      // Assimp moves corners past the texture coordinates onto the last one.
      {"the same with four texture coordinates for its six vertices", ".3ds",
       [](const fs::path&, const fs::path& p) { Write(p, fixtures::Make3ds("brick.png", "", {.uvs = 4})); },
       "names vertex 4, past its 4 texture coordinates", 0},
      // Assimp skips a chunk whose id it does not know: the mesh would be lost.
      {"the same with a bit of its editor chunk's id flipped", ".3ds",
       [](const fs::path&, const fs::path& p) {
         std::string bytes = fixtures::Make3ds();
         bytes[16] = static_cast<char>(bytes[16] ^ 0x10);  // 0x3D3D made 0x3D2D
         Write(p, bytes);
       },
       "the keyframer names the object \"Panel\"", 0},
      {"the same with a bit of its mesh object's id flipped", ".3ds",
       [](const fs::path&, const fs::path& p) {
         std::string bytes = fixtures::Make3ds();
         const size_t high = bytes.find("Panel") - 5;  // the high byte of its id
         bytes[high] = static_cast<char>(bytes[high] ^ 0x04);  // 0x4000 made 0x4400
         Write(p, bytes);
       },
       "the keyframer names the object \"Panel\"", 0},

      // Images

  };
  const kola_test::TempFolder folder("kola-hostile");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Hostile& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path path = folder.path() / ("case" + std::to_string(i) + c.ending);
    c.make(folder.path(), path);
    const std::string outcome = ImportInChild(path, folder.path() / "report");
    if (c.refusal) {
      EXPECT_EQ(outcome.rfind("refused ", 0), 0u) << outcome;
      EXPECT_NE(outcome.find(c.refusal), std::string::npos) << outcome;
    } else {
      EXPECT_EQ(outcome, "meshes " + std::to_string(c.meshes));
    }
  }
}

}  // namespace
