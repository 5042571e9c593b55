// The FBX reader of our own: the record scanner (binary in both layouts, raw and deflated
// arrays, ASCII), the mapping of records onto the object model, and damaged files refused
// with their reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/fbx/fbx_reader.h"
#include "platform/fbx/fbx_records.h"
#include "platform/fbx/formats.h"
#include "platform/fbx/transform.h"
#include "tests/fbx/fbx_bytes.h"
#include "tests/fbx/scene_find.h"
#include "tests/support/temp_folder.h"

namespace fbx {
namespace {

using namespace fbxbytes;

// ---- The scanner

std::vector<Rec> ArrayDocument(bool compressed) {
  // Builds one "Arrays" record whose six properties cover every binary array type code the test
  // reads back (d, f, i, l, b), plus an empty double array. It is followed by an empty Connections
  // section. The compressed flag is handed to every Array call, so the same values come out raw or
  // deflated.
  return {{"Objects",
           {},
           {{"Arrays",
             {Array<double>('d', {1.5, -2, 3}, compressed), Array<float>('f', {0.25f}, compressed),
              Array<int32_t>('i', {7, -8}, compressed), Array<int64_t>('l', {int64_t{1} << 40}, compressed),
              Array<uint8_t>('b', {1, 0, 1}, compressed), Array<double>('d', {}, compressed)},
             {}}}},
          {"Connections", {}, {}}};
}

// Each layout is paired with one raw and one deflated case: 7100 raw, 7400 deflated, 7500 raw,
// 7700 deflated. Together with the last test's 64-bit nesting case on 7500, this reaches both
// offset widths with both encodings. The same ArrayDocument is used throughout, so only the
// version and the encoding differ between iterations.
TEST(FbxRecords, ArraysReadAlikeInBothLayoutsRawOrDeflated) {
  const struct {
    uint32_t version;
    bool compressed;
  } cases[] = {{7100, false}, {7400, true}, {7500, false}, {7700, true}};
  for (const auto& c : cases) {
    // Labels any failure with the version and encoding, because the loop body is identical for all
    // four cases.
    SCOPED_TRACE(std::to_string(c.version) + (c.compressed ? " deflated" : " raw"));
    FbxFile file;
    ScanFbxRecords(File(c.version, ArrayDocument(c.compressed)), file);
    // The offset where the scanner stopped is printed with a failure. The ASSERT stops this
    // iteration, so nothing below runs on a half-scanned file.
    ASSERT_EQ(file.error, FbxScanError::kNone) << file.errorOffset;
    EXPECT_TRUE(file.binary);
    EXPECT_EQ(file.version, c.version);
    ASSERT_NE(file.Section("Objects"), nullptr);
    const FbxRecord* arrays = file.Section("Objects")->Child("Arrays");
    ASSERT_NE(arrays, nullptr);
    // The properties come back in the order they were written, so each index below is tied to one
    // array type.
    ASSERT_EQ(arrays->values.size(), 6u);
    // std::get throws if the scanner stored another element type, so a wrong type fails the test
    // instead of comparing by accident.
    EXPECT_EQ(std::get<std::vector<double>>(arrays->values[0]), (std::vector<double>{1.5, -2, 3}));
    EXPECT_EQ(std::get<std::vector<float>>(arrays->values[1]), (std::vector<float>{0.25f}));
    EXPECT_EQ(std::get<std::vector<int32_t>>(arrays->values[2]), (std::vector<int32_t>{7, -8}));
    // 1 << 40 does not fit in 32 bits, so this catches an 'l' array narrowed on the way in.
    EXPECT_EQ(std::get<std::vector<int64_t>>(arrays->values[3]), (std::vector<int64_t>{int64_t{1} << 40}));
    EXPECT_EQ(std::get<std::vector<uint8_t>>(arrays->values[4]), (std::vector<uint8_t>{1, 0, 1}));
    // An empty array still keeps its declared element type: the variant holds vector<double> with
    // no elements.
    EXPECT_TRUE(std::get<std::vector<double>>(arrays->values[5]).empty());
    // A top-level section with no children is still listed and found by name.
    EXPECT_NE(file.Section("Connections"), nullptr);
  }
}

TEST(FbxRecords, AsciiTokensCommentsStringsWordsAndArrays) {
  // The text exercises a leading ';' comment line, and a comment after a value. A quoted string
  // holds a comma, a colon and a semicolon that must not end it. A value list continues after a
  // trailing comma onto the next line, and '*N { a: ... }' arrays run over lines. A leading comma
  // comes before a string, and an empty block is included.
  const std::string text =
      "; FBX 7.4.0 project file\n"
      "FBXHeaderExtension:  {\n\tFBXVersion: 7400 ; a comment after a value\n}\n"
      "Objects:  {\n"
      "\tModel: 10, \"Model::A, with: colon; and semicolon\", \"Mesh\" {\n"
      "\t\tShading: T\n"
      "\t\tList: 1,2.5,\n\t\t   -3\n"
      "\t\tVertices: *4 {\n\t\t\ta: 0,1.5,\n\t\t\t2,3\n\t\t}\n"
      "\t\tIndices: *3 { a: 0,1,-3 }\n"
      "\t\tContent: ,\n\t\t  \"QUJD\"\n"
      "\t\tEmpty:  {\n\t\t}\n"
      "\t}\n"
      "}\n";
  FbxFile file;
  ScanFbxRecords(text, file);
  ASSERT_EQ(file.error, FbxScanError::kNone) << file.errorOffset;
  EXPECT_FALSE(file.binary);
  // The version is 7400, which both the first comment line and FBXVersion state.
  EXPECT_EQ(file.version, 7400u);
  const FbxRecord* model = file.Section("Objects")->Child("Model");
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->values.size(), 3u);
  // The unquoted 10 is kept as an integer value, not as text.
  EXPECT_EQ(model->Integer(0), 10);
  EXPECT_EQ(model->Text(1), "Model::A, with: colon; and semicolon");
  // FbxObjectName drops only the "Model::" prefix. The name keeps its own commas, colons and
  // semicolons: "Model::A, with: colon; and semicolon" gives "A, with: colon; and semicolon".
  EXPECT_EQ(FbxObjectName(model->Text(1)), "A, with: colon; and semicolon");
  // A bare word such as T is kept as text.
  EXPECT_EQ(model->Child("Shading")->Text(0), "T");
  std::vector<double> list;
  // Numbers collects all three values across the line break and returns true; the integers 1 and
  // -3 come out as doubles beside 2.5.
  ASSERT_TRUE(model->Child("List")->Numbers(list));
  EXPECT_EQ(list, (std::vector<double>{1, 2.5, -3}));
  // An ASCII '*4' array containing a decimal is stored as vector<double>.
  EXPECT_EQ(std::get<std::vector<double>>(model->Child("Vertices")->values.at(0)), (std::vector<double>{0, 1.5, 2, 3}));
  // An ASCII array of whole numbers is stored as vector<int64_t>, whatever width a binary file
  // would have used.
  EXPECT_EQ(std::get<std::vector<int64_t>>(model->Child("Indices")->values.at(0)), (std::vector<int64_t>{0, 1, -3}));
  // The comma before the string adds no empty value, so the string is the first value.
  EXPECT_EQ(model->Child("Content")->Text(0), "QUJD");
  ASSERT_NE(model->Child("Empty"), nullptr);
  // "Empty: { }" yields a record that exists but has no children.
  EXPECT_TRUE(model->Child("Empty")->children.empty());

  // The same after a byte order mark.
  FbxFile marked;
  // EF BB BF is the UTF-8 byte order mark; the scanner must skip it and read the rest as before.
  ScanFbxRecords("\xEF\xBB\xBF" + text, marked);
  EXPECT_EQ(marked.error, FbxScanError::kNone) << marked.errorOffset;
  // Only the count of top-level records is compared, which is enough to show nothing was lost or
  // added after the mark.
  EXPECT_EQ(marked.top.size(), file.top.size());
}

// An array property with every field given, true or not.
std::string RawArray(char type, uint32_t count, uint32_t encoding, const std::string& payload) {
  // Writes the type character, element count, encoding and byte length independently of the
  // payload, so a case can make any one of them disagree with the bytes. In these tests encoding 0
  // is raw and 1 is deflated.
  std::string s(1, type);
  Put(s, count);
  Put(s, encoding);
  Put(s, static_cast<uint32_t>(payload.size()));
  return s + payload;
}

// compressBound gives the largest size zlib's compress may need. The buffer is then cut to the
// length compress actually wrote.
std::string Deflated(const std::string& raw) {
  uLongf length = compressBound(static_cast<uLong>(raw.size()));
  std::string out(length, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  out.resize(length);
  return out;
}

// Places one array as the only value of Objects/Vertices in a 7400 file. The scanner therefore
// meets the damaged array after a well-formed prefix, and nothing else can be to blame.
std::string WithArray(const std::string& array) {
  return File(7400, {{"Objects", {}, {{"Vertices", {array}, {}}}}, {"Connections", {}, {}}});
}

// `levels` records, each inside the one before.
Rec Nested(int levels) {
  Rec r{"N", {}, {}};
  // The current record is copied into the children of a new one, which then replaces it.
  for (int i = 1; i < levels; ++i) r = Rec{"N", {}, {r}};
  return r;
}

TEST(FbxRecords, DamageIsFoundBeforeAnythingIsAllocatedForIt) {
  // 64 zero bytes are exactly eight doubles, so a count of 8 matches and any other count does not.
  const std::string eightDoubles(64, '\0');
  std::string countBeyondBytes = File(7400, {{"Objects", {}, {{"Qz", {I(1)}, {}}}}});
  // The record says it has 50 properties in the 5 bytes it holds.
  countBeyondBytes.replace(countBeyondBytes.find("Qz") - 9, 4, std::string("\x32\0\0\0", 4));
  std::string endPastFile = File(7400, {{"Objects", {}, {{"Qz", {I(1)}, {}}}}});
  // The first top-level record starts right after the header, and its first 4 bytes are its end
  // offset. Setting them to 65535 points well past the end of this short file.
  endPastFile.replace(kFbxBinaryHeaderSize, 4, std::string("\xff\xff\0\0", 4));
  std::string asciiDeep;
  // 100 unclosed-then-closed ASCII blocks nest deeper than the scanner accepts. The closing braces
  // are present, so only the depth is wrong.
  for (int i = 0; i < 100; ++i) asciiDeep += "N: {\n";
  for (int i = 0; i < 100; ++i) asciiDeep += "}\n";
  // Each count must match the payload exactly. Raw, 1000 or 7 doubles against 64 bytes give
  // kBadArray. Deflated, the inflated 64 bytes against 9 × 8 or 7 × 8 give kBadCompression. A
  // count of 0xFFFFFFFF must give kBadArray, not kBadCompression. Cutting the raw array to 40
  // bytes leaves 13 header bytes and 27 of the declared 64.
  const struct {
    const char* what;
    std::string bytes;
    FbxScanError error;
  } cases[] = {
      {"raw array counting more than it stores", WithArray(RawArray('d', 1000, 0, eightDoubles)), FbxScanError::kBadArray},
      {"raw array counting fewer than it stores", WithArray(RawArray('d', 7, 0, eightDoubles)), FbxScanError::kBadArray},
      {"deflated array counting one more", WithArray(RawArray('d', 9, 1, Deflated(eightDoubles))), FbxScanError::kBadCompression},
      {"deflated array counting one fewer", WithArray(RawArray('d', 7, 1, Deflated(eightDoubles))), FbxScanError::kBadCompression},
      {"deflated array that is no deflate stream", WithArray(RawArray('i', 2, 1, "not zlib")), FbxScanError::kBadCompression},
      {"huge count in a few deflated bytes", WithArray(RawArray('d', 0xFFFFFFFFu, 1, Deflated(eightDoubles))),
       FbxScanError::kBadArray},
      {"huge count stored raw", WithArray(RawArray('l', 0xFFFFFFFFu, 0, eightDoubles)), FbxScanError::kBadArray},
      {"unknown encoding", WithArray(RawArray('d', 8, 7, eightDoubles)), FbxScanError::kBadArray},
      {"array bytes past the record", WithArray(RawArray('d', 8, 0, eightDoubles).substr(0, 40)), FbxScanError::kBadArray},
      {"unknown property type", WithArray("Q1234"), FbxScanError::kBadRecord},
      {"more properties than bytes", countBeyondBytes, FbxScanError::kBadRecord},
      {"record ending past the file", endPastFile, FbxScanError::kCutShort},
      {"binary nesting without end", File(7400, {Nested(100)}), FbxScanError::kTooDeep},
      {"64-bit nesting without end", File(7500, {Nested(100)}), FbxScanError::kTooDeep},
      {"ascii nesting without end", asciiDeep, FbxScanError::kTooDeep},
      {"ascii array counting more", "Objects: {\n V: *5 {\n a: 1,2\n }\n}\n", FbxScanError::kBadArray},
      {"ascii array of words", "Objects: {\n V: *2 {\n a: 1,x\n }\n}\n", FbxScanError::kBadArray},
      {"ascii string without its end", "Objects: {\n Name: \"abc\n}\n", FbxScanError::kCutShort},
      {"ascii block without its end", "Objects: {\n V: 1\n", FbxScanError::kCutShort},
      {"ascii close without open", "Objects: 1\n}\n", FbxScanError::kBadRecord},
  };
  // Each case is scanned into a fresh FbxFile, so no error from an earlier case carries over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FbxFile file;
    ScanFbxRecords(c.bytes, file);
    EXPECT_EQ(file.error, c.error);
  }
  // Nesting up to the cap reads.
  FbxFile file;
  // Exactly kMaxFbxDepth levels still scan, so the cap is reached without being refused; only the
  // deeper cases above fail.
  ScanFbxRecords(File(7400, {Nested(static_cast<int>(kMaxFbxDepth))}), file);
  EXPECT_EQ(file.error, FbxScanError::kNone);
}

// ---- The mapping

class FbxReaderTest : public ::testing::Test {
 protected:
  // Each test starts with its own manager and a scene made from it.
  void SetUp() override {
    manager_ = Manager::Create();
    scene_ = Scene::Create(manager_, "");
  }
  // Destroys the scene before the manager, the reverse of their creation in SetUp.
  void TearDown() override {
    scene_->Destroy();
    manager_->Destroy();
  }

  // Reads into a fresh scene; the error code is kSuccess when it read.
  ImportError Read(std::string_view bytes) {
    scene_->Destroy();
    scene_ = Scene::Create(manager_, "");
    Failure failure;
    // The bytes come from memory; the path is only what the failure reports as its place.
    const bool ok = ReadFbxData(bytes, "/nowhere/scene.fbx", *scene_, failure);
    const ImportError error = failure.code;
    reason_ = failure.reason;
    // The return value and the error code must agree: true exactly when the code is kSuccess.
    EXPECT_EQ(ok, error == ImportError::kSuccess) << reason_;
    // failure.where is empty on success and names the given path on failure.
    EXPECT_EQ(failure.where, ok ? "" : "/nowhere/scene.fbx");
    if (!ok) {
      EXPECT_FALSE(reason_.empty());
      // A refused file must leave the new scene's root with no children, so nothing half read
      // survives.
      EXPECT_EQ(scene_->GetRootNode()->GetChildCount(), 0) << "a failed read leaves nothing under the root";
    }
    return error;
  }
  // Looks a node up by name from the root of the current scene_, which changes on every Read.
  Node* Find(const char* name) const { return FindNode(scene_->GetRootNode(), name); }

  // The scene as our ASCII writer writes it; empty (with a failure) when it cannot.
  std::string WrittenAscii() const {
    const kola_test::TempFolder folder("kola-ascii");
    const std::filesystem::path file = folder / "scene.fbx";
    Failure why;
    if (!IOPluginRegistry::Instance().GetWriter(1)->Write(*scene_, file.string(), IOSettings::Instance(), why)) {
      ADD_FAILURE() << why.reason;
      return {};
    }
    std::ifstream in(file, std::ios::binary);
    // istreambuf_iterator copies every byte unchanged, including whitespace and line ends.
    return std::string{std::istreambuf_iterator<char>(in), {}};
  }

  Manager* manager_ = nullptr;
  Scene* scene_ = nullptr;
  std::string reason_;
};

// Returns, for each polygon, its control point indices in the mesh's corner order.
std::vector<std::vector<int>> Polygons(const Mesh& mesh) {
  std::vector<std::vector<int>> out(static_cast<size_t>(mesh.GetPolygonCount()));
  for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
    for (int c = 0; c < mesh.GetPolygonSize(p); ++c) out[static_cast<size_t>(p)].push_back(mesh.GetPolygonVertex(p, c));
  }
  return out;
}

// std::to_string prints six decimals, so -1 becomes "-1.000000". Cube corner indices therefore
// reach the file as "3.000000", which the reader must take as whole numbers; the damaged-file test
// shows 2.5 being refused.
std::string Join(const std::vector<double>& values) {
  std::string out;
  for (double v : values) out += (out.empty() ? "" : ",") + std::to_string(v);
  return out;
}

// A unit cube as files store it: 8 control points, 6 quads, a normal per polygon corner,
// two uv sets on two layers, and two materials connected in the order Blue, Red although
// the file lists Red first.
std::string CubeText() {
  // These are eight corners as x, y, z triples. Point 6, at offsets 18 to 20, is (1, 1, 1).
  const std::vector<double> points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
  const std::vector<std::vector<int>> quads = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                               {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  const std::vector<std::array<double, 3>> faceNormals = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  std::vector<double> corners, normals;
  for (size_t f = 0; f < quads.size(); ++f) {
    for (size_t c = 0; c < 4; ++c) {
      // The last corner of each quad is stored as -index - 1 to mark the polygon's end. The first
      // quad {0, 3, 2, 1} is written 0, 3, 2, -2.
      corners.push_back(c == 3 ? -quads[f][c] - 1 : quads[f][c]);
      // The face normal is repeated at each of the four corners, giving 24 normals (72 numbers) by
      // polygon vertex.
      for (double n : faceNormals[f]) normals.push_back(n);
    }
  }
  // Formats an ASCII array whose '*N' counts numbers, not tuples: 24 coordinates give "*24".
  auto array = [](const std::vector<double>& v) { return "*" + std::to_string(v.size()) + " {\n a: " + Join(v) + "\n}\n"; };
  // map1 is stored ByVertice with 16 values (8 uv pairs). map2 is IndexToDirect with two uv pairs
  // and 24 indices of 1. Material indices give the first two faces material 0 and the other four
  // material 1. The connections attach Blue (301) before Red (300), so material 0 is Blue.
  return "; FBX 7.4.0 project file\nFBXHeaderExtension: {\n FBXVersion: 7400\n}\n"
         "Objects: {\n"
         " Geometry: 100, \"Geometry::CubeMesh\", \"Mesh\" {\n"
         "  Vertices: " + array(points) +
         "  PolygonVertexIndex: " + array(corners) +
         "  LayerElementNormal: 0 {\n   MappingInformationType: \"ByPolygonVertex\"\n"
         "   ReferenceInformationType: \"Direct\"\n   Normals: " + array(normals) + "  }\n"
         "  LayerElementUV: 0 {\n   Name: \"map1\"\n   MappingInformationType: \"ByVertice\"\n"
         "   ReferenceInformationType: \"Direct\"\n   UV: " + array(std::vector<double>(16, 0.5)) + "  }\n"
         "  LayerElementUV: 1 {\n   Name: \"map2\"\n   MappingInformationType: \"ByPolygonVertex\"\n"
         "   ReferenceInformationType: \"IndexToDirect\"\n   UV: *4 {\n a: 0,0,1,1\n }\n"
         "   UVIndex: " + array(std::vector<double>(24, 1)) + "  }\n"
         "  LayerElementMaterial: 0 {\n   MappingInformationType: \"ByPolygon\"\n"
         "   ReferenceInformationType: \"IndexToDirect\"\n   Materials: *6 {\n a: 0,0,1,1,1,1\n }\n  }\n"
         "  Layer: 0 {\n   LayerElement: {\n Type: \"LayerElementNormal\"\n TypedIndex: 0\n }\n"
         "   LayerElement: {\n Type: \"LayerElementUV\"\n TypedIndex: 0\n }\n"
         "   LayerElement: {\n Type: \"LayerElementMaterial\"\n TypedIndex: 0\n }\n  }\n"
         "  Layer: 1 {\n   LayerElement: {\n Type: \"LayerElementUV\"\n TypedIndex: 1\n }\n  }\n"
         " }\n"
         " Model: 200, \"Model::Cube\", \"Mesh\" {\n }\n"
         " Material: 300, \"Material::Red\", \"\" {\n  ShadingModel: \"lambert\"\n }\n"
         " Material: 301, \"Material::Blue\", \"\" {\n  ShadingModel: \"lambert\"\n }\n"
         "}\n"
         "Connections: {\n C: \"OO\",200,0\n C: \"OO\",100,200\n C: \"OO\",301,200\n C: \"OO\",300,200\n}\n";
}

TEST_F(FbxReaderTest, ACubeKeepsItsEightControlPointsAndItsLayersAsStored) {
  ASSERT_EQ(Read(CubeText()), ImportError::kSuccess) << reason_;
  Node* cube = Find("Cube");
  ASSERT_NE(cube, nullptr);
  const auto* mesh = Cast<Mesh>(cube->GetNodeAttribute());
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetName(), "CubeMesh");
  EXPECT_EQ(mesh->GetControlPointsCount(), 8);
  // Control points come back with w = 1; index 6 is the corner (1, 1, 1).
  EXPECT_EQ(mesh->ControlPoints()[6], (Vector4{1, 1, 1, 1}));
  // The stored last corner -2 is decoded back to 1, so the polygon lists plain indices.
  EXPECT_EQ(Polygons(*mesh)[0], (std::vector<int>{0, 3, 2, 1}));
  EXPECT_EQ(mesh->GetPolygonCount(), 6);

  ASSERT_EQ(mesh->GetLayerCount(), 2);
  const NormalElement* normals = mesh->GetLayer(0)->GetNormals();
  ASSERT_NE(normals, nullptr);
  // The test expects "ByPolygonVertex" and "Direct" mapped onto the model's enums as written.
  EXPECT_EQ(normals->mapping, MappingMode::kByPolygonVertex);
  EXPECT_EQ(normals->reference, ReferenceMode::kDirect);
  ASSERT_EQ(normals->direct.size(), 24u);
  // Entry 4 is the first corner of the second face, whose normal is (0, 0, 1). Normals come back
  // with w = 0.
  EXPECT_EQ(normals->direct[4], (Vector4{0, 0, 1, 0}));

  const UVElement* first = mesh->GetLayer(0)->GetUVs();
  const UVElement* second = mesh->GetLayer(1)->GetUVs();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->name, "map1");
  // The file's "ByVertice" is expected as kByControlPoint.
  EXPECT_EQ(first->mapping, MappingMode::kByControlPoint);
  // 16 numbers make 8 uv pairs, one per control point.
  EXPECT_EQ(first->direct.size(), 8u);
  EXPECT_EQ(second->name, "map2");
  EXPECT_EQ(second->reference, ReferenceMode::kIndexToDirect);
  // The index array is kept as stored, not expanded into direct values.
  EXPECT_EQ(second->index, std::vector<int32_t>(24, 1));

  // The node's materials in connection order; the element's indices point into them.
  ASSERT_EQ(cube->GetMaterialCount(), 2);
  EXPECT_EQ(cube->GetMaterial(0)->GetName(), "Blue");
  EXPECT_EQ(cube->GetMaterial(1)->GetName(), "Red");
  const MaterialElement* materials = mesh->GetLayer(0)->GetMaterials();
  ASSERT_NE(materials, nullptr);
  EXPECT_EQ(materials->index, (std::vector<int32_t>{0, 0, 1, 1, 1, 1}));
  // The element's direct list is the node's materials in connection order, so index 0 means Blue
  // and 1 means Red.
  EXPECT_EQ(materials->direct, (std::vector<SurfaceMaterial*>{cube->GetMaterial(0), cube->GetMaterial(1)}));
}

TEST_F(FbxReaderTest, PropertiesTheObjectLeavesOutComeFromItsTemplateAsStored) {
  const std::string text =
      "; FBX 7.4.0 project file\nFBXHeaderExtension: {\n FBXVersion: 7400\n}\n"
      "GlobalSettings: {\n Properties70: {\n"
      "  P: \"UpAxis\", \"int\", \"Integer\", \"\",2\n  P: \"UpAxisSign\", \"int\", \"Integer\", \"\",-1\n"
      "  P: \"FrontAxis\", \"int\", \"Integer\", \"\",1\n  P: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n"
      "  P: \"UnitScaleFactor\", \"double\", \"Number\", \"\",2.54\n }\n}\n"
      "Definitions: {\n"
      " ObjectType: \"NodeAttribute\" {\n"
      "  PropertyTemplate: \"FbxCamera\" {\n   Properties70: {\n"
      "    P: \"FieldOfView\", \"FieldOfView\", \"\", \"A\",33\n   }\n  }\n"
      "  PropertyTemplate: \"FbxLight\" {\n   Properties70: {\n"
      "    P: \"Color\", \"Color\", \"\", \"A\",0.8,0.8,0.8\n"
      "    P: \"Intensity\", \"Number\", \"\", \"A\",100\n"
      "    P: \"OuterAngle\", \"Number\", \"\", \"A\",45\n   }\n  }\n"
      " }\n"
      " ObjectType: \"Material\" {\n"
      "  PropertyTemplate: \"FbxSurfacePhong\" {\n   Properties70: {\n"
      "    P: \"DiffuseColor\", \"Color\", \"\", \"A\",0.5,0.6,0.7\n"
      "    P: \"DiffuseFactor\", \"Number\", \"\", \"A\",0.5\n"
      "    P: \"ShininessExponent\", \"Number\", \"\", \"A\",12\n   }\n  }\n"
      " }\n"
      "}\n"
      "Objects: {\n"
      " NodeAttribute: 1, \"NodeAttribute::SpotShape\", \"Light\" {\n  Properties70: {\n"
      "   P: \"LightType\", \"enum\", \"\", \"\",2\n   P: \"Intensity\", \"Number\", \"\", \"A\",1000\n  }\n }\n"
      " Model: 2, \"Model::Spot\", \"Light\" {\n }\n"
      " NodeAttribute: 3, \"NodeAttribute::EyeShape\", \"Camera\" {\n }\n"
      " Model: 4, \"Model::Eye\", \"Camera\" {\n }\n"
      " Material: 5, \"Material::Paint\", \"\" {\n  ShadingModel: \"phong\"\n  Properties70: {\n"
      "   P: \"DiffuseFactor\", \"Number\", \"\", \"A\",0.25\n  }\n }\n"
      " Model: 6, \"Model::Box\", \"Null\" {\n }\n"
      "}\n"
      "Connections: {\n C: \"OO\",2,0\n C: \"OO\",1,2\n C: \"OO\",4,0\n C: \"OO\",3,4\n"
      " C: \"OO\",6,0\n C: \"OO\",5,6\n}\n";
  // The light sets only LightType and Intensity, the camera sets nothing, and the material sets
  // only DiffuseFactor. Every other value checked below must come from the matching
  // PropertyTemplate.
  ASSERT_EQ(Read(text), ImportError::kSuccess) << reason_;

  const auto* light = Cast<Light>(Find("Spot")->GetNodeAttribute());
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->GetName(), "SpotShape");
  EXPECT_EQ(light->GetInt("LightType"), 2);
  // Intensity 1000 is the object's own and overrides the template's 100, while Color keeps the
  // template's 0.8.
  EXPECT_EQ(light->GetDouble3("Color"), (Double3{0.8, 0.8, 0.8}));  // not multiplied by the intensity
  EXPECT_EQ(light->GetDouble("Intensity"), 1000);
  // The template's OuterAngle of 45 is expected under the name "Cone angle".
  EXPECT_EQ(light->GetDouble("Cone angle"), 45);

  const auto* camera = Cast<Camera>(Find("Eye")->GetNodeAttribute());
  ASSERT_NE(camera, nullptr);
  // The camera object has no properties, so 33 comes from the FbxCamera template.
  EXPECT_EQ(camera->GetDouble("FieldOfView"), 33);

  const SurfaceMaterial* paint = Find("Box")->GetMaterial(0);
  ASSERT_NE(paint, nullptr);
  // ShadingModel "phong" makes a phong material, so the FbxSurfacePhong template supplies its
  // missing values.
  EXPECT_TRUE(paint->Is(ClassId::kSurfacePhong));
  EXPECT_EQ(paint->GetDouble3("DiffuseColor"), (Double3{0.5, 0.6, 0.7}));  // not multiplied by its factor
  // The object's 0.25 overrides the template's 0.5, while ShininessExponent 12 comes from the
  // template.
  EXPECT_EQ(paint->GetDouble("DiffuseFactor"), 0.25);
  EXPECT_EQ(paint->GetDouble("ShininessExponent"), 12);

  const GlobalSettings& settings = scene_->GetGlobalSettings();
  // The GlobalSettings Properties70 values land in the scene's settings fields by name.
  EXPECT_EQ(settings.upAxis, 2);
  EXPECT_EQ(settings.upAxisSign, -1);
  EXPECT_EQ(settings.frontAxis, 1);
  EXPECT_EQ(settings.coordAxis, 0);
  EXPECT_EQ(settings.unitScaleFactor, 2.54);

  // Written again, the file declares the same frame.
  const GlobalSettings read = settings;
  const kola_test::TempFolder folder("kola-frame");
  const std::filesystem::path file = folder / "frame.fbx";
  Failure why;
  // Writer 0 is the binary writer, the other writer used in these tests.
  ASSERT_TRUE(IOPluginRegistry::Instance().GetWriter(0)->Write(*scene_, file.string(), IOSettings::Instance(), why)) << why.reason;
  std::ifstream in(file, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(Read(written), ImportError::kSuccess) << reason_;
  // The whole GlobalSettings is compared, so any field the binary round trip changes fails here.
  EXPECT_EQ(scene_->GetGlobalSettings(), read);
}

// Pivots, offsets, pre-rotation and rotation order are folded into the node's translation,
// rotation and scaling: the node moves points as the file's full transform does.
TEST_F(FbxReaderTest, PivotsAndRotationOrderFoldIntoTheLocalTransform) {
  // Each case is checked by moving one point. Rotation about pivot (1, 0, 0): (2, 0, 0) is (1, 0,
  // 0) from the pivot, turned 90° about z to (0, 1, 0), plus the pivot gives (1, 1, 0). Scaling:
  // (1, 0, 0) × 2 + pivot gives (3, 0, 0). With RotationActive 1, x 90° takes (0, 0, 1) to (0, -1,
  // 0), and the z 90° pre-rotation then gives (1, 0, 0). With it off, the pre-rotation is ignored.
  const struct {
    const char* what;
    std::string properties;
    Double3 point, expected;
  } cases[] = {
      {"rotation about a pivot",
       "P: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",0,0,90\n"
       "P: \"RotationPivot\", \"Vector3D\", \"Vector\", \"\",1,0,0\n",
       {2, 0, 0}, {1, 1, 0}},
      {"scaling about a pivot",
       "P: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",2,2,2\n"
       "P: \"ScalingPivot\", \"Vector3D\", \"Vector\", \"\",1,0,0\n",
       {2, 0, 0}, {3, 0, 0}},
      {"rotation offset",
       "P: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",1,0,0\n"
       "P: \"RotationOffset\", \"Vector3D\", \"Vector\", \"\",0,5,0\n",
       {0, 0, 0}, {1, 5, 0}},
      {"pre-rotation after the rotation",
       "P: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",90,0,0\n"
       "P: \"PreRotation\", \"Vector3D\", \"Vector\", \"\",0,0,90\n"
       "P: \"RotationActive\", \"bool\", \"\", \"\",1\n",
       {0, 0, 1}, {1, 0, 0}},
      {"pre-rotation while rotation is not active",
       "P: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",90,0,0\n"
       "P: \"PreRotation\", \"Vector3D\", \"Vector\", \"\",0,0,90\n"
       "P: \"RotationActive\", \"bool\", \"\", \"\",0\n",
       {0, 0, 1}, {0, -1, 0}},
      {"rotation order ZYX",
       "P: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",90,90,0\n"
       "P: \"RotationOrder\", \"enum\", \"\", \"\",5\n",
       {1, 0, 0}, {0, 1, 0}},
      {"rotation order XYZ",
       "P: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",90,90,0\n",
       {1, 0, 0}, {0, 0, -1}},
  };
  // For rotation (90, 90, 0), XYZ applies x then y, taking (1, 0, 0) to (0, 0, -1). Order 5
  // applies z, then y, then x, giving (0, 1, 0) instead.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is a single null model directly under the root, so its global transform is its
    // local one.
    const std::string text = "Objects: {\n Model: 1, \"Model::N\", \"Null\" {\n  Properties70: {\n" + c.properties +
                             "  }\n }\n}\nConnections: {\n C: \"OO\",1,0\n}\n";
    ASSERT_EQ(Read(text), ImportError::kSuccess) << reason_;
    const Double3 moved = NodeGlobalTransform(*Find("N")).TransformPoint(c.point);
    // A tolerance is used because the angles go through trigonometry and come out only near whole
    // values.
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(moved[i], c.expected[i], 1e-9) << "component " << i;
  }
}

// A geometric transform moves the mesh of its node, not the node's children.
TEST_F(FbxReaderTest, AGeometricTransformMovesTheMeshAlone) {
  const std::string text =
      "Objects: {\n Geometry: 1, \"Geometry::T\", \"Mesh\" {\n"
      "  Vertices: *9 {\n a: 0,0,0,1,0,0,0,1,0\n }\n"
      "  PolygonVertexIndex: *3 {\n a: 0,1,-3\n }\n"
      "  LayerElementNormal: 0 {\n   MappingInformationType: \"ByControlPoint\"\n"
      "   ReferenceInformationType: \"Direct\"\n   Normals: *9 {\n a: 1,0,0,1,0,0,1,0,0\n }\n  }\n"
      " }\n"
      " Model: 2, \"Model::T\", \"Mesh\" {\n  Properties70: {\n"
      "   P: \"GeometricTranslation\", \"Vector3D\", \"Vector\", \"\",0,0,5\n"
      "   P: \"GeometricRotation\", \"Vector3D\", \"Vector\", \"\",0,0,90\n"
      "   P: \"GeometricScaling\", \"Vector3D\", \"Vector\", \"\",2,1,1\n  }\n }\n"
      " Model: 3, \"Model::Child\", \"Null\" {\n }\n}\n"
      "Connections: {\n C: \"OO\",2,0\n C: \"OO\",1,2\n C: \"OO\",3,2\n}\n";
  // The child model 3 hangs under the node carrying the geometric transform.
  ASSERT_EQ(Read(text), ImportError::kSuccess) << reason_;
  Node* node = Find("T");
  // The geometric offset is not folded into the node's own translation, and the child's
  // translation stays zero as well.
  EXPECT_EQ(node->GetDouble3("Lcl Translation"), (Double3{0, 0, 0}));
  EXPECT_EQ(Find("Child")->GetDouble3("Lcl Translation"), (Double3{0, 0, 0}));
  const auto* mesh = Cast<Mesh>(node->GetNodeAttribute());
  ASSERT_NE(mesh, nullptr);
  // (1, 0, 0) scaled by 2 in x, turned 90 degrees about z, moved 5 up z.
  const Vector4 moved = mesh->ControlPoints()[1];
  EXPECT_NEAR(moved.x, 0, 1e-12);
  EXPECT_NEAR(moved.y, 2, 1e-12);
  EXPECT_NEAR(moved.z, 5, 1e-12);
  // The normal (1, 0, 0) is turned to (0, 1, 0) by the rotation. The translation does not move it,
  // and it stays at length 1 despite the x scaling.
  const Vector4 normal = mesh->GetLayer(0)->GetNormals()->direct[0];
  EXPECT_NEAR(normal.x, 0, 1e-12);
  EXPECT_NEAR(normal.y, 1, 1e-12);
  EXPECT_NEAR(normal.z, 0, 1e-12);
}

// Values by edge follow the file's edge numbering (each edge named by the corner it starts
// at) onto the mesh's own.
TEST_F(FbxReaderTest, VisibilityByEdgeFollowsTheFilesEdges) {
  // The Edges array names file edges by their starting corner, in reverse: file edge 0 starts at
  // corner 3. Visibility is 1 only for file edge 0, so on the mesh only the edge from corner 3 may
  // be visible.
  const std::string text =
      "Objects: {\n Geometry: 1, \"Geometry::Q\", \"Mesh\" {\n"
      "  Vertices: *12 {\n a: 0,0,0,1,0,0,1,1,0,0,1,0\n }\n"
      "  PolygonVertexIndex: *4 {\n a: 0,1,2,-4\n }\n"
      "  Edges: *4 {\n a: 3,2,1,0\n }\n"
      "  LayerElementVisibility: 0 {\n   MappingInformationType: \"ByEdge\"\n"
      "   ReferenceInformationType: \"Direct\"\n   Visibility: *4 {\n a: 1,0,0,0\n }\n  }\n"
      " }\n Model: 2, \"Model::Q\", \"Mesh\" {\n }\n}\n"
      "Connections: {\n C: \"OO\",2,0\n C: \"OO\",1,2\n}\n";
  ASSERT_EQ(Read(text), ImportError::kSuccess) << reason_;
  const auto* mesh = Cast<Mesh>(Find("Q")->GetNodeAttribute());
  ASSERT_NE(mesh, nullptr);
  ASSERT_TRUE(mesh->HasEdges());
  const VisibilityElement* visibility = mesh->GetLayer(0)->GetVisibility();
  ASSERT_NE(visibility, nullptr);
  for (int corner = 0; corner < 4; ++corner) {
    bool visible = false;
    // The mesh's own edge index for each corner is looked up, then the visibility value is read by
    // that index.
    visibility->GetDirect(mesh->GetMeshEdgeIndexForPolygon(0, corner), visible);
    EXPECT_EQ(visible, corner == 3) << "edge from corner " << corner;
  }
}

// The same quad in every binary form: 32- and 64-bit offsets, arrays raw and deflated.
std::string BinaryQuad(uint32_t version, bool compressed) {
  // Normals are 'f' floats and UVIndex is an 'l' 64-bit array, while the model keeps 32-bit
  // indices. The reader must convert both. The model hangs from the root (id 0), and the geometry
  // (10) hangs from the model (20).
  return File(version,
              {{"FBXHeaderExtension", {}, {{"FBXVersion", {I(static_cast<int32_t>(version))}, {}}}},
               {"Objects",
                {},
                {{"Geometry",
                  {L(10), Name("Quad", "Geometry"), S("Mesh")},
                  {{"Vertices", {Array<double>('d', {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, compressed)}, {}},
                   {"PolygonVertexIndex", {Array<int32_t>('i', {0, 1, 2, -4}, compressed)}, {}},
                   {"LayerElementNormal",
                    {I(0)},
                    {{"MappingInformationType", {S("ByPolygonVertex")}, {}},
                     {"ReferenceInformationType", {S("Direct")}, {}},
                     {"Normals", {Array<float>('f', {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, compressed)}, {}}}},
                   {"LayerElementUV",
                    {I(0)},
                    {{"MappingInformationType", {S("ByPolygonVertex")}, {}},
                     {"ReferenceInformationType", {S("IndexToDirect")}, {}},
                     {"UV", {Array<double>('d', {0, 0, 1, 1}, compressed)}, {}},
                     {"UVIndex", {Array<int64_t>('l', {0, 1, 1, 0}, compressed)}, {}}}}}},
                 {"Model",
                  {L(20), Name("Quad", "Model"), S("Mesh")},
                  {{"Properties70", {}, {P("Lcl Translation", "Lcl Translation", {1, 2, 3})}}}}}},
               {"Connections", {}, {{"C", {S("OO"), L(20), L(0)}, {}}, {"C", {S("OO"), L(10), L(20)}, {}}}}});
}

TEST_F(FbxReaderTest, BinaryFilesReadAlikeInBothLayoutsRawOrDeflated) {
  for (const uint32_t version : {7100u, 7400u, 7500u, 7700u}) {
    for (const bool compressed : {false, true}) {
      SCOPED_TRACE(std::to_string(version) + (compressed ? " deflated" : " raw"));
      ASSERT_EQ(Read(BinaryQuad(version, compressed)), ImportError::kSuccess) << reason_;
      Node* quad = Find("Quad");
      ASSERT_NE(quad, nullptr);
      EXPECT_EQ(quad->GetDouble3("Lcl Translation"), (Double3{1, 2, 3}));
      const auto* mesh = Cast<Mesh>(quad->GetNodeAttribute());
      ASSERT_NE(mesh, nullptr);
      // Control points gain w = 1 whatever the binary form.
      EXPECT_EQ(mesh->ControlPoints(), (std::vector<Vector4>{{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}}));
      EXPECT_EQ(Polygons(*mesh), (std::vector<std::vector<int>>{{0, 1, 2, 3}}));
      // The float normals come back as doubles with w = 0.
      EXPECT_EQ(mesh->GetLayer(0)->GetNormals()->direct, std::vector<Vector4>(4, Vector4{0, 0, 1, 0}));
      EXPECT_EQ(mesh->GetLayer(0)->GetUVs()->index, (std::vector<int32_t>{0, 1, 1, 0}));
    }
  }
}

// A file cut short anywhere before its closing null record is refused, never half read.
TEST_F(FbxReaderTest, EveryCutOfABinaryFileIsRefused) {
  for (const uint32_t version : {7400u, 7500u}) {
    // The whole file is read first, so every refusal below comes from the cut itself.
    const std::string whole = BinaryQuad(version, true);
    ASSERT_EQ(Read(whole), ImportError::kSuccess) << reason_;
    // Every prefix length is tried, from 0 bytes up to one byte short of the whole file, each
    // refused as kFileCorrupted.
    for (size_t at = 0; at < whole.size(); ++at) {
      SCOPED_TRACE("cut at " + std::to_string(at) + " of " + std::to_string(whole.size()));
      ASSERT_EQ(Read(whole.substr(0, at)), ImportError::kFileCorrupted) << reason_;
    }
  }
}

TEST_F(FbxReaderTest, DamagedFilesAreRefusedWithTheirReason) {
  const std::string eightDoubles(64, '\0');
  // Builds a three-point mesh whose corner list is supplied by the case.
  const auto quadWith = [](const std::string& corners) {
    return "Objects: {\n Geometry: 1, \"Geometry::Q\", \"Mesh\" {\n  Vertices: *9 {\n a: 0,0,0,1,0,0,0,1,0\n }\n"
           "  PolygonVertexIndex: " + corners + "\n }\n Model: 2, \"Model::Q\", \"Mesh\" {\n }\n}\n"
           "Connections: {\n C: \"OO\",2,0\n C: \"OO\",1,2\n}\n";
  };
  // Each case must fail as kFileCorrupted, and the failure reason must contain the given phrase.
  // For example, a corner of -4 decodes to control point 3 while only points 0 to 2 exist. The
  // damaged header is padded with 40 spaces so that length alone is not what fails.
  const struct {
    const char* what;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"lying array length", WithArray(RawArray('d', 0x7FFFFFFF, 0, eightDoubles)), "array"},
      {"lying deflated length", WithArray(RawArray('d', 9, 1, Deflated(eightDoubles))), "inflate"},
      {"huge declared count", WithArray(RawArray('d', 0xFFFFFFFFu, 1, Deflated(eightDoubles))), "array"},
      {"deep nesting", File(7400, {Nested(1000)}), "nest"},
      {"corner past the control points", quadWith("*3 {\n a: 0,1,-4\n }"), "control point 3"},
      {"corners that are no numbers", quadWith("*3 {\n a: 0,1,2.5\n }"), "whole numbers"},
      {"header bytes changed", std::string("Kaydara FBX Binary   \x1a ") + std::string(40, ' '), "header"},
  };
  // Read also checks, for every case, that nothing was left under the root.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Read(c.bytes), ImportError::kFileCorrupted);
    EXPECT_NE(reason_.find(c.says), std::string::npos) << reason_;
  }
}

// A chain of models deeper than the scene can take is refused, whichever way the file
// connects it, and quickly.
TEST_F(FbxReaderTest, ModelChainsTooDeepAreRefused) {
  // There are 20000 models, all named M, linked into a single chain from the root. `down` lists
  // each link from parent side to child, 1 under 0 and then i under i - 1. `up` lists 1 under 0
  // first and the rest from the deepest link upward. Both orders must be refused for depth.
  const int count = 20000;
  std::string models, down, up;
  for (int i = 1; i <= count; ++i) models += " Model: " + std::to_string(i) + ", \"Model::M\", \"Null\" {\n }\n";
  for (int i = 1; i <= count; ++i) down += " C: \"OO\"," + std::to_string(i) + "," + std::to_string(i - 1) + "\n";
  up += " C: \"OO\",1,0\n";
  for (int i = count; i > 1; --i) up += " C: \"OO\"," + std::to_string(i) + "," + std::to_string(i - 1) + "\n";
  for (const std::string& connections : {down, up}) {
    EXPECT_EQ(Read("Objects: {\n" + models + "}\nConnections: {\n" + connections + "}\n"), ImportError::kFileCorrupted);
    EXPECT_NE(reason_.find("models nest deeper"), std::string::npos) << reason_;
  }
}

// A camera's lens agrees with its angle: what the writer puts beside FieldOfView gives the
// same angle to a reader that works it out from the lens, ours included.
TEST_F(FbxReaderTest, ACamerasLensGivesTheSameAngleAsItsFieldOfView) {
  // Builds a camera with only FieldOfView set, then writes it with the ASCII writer.
  auto* camera = scene_->Create<Camera>("EyeShape");
  camera->SetProperty("FieldOfView", 50.0);
  Node* eye = scene_->Create<Node>("Eye");
  eye->SetNodeAttribute(camera);
  scene_->GetRootNode()->AddChild(eye);
  std::string text = WrittenAscii();
  ASSERT_FALSE(text.empty());

  FbxFile scanned;
  ScanFbxRecords(text, scanned);
  ASSERT_EQ(scanned.error, FbxScanError::kNone);
  const FbxRecord* attribute = scanned.Section("Objects")->Child("NodeAttribute");
  ASSERT_NE(attribute, nullptr);
  std::map<std::string, double> lens;
  for (const FbxRecord& p : attribute->Child("Properties70")->children) {
    // Number(4) is the first value after a P record's name, type, subtype and flags. P records
    // without a number there are skipped.
    if (const auto value = p.Number(4)) lens[p.Text(0)] = *value;
  }
  EXPECT_EQ(lens["ApertureMode"], kApertureHorizontal);
  ASSERT_GT(lens["FocalLength"], 0);
  // The written focal length and film width must give back the 50° angle through FieldOfViewFor.
  EXPECT_NEAR(FieldOfViewFor(lens["FocalLength"], lens["FilmWidth"]), 50, 1e-9);

  // The same file with the angle left to the lens alone.
  const size_t angle = text.find("P: \"FieldOfView\"");
  ASSERT_NE(angle, std::string::npos);
  // Erases the FieldOfView line up to its newline, leaving an empty line.
  text.erase(angle, text.find('\n', angle) - angle);
  const std::string mode = "P: \"ApertureMode\", \"enum\", \"\", \"\", 1";
  const size_t at = text.find(mode);
  ASSERT_NE(at, std::string::npos) << text;
  // Replaces the final "1" of the ApertureMode line with "3". This relies on the writer's exact ",
  // 1" formatting, which the ASSERT above checks.
  text.replace(at + mode.size() - 1, 1, "3");
  ASSERT_EQ(Read(text), ImportError::kSuccess) << reason_;
  // With no FieldOfView line, the 50° must be worked out from the lens values alone.
  EXPECT_NEAR(Find("Eye")->GetNodeAttribute()->GetDouble("FieldOfView"), 50, 1e-9);
}

// A material's own "Opacity" decides how transparent it is, whatever its factor says; the
// factor counts only where the file gives no opacity. Written again, the two agree.
TEST_F(FbxReaderTest, OpacityDecidesTransparencyAndIsWrittenToAgree) {
  // Transparency is 1 - Opacity whenever Opacity is present: 0.25 gives 0.75, and 0.5 gives 0.5
  // despite a factor of 1. Without Opacity, the factor 0.4 is used as is. With neither, it is 0.
  const struct {
    const char* what;
    const char* properties;
    double transparency;
  } cases[] = {
      {"opacity only", "P: \"Opacity\", \"double\", \"Number\", \"\",0.25\n", 0.75},
      {"opacity beside a factor of 1",
       "P: \"TransparentColor\", \"Color\", \"\", \"A\",1,1,1\n P: \"TransparencyFactor\", \"Number\", \"\", \"A\",1\n"
       " P: \"Opacity\", \"double\", \"Number\", \"\",0.5\n",
       0.5},
      {"factor only", "P: \"TransparencyFactor\", \"Number\", \"\", \"A\",0.4\n", 0.4},
      {"neither", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = std::string("; FBX 7.4.0 project file\nFBXHeaderExtension: {\n FBXVersion: 7400\n}\n") +
                             "Objects: {\n Model: 1, \"Model::Box\", \"Null\" {\n }\n"
                             " Material: 2, \"Material::Glass\", \"\" {\n  ShadingModel: \"phong\"\n  Properties70: {\n " +
                             c.properties + "  }\n }\n}\nConnections: {\n C: \"OO\",1,0\n C: \"OO\",2,1\n}\n";
    ASSERT_EQ(Read(text), ImportError::kSuccess) << reason_;
    const SurfaceMaterial* glass = Find("Box")->GetMaterial(0);
    ASSERT_NE(glass, nullptr);
    // The transparency read is expected in the material's TransparencyFactor.
    EXPECT_NEAR(glass->GetDouble("TransparencyFactor"), c.transparency, 1e-12);

    // Writer 0 is binary and 1 is ASCII. Each writer's output is scanned with the record scanner,
    // not read into a scene.
    for (const int writer : {0, 1}) {  // binary and ASCII
      const kola_test::TempFolder folder("kola-opacity");
      const std::filesystem::path file = folder / "glass.fbx";
      Failure why;
      ASSERT_TRUE(IOPluginRegistry::Instance().GetWriter(writer)->Write(*scene_, file.string(), IOSettings::Instance(), why))
          << why.reason;
      std::ifstream in(file, std::ios::binary);
      FbxFile written;
      ScanFbxRecords(std::string{std::istreambuf_iterator<char>(in), {}}, written);
      ASSERT_EQ(written.error, FbxScanError::kNone);
      std::map<std::string, double> values;
      for (const FbxRecord& p : written.Section("Objects")->Child("Material")->Child("Properties70")->children) {
        if (const auto value = p.Number(4)) values[p.Text(0)] = *value;
      }
      EXPECT_NEAR(values["TransparencyFactor"], c.transparency, 1e-12) << writer;
      // Both written values must agree: the factor is the transparency and Opacity is its
      // complement, for example 0.75 and 0.25.
      EXPECT_NEAR(values["Opacity"], 1 - c.transparency, 1e-12) << writer;
    }
  }
}

// A light type or a blend mode outside the known ones is kept as the file stores it, not
// taken for a known one: the import decides what it means.
TEST_F(FbxReaderTest, LightTypesAndBlendModesOutsideTheirListsAreKeptAsStored) {
  const std::string text =
      "; FBX 7.4.0 project file\nFBXHeaderExtension: {\n FBXVersion: 7400\n}\n"
      "Objects: {\n"
      " NodeAttribute: 1, \"NodeAttribute::VolumeShape\", \"Light\" {\n  Properties70: {\n"
      "   P: \"LightType\", \"enum\", \"\", \"\",4\n  }\n }\n"
      " Model: 2, \"Model::Volume\", \"Light\" {\n }\n"
      " LayeredTexture: 3, \"LayeredTexture::Stack\", \"\" {\n  BlendModes: 7,1,2.5\n }\n"
      " Texture: 4, \"Texture::A\", \"\" {\n }\n Texture: 5, \"Texture::B\", \"\" {\n }\n"
      " Texture: 6, \"Texture::C\", \"\" {\n }\n"
      "}\n"
      "Connections: {\n C: \"OO\",2,0\n C: \"OO\",1,2\n C: \"OO\",4,3\n C: \"OO\",5,3\n C: \"OO\",6,3\n}\n";
  // LightType 4 and blend modes 7 and 2.5 fall outside what the expectations treat as known
  // values.
  ASSERT_EQ(Read(text), ImportError::kSuccess) << reason_;
  const auto* light = Cast<Light>(Find("Volume")->GetNodeAttribute());
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->GetInt("LightType"), 4);
  const LayeredTexture* stack = nullptr;
  // Keeps the last LayeredTexture found; the file defines only one.
  for (const auto& object : scene_->Objects()) {
    if (auto* layered = Cast<LayeredTexture>(object.get())) stack = layered;
  }
  ASSERT_NE(stack, nullptr);
  // Three textures are connected to the stack, giving three inputs that the three blend modes pair
  // with in order.
  ASSERT_EQ(stack->GetInputCount(), 3);
  EXPECT_EQ(stack->GetBlendMode(0), 7);
  EXPECT_EQ(stack->GetBlendMode(1), 1);
  EXPECT_EQ(stack->GetBlendMode(2), -1) << "no whole number: no mode";
}

// An orthographic camera's width is its full width in "OrthoZoom", as Blender writes and reads
// it: in metres whatever the file's unit (with its default scene units). Ours is the width its
// field of view spans at the point of interest, in the scene's unit.
TEST_F(FbxReaderTest, AnOrthographicCamerasWidthIsItsOrthoZoomInMetres) {
  // A field of view of 90° seen from 10 units away spans 2 × 10 × tan 45° = 20 units. OrthoZoom is
  // that in metres, taking the unit scale factor as centimetres per unit: 20 × 1 / 100 = 0.2, 20 ×
  // 100 / 100 = 20, and 20 × 2.54 / 100 = 0.508. A factor of 0 is written like 1.
  const struct {
    double unitScaleFactor, zoom;
  } cases[] = {{1, 0.2}, {100, 20}, {2.54, 0.508}, {0, 0.2} /* no unit: read as centimetres */};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unitScaleFactor);
    // A fresh scene for each case, because the settings and camera are built into scene_ before
    // writing.
    scene_->Destroy();
    scene_ = Scene::Create(manager_, "");
    GlobalSettings frame;
    frame.unitScaleFactor = c.unitScaleFactor;
    scene_->SetGlobalSettings(frame);
    auto* camera = scene_->Create<Camera>("PlanShape");
    camera->SetProperty("CameraProjectionType", int32_t{1});
    camera->SetProperty("FieldOfView", 90.0);
    camera->SetProperty("FocusDistance", 10.0);
    // Position and InterestPosition are 10 apart, the same as FocusDistance.
    camera->SetProperty("Position", Double3{0, 0, 10});
    camera->SetProperty("InterestPosition", Double3{0, 0, 0});
    Node* plan = scene_->Create<Node>("Plan");
    plan->SetNodeAttribute(camera);
    scene_->GetRootNode()->AddChild(plan);
    std::string text = WrittenAscii();
    ASSERT_FALSE(text.empty());
    const std::string zoom = "P: \"OrthoZoom\", \"double\", \"Number\", \"\", ";
    const size_t at = text.find(zoom);
    ASSERT_NE(at, std::string::npos) << text;
    // strtod reads the number that directly follows the OrthoZoom prefix in the written line.
    EXPECT_NEAR(std::strtod(text.c_str() + at + zoom.size(), nullptr), c.zoom, 1e-9);

    // The width alone gives the angle back: the file's angle and lens are taken out.
    for (const char* name : {"P: \"FieldOfView\"", "P: \"FocalLength\""}) {
      const size_t line = text.find(name);
      ASSERT_NE(line, std::string::npos) << name;
      text.erase(line, text.find('\n', line) - line);
    }
    ASSERT_EQ(Read(text), ImportError::kSuccess) << reason_;
    const NodeAttribute* read = Find("Plan")->GetNodeAttribute();
    EXPECT_EQ(read->GetInt("CameraProjectionType"), 1);
    // Reading the width back through the same unit rule must restore 90°, to 1e-9.
    EXPECT_NEAR(read->GetDouble("FieldOfView"), 90, 1e-9);
  }
}

}  // namespace
}  // namespace fbx
