// The FBX writers: a scene written in binary and in ASCII reads back through our own reader
// with what it held (and, binary, through Assimp directly); the binary file's records end
// where their headers say. What every writer must do (the same bytes for the same scene, a
// failed write that leaves an earlier file as it was) is tested over all of them in
// writer_test.cpp.
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <cmath>
#include <cstring>
#include <functional>

#include "platform/fbx/formats.h"
#include "platform/fbx/transform.h"
#include "platform/fbx/writer_support.h"
#include "tests/fbx/scene_find.h"
#include "tests/fbx/writer_fixture.h"
#include "tests/support/scene_reader.h"

namespace fbx {
namespace {

// Assimp carries values as floats.
constexpr double kTolerance = 1e-5;
constexpr double kAngleTolerance = 1e-3;  // degrees, after a float matrix is taken apart

// Pairs a trace label with a writer factory. The tests loop over kFormats so each check runs once
// per writer, and the names test compares make with MakeFbxBinaryWriter to choose which spelling
// of the name to expect.
struct Format {
  const char* name;
  std::unique_ptr<Writer> (*make)();
};
const Format kFormats[] = {{"binary", MakeFbxBinaryWriter}, {"ascii", MakeFbxAsciiWriter}};

::testing::AssertionResult Near(const Double3& actual, const Double3& expected, double tolerance = kTolerance) {
  for (size_t i = 0; i < 3; ++i) {
    // Written as a negated <= so that a NaN component fails: every comparison with NaN is false.
    if (!(std::abs(actual[i] - expected[i]) <= tolerance)) {
      return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ") is not ("
                                           << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

Double3 Sub(const Double3& a, const Double3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
// A zero-length vector divides by zero and gives non-finite components, which Near then rejects.
// The only use is the camera's view direction.
Double3 Normalized(const Double3& v) {
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / length, v[1] / length, v[2] / length};
}

// "child<parent" for every node under the root, parents by name, sorted.
std::vector<std::string> Hierarchy(const Scene& scene) {
  // Depth-first through an explicit stack. Visit order does not matter because the result is
  // sorted; the root itself is never listed.
  std::vector<std::string> out;
  std::vector<const Node*> stack{scene.GetRootNode()};
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    for (int i = 0; i < node->GetChildCount(); ++i) {
      const Node* child = node->GetChild(i);
      // A child of the root gets an empty parent part. For root→Parent→Child the result is
      // {"Child<Parent", "Parent<"}; nodes with the same name each add their own entry.
      out.push_back(child->GetName() + "<" + (node == scene.GetRootNode() ? "" : node->GetName()));
      stack.push_back(child);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A polygon as its corners show it: position, normal and uv of each, and its material.
struct Corner {
  // A corner with no normal or uv value keeps these zero-initialised, so two corners that both
  // lack them compare equal.
  Double3 position, normal;
  Vector2 uv;
};
struct Polygon {
  std::vector<Corner> corners;
  std::string material;
};

// Reads only layer 0. A node whose attribute is not a mesh gives an empty vector, and a missing
// layer gives polygons that carry positions only.
std::vector<Polygon> PolygonsOf(const Node& node) {
  const Mesh* mesh = Cast<Mesh>(node.GetNodeAttribute());
  std::vector<Polygon> out;
  if (!mesh) return out;
  const Layer* layer = mesh->GetLayer(0);
  const NormalElement* normals = layer ? layer->GetNormals() : nullptr;
  const UVElement* uvs = layer ? layer->GetUVs() : nullptr;
  for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
    Polygon polygon;
    const SurfaceMaterial* material = PolygonMaterial(node, *mesh, p);
    // A polygon whose material cannot be found compares by an empty material name.
    polygon.material = material ? material->GetName() : "";
    for (int c = 0; c < mesh->GetPolygonSize(p); ++c) {
      // Built from the polygon, the running corner index across the whole mesh, and the corner's
      // control point, so DirectPosition can resolve any mapping mode.
      const CornerRef at{p, mesh->GetPolygonVertexIndex(p) + c, mesh->GetPolygonVertex(p, c)};
      const Vector4& point = mesh->ControlPoints()[static_cast<size_t>(at.controlPoint)];
      Corner corner{{point.x, point.y, point.z}, {}, {}};
      // A negative position from DirectPosition means the corner has no value, and the normal
      // stays zero.
      if (const int i = normals ? DirectPosition(*normals, at) : -1; i >= 0) {
        const Vector4& n = normals->direct[static_cast<size_t>(i)];
        corner.normal = {n.x, n.y, n.z};
      }
      if (const int i = uvs ? DirectPosition(*uvs, at) : -1; i >= 0) corner.uv = uvs->direct[static_cast<size_t>(i)];
      polygon.corners.push_back(corner);
    }
    out.push_back(std::move(polygon));
  }
  return out;
}

// Corners are compared in order, so the same polygon listed from another starting corner counts as
// different. Positions, normals and uvs all use kTolerance.
bool SamePolygon(const Polygon& a, const Polygon& b) {
  if (a.material != b.material || a.corners.size() != b.corners.size()) return false;
  for (size_t i = 0; i < a.corners.size(); ++i) {
    const Corner& x = a.corners[i];
    const Corner& y = b.corners[i];
    if (!Near(x.position, y.position) || !Near(x.normal, y.normal) || std::abs(x.uv.x - y.uv.x) > kTolerance ||
        std::abs(x.uv.y - y.uv.y) > kTolerance) {
      return false;
    }
  }
  return true;
}

// Every polygon of `expected` is in `actual` (Assimp regroups polygons by material), and
// there are no others.
::testing::AssertionResult SamePolygons(const std::vector<Polygon>& actual, const std::vector<Polygon>& expected) {
  // Polygon order is not compared, only the count and that each expected polygon has a match. The
  // first unmatched index is reported.
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << actual.size() << " polygons, not " << expected.size();
  }
  for (size_t i = 0; i < expected.size(); ++i) {
    const bool found =
        std::any_of(actual.begin(), actual.end(), [&](const Polygon& p) { return SamePolygon(p, expected[i]); });
    if (!found)
      return ::testing::AssertionFailure() << "polygon " << i << " (" << expected[i].material << ") is missing";
  }
  return ::testing::AssertionSuccess();
}

// Reads four bytes at pos as a host-order uint32_t. Callers check that pos + 4 lies within the
// data before calling.
uint32_t U32(std::string_view d, size_t pos) {
  uint32_t v;
  std::memcpy(&v, d.data() + pos, 4);
  return v;
}

// Walks a binary FBX 7.4 file record by record, each checked against its own header.
class BinaryLayout {
 public:
  // Keeps only a view. The data must outlive the layout: at the use below, the string returned by
  // Read lives until the end of the full expression, so Check runs while it exists.
  explicit BinaryLayout(std::string_view data) : d_(data) {}

  ::testing::AssertionResult Check() {
    // Bytes 0–22 are the magic and 23–26 the version, so the first record starts at byte 27. The
    // 27-byte size check keeps both reads in range.
    const std::string_view magic("Kaydara FBX Binary  \0\x1a\0", 23);
    if (d_.size() < 27 || d_.substr(0, 23) != magic) return ::testing::AssertionFailure() << "no binary FBX header";
    if (U32(d_, 23) != 7400) return ::testing::AssertionFailure() << "version " << U32(d_, 23);
    size_t pos = 27;
    // The top-level list may use the whole file as its limit; it must still close with its own
    // null record before the footer.
    if (!List(pos, d_.size(), 0)) return ::testing::AssertionFailure() << error_;
    // A file whose top-level list is only the null record fails here.
    if (records_ == 0) return ::testing::AssertionFailure() << "no records";
    // The footer: 16 bytes with fixed high nibbles, zeros to a 16-byte boundary, 4 zeros,
    // the version, 120 zeros and 16 fixed bytes that end the file.
    const unsigned char nibbles[] = {0xf, 0xb, 0xa, 0x0, 0xd, 0xc, 0xd, 0x6, 0xb, 0x7, 0xf, 0x8, 0x1, 0xf, 0x2, 0x7};
    // Only the high four bits of each of these 16 bytes are checked.
    if (pos + 16 > d_.size()) return ::testing::AssertionFailure() << "no footer";
    for (size_t i = 0; i < 16; ++i) {
      if ((static_cast<unsigned char>(d_[pos + i]) >> 4) != nibbles[i]) {
        return ::testing::AssertionFailure() << "footer byte " << i;
      }
    }
    pos += 16;
    // Pads to the next multiple of 16. With pos at 1000, 1000 % 16 is 8 and padding is 8; with pos
    // at 1008 the outer % 16 turns 16 into 0.
    const size_t padding = (16 - pos % 16) % 16;
    const std::string end("\xf8\x5a\x8c\x6a\xde\xf5\xd9\x7e\xec\xe9\x0c\xe3\x75\x8f\x29\x0b", 16);
    // Checking the exact length first keeps the Zeros and substr calls below inside the data.
    if (d_.size() != pos + padding + 4 + 4 + 120 + 16) return ::testing::AssertionFailure() << "footer length";
    // Layout after the padding: four zeros, the version at pos+padding+4, 120 zeros from
    // pos+padding+8, and the fixed bytes from pos+padding+128 to the end.
    if (!Zeros(pos, padding + 4) || U32(d_, pos + padding + 4) != 7400 || !Zeros(pos + padding + 8, 120) ||
        d_.substr(pos + padding + 128) != end) {
      return ::testing::AssertionFailure() << "footer content";
    }
    return ::testing::AssertionSuccess();
  }

 private:
  // Does no bounds check of its own and relies on the length check in Check.
  bool Zeros(size_t from, size_t count) const {
    return std::all_of(d_.begin() + static_cast<ptrdiff_t>(from), d_.begin() + static_cast<ptrdiff_t>(from + count),
                       [](char c) { return c == 0; });
  }
  // Keeps the message and returns false, so callers can return its result directly.
  bool Fail(const std::string& why, size_t at) {
    error_ = why + " (at byte " + std::to_string(at) + ")";
    return false;
  }

  // Records from `pos` up to and including the null record that closes the list.
  bool List(size_t& pos, size_t limit, int depth) {
    for (;;) {
      // The header needs 13 bytes; the last of them, the name length, is at pos + 12.
      if (pos + 13 > limit) return Fail("a list runs past its end without a null record", pos);
      const uint32_t end = U32(d_, pos), count = U32(d_, pos + 4), bytes = U32(d_, pos + 8);
      const size_t nameLength = static_cast<unsigned char>(d_[pos + 12]);
      // An all-zero header is the null record that ends this list; pos moves past it.
      if (end == 0 && count == 0 && bytes == 0 && nameLength == 0) {
        pos += 13;
        return true;
      }
      // Counts non-null records at every depth; Check needs at least one.
      ++records_;
      const std::string name(d_.substr(pos + 13, nameLength));
      size_t p = pos + 13 + nameLength;
      const size_t propertiesEnd = p + bytes;
      // A record must end within its parent's limit, and its properties must end within the
      // record.
      if (end > limit || propertiesEnd > end) return Fail("record " + name + " ends past its parent", pos);
      for (uint32_t i = 0; i < count; ++i) {
        // Property advances p across one property and fails if that property would pass
        // propertiesEnd.
        if (!Property(p, propertiesEnd)) return Fail("record " + name + ": bad property " + std::to_string(i), pos);
      }
      // The properties must fill the declared byte length exactly, neither more nor less.
      if (p != propertiesEnd) return Fail("record " + name + ": property list length is wrong", pos);
      // A child list is parsed only when bytes remain after the properties. A record without
      // children ends right after its properties and needs no null record.
      if (p < end && !List(p, end, depth + 1)) return false;
      // A record must end exactly at its stated offset, whether after its properties or after its
      // child list.
      if (p != end) {
        return Fail("record " + name + " says it ends at " + std::to_string(end) + ", it ends at " + std::to_string(p),
                    pos);
      }
      // Continues with the next sibling at the record's stated end.
      pos = end;
    }
  }

  // Reads a one-byte type code and skips its payload, advancing p. It fails on an unknown code or
  // a payload that would pass end.
  bool Property(size_t& p, size_t end) {
    if (p >= end) return false;
    const char type = d_[p++];
    size_t size = 0;
    switch (type) {
      case 'C':
        size = 1;
        break;
      case 'Y':
        size = 2;
        break;
      case 'I':
      case 'F':
        size = 4;
        break;
      case 'D':
      case 'L':
        size = 8;
        break;
      case 'S':
      case 'R':
        // Strings and raw data carry a four-byte length before their bytes.
        if (p + 4 > end) return false;
        size = 4 + U32(d_, p);
        break;
      case 'd':
      case 'l':
      case 'i':
      case 'f':
      case 'b': {
        // The array header is a count, an encoding and a byte length, four bytes each. A 'd' array
        // of 3 has header 3, 0, 24 and takes 12 + 24 = 36 bytes.
        if (p + 12 > end) return false;
        const size_t element = type == 'd' || type == 'l' ? 8 : type == 'b' ? 1 : 4;
        // Arrays are stored as they are (encoding 0), so their length follows from the count.
        if (U32(d_, p + 4) != 0 || U32(d_, p + 8) != U32(d_, p) * element) return false;
        size = 12 + U32(d_, p + 8);
        break;
      }
      default:
        return false;
    }
    // Written as end - p rather than p + size to avoid overflow; p never exceeds end at this
    // point.
    if (size > end - p) return false;
    p += size;
    return true;
  }

  // Not owned; see the constructor.
  std::string_view d_;
  std::string error_;
  size_t records_ = 0;
};

// Write runs the given writer on the fixture's scene with this test's settings and copies out the
// failure reason for assertion messages.
class FbxWriterTest : public WriterFixture {
 protected:
  bool Write(Writer& writer, const std::string& path, std::string& reason) {
    Failure failure;
    const bool written = writer.Write(*scene, path, settings, failure);
    reason = failure.reason;
    return written;
  }

  // Shared by every write within a test; the media test changes its embedding flag between
  // iterations.
  IOSettings settings;
  // Members initialise in declaration order after the base, so manager already exists when the
  // reader is built.
  kola_test::SceneReader reader{manager};
};

// Writes the layered sample in each format to its own file and reads it back through the test
// reader. Hierarchy, polygons, local transforms, materials, camera and lights are each compared
// against the sample's own values or its built scene.
TEST_F(FbxWriterTest, EachWriterRoundTripsTheSceneThroughOurReader) {
  BuildSample(Sample::kLayers);
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    auto writer = format.make();
    EXPECT_TRUE(writer->IsFbx());
    const std::string path = File(std::string(format.name) + ".fbx");
    std::string reason;
    ASSERT_TRUE(Write(*writer, path, reason)) << reason;
    const Scene* read = reader.Read(path, reason);
    ASSERT_NE(read, nullptr) << reason;

    EXPECT_EQ(Hierarchy(*read), Hierarchy(*scene));

    for (const char* name : {"Parent", "Child"}) {
      const Node* node = FindNode(read->GetRootNode(), name);
      ASSERT_NE(node, nullptr) << name;
      // The expected polygons come from the source scene's node of the same name.
      EXPECT_TRUE(SamePolygons(PolygonsOf(*node), PolygonsOf(*FindNode(scene->GetRootNode(), name)))) << name;
    }

    // The rotated and scaled node keeps its own values.
    const Node* readChild = FindNode(read->GetRootNode(), "Child");
    EXPECT_TRUE(Near(readChild->GetDouble3("Lcl Translation"), {0, 0, 1}));
    EXPECT_TRUE(Near(readChild->GetDouble3("Lcl Rotation"), {30, -20, 45}, kAngleTolerance));
    EXPECT_TRUE(Near(readChild->GetDouble3("Lcl Scaling"), {1, 2, 3}));
    EXPECT_TRUE(Near(FindNode(read->GetRootNode(), "Parent")->GetDouble3("Lcl Translation"), {1, 2, 3}));

    // Colours as stored, not multiplied by their factors; the texture by its file name.
    const Node* readParent = FindNode(read->GetRootNode(), "Parent");
    ASSERT_EQ(readParent->GetMaterialCount(), 2);
    const SurfaceMaterial* brick = readParent->GetMaterial(0);
    const SurfaceMaterial* plain = readParent->GetMaterial(1);
    // The order in which materials are read back is not relied on; swapping puts Brick first if it
    // came second.
    if (brick->GetName() != "Brick") std::swap(brick, plain);
    ASSERT_EQ(brick->GetName(), "Brick");
    EXPECT_TRUE(brick->Is(ClassId::kSurfacePhong));
    EXPECT_TRUE(Near(brick->GetDouble3("DiffuseColor"), {0.7, 0.3, 0.2}));
    EXPECT_NEAR(brick->GetDouble("DiffuseFactor"), 0.5, kTolerance);
    EXPECT_TRUE(Near(brick->GetDouble3("SpecularColor"), {0.5, 0.4, 0.3}));
    EXPECT_NEAR(brick->GetDouble("ShininessExponent"), 32, kTolerance);
    EXPECT_EQ(DiffuseTextureFile(*brick), "brick.png");
    ASSERT_EQ(plain->GetName(), "Plain");
    // Plain must read back as a non-Phong material.
    EXPECT_FALSE(plain->Is(ClassId::kSurfacePhong));
    EXPECT_TRUE(Near(plain->GetDouble3("DiffuseColor"), {0.1, 0.5, 0.9}));
    EXPECT_EQ(DiffuseTextureFile(*plain), "");
    ASSERT_EQ(readChild->GetMaterialCount(), 1);
    EXPECT_TRUE(Near(readChild->GetMaterial(0)->GetDouble3("DiffuseColor"), {0.2, 0.8, 0.2}));

    // The camera where its properties put it, whatever its node held; the node under it
    // stays where it was.
    const Node* cam = FindNode(read->GetRootNode(), "Cam");
    ASSERT_NE(cam, nullptr);
    const auto* camera = Cast<Camera>(cam->GetNodeAttribute());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetName(), "CamAttr");
    EXPECT_TRUE(Near(camera->GetDouble3("Position"), {10, 2, 0}));
    // The reader puts the point of interest at the focus distance along the view.
    EXPECT_TRUE(
        Near(Normalized(Sub(camera->GetDouble3("InterestPosition"), camera->GetDouble3("Position"))), {-1, 0, 0}));
    EXPECT_TRUE(Near(camera->GetDouble3("UpVector"), {0, 1, 0}));
    EXPECT_NEAR(camera->GetDouble("FieldOfView"), 60, kTolerance);
    EXPECT_NEAR(camera->GetDouble("NearPlane"), 1, kTolerance);
    EXPECT_NEAR(camera->GetDouble("FarPlane"), 500, kTolerance);
    const Node* camChild = FindNode(read->GetRootNode(), "CamChild");
    ASSERT_NE(camChild, nullptr);
    // The camera node's own transform must not move its child: CamChild's origin must land at (1,
    // 0, 10).
    EXPECT_TRUE(Near(NodeGlobalTransform(*camChild).TransformPoint({0, 0, 0}), {1, 0, 10}));

    struct Expected {
      const char* node;
      int32_t type;
      Double3 color;
    };
    // Each light is checked for the type number and colour the sample gave it.
    for (const Expected& e : {Expected{"Bulb", 0, {1, 0.5, 0.25}}, Expected{"Sun", 1, {1, 1, 0.9}},
                              Expected{"Spot", 2, {0.2, 0.4, 0.6}}}) {
      const Node* node = FindNode(read->GetRootNode(), e.node);
      ASSERT_NE(node, nullptr) << e.node;
      const auto* light = Cast<Light>(node->GetNodeAttribute());
      ASSERT_NE(light, nullptr) << e.node;
      EXPECT_EQ(light->GetInt("LightType"), e.type) << e.node;
      EXPECT_TRUE(Near(light->GetDouble3("Color"), e.color)) << e.node;
    }
    const auto* spot = Cast<Light>(FindNode(read->GetRootNode(), "Spot")->GetNodeAttribute());
    // Only the spot light's cone and hotspot angles are checked.
    EXPECT_NEAR(spot->GetDouble("Cone angle"), 40, kTolerance);
    EXPECT_NEAR(spot->GetDouble("HotSpot"), 30, kTolerance);
  }
}

// Checks the binary file's record layout with BinaryLayout, then reads the file through Assimp
// with no post-processing flags.
TEST_F(FbxWriterTest, BinaryFileIsLaidOutAsItsHeadersSayAndAssimpReadsIt) {
  BuildSample(Sample::kLayers);
  auto writer = MakeFbxBinaryWriter();
  EXPECT_EQ(writer->Description(), "FBX binary (*.fbx)");
  std::string reason;
  ASSERT_TRUE(Write(*writer, File("scene.fbx"), reason)) << reason;
  EXPECT_TRUE(BinaryLayout(Read(File("scene.fbx"))).Check());

  Assimp::Importer importer;
  const aiScene* ai = importer.ReadFile(File("scene.fbx"), 0);
  ASSERT_NE(ai, nullptr) << importer.GetErrorString();
  // The parent's two materials split its polygons in two meshes.
  EXPECT_EQ(ai->mNumMeshes, 3u);
  EXPECT_EQ(ai->mNumCameras, 1u);
  EXPECT_EQ(ai->mNumLights, 3u);
  // The child must keep its name through Assimp.
  EXPECT_NE(ai->mRootNode->FindNode("Child"), nullptr);
}

TEST_F(FbxWriterTest, AsciiFileOpensWithItsVersionLine) {
  // Writes the fixture's scene without building a sample.
  auto writer = MakeFbxAsciiWriter();
  EXPECT_EQ(writer->Description(), "FBX ascii (*.fbx)");
  std::string reason;
  ASSERT_TRUE(Write(*writer, File("empty.fbx"), reason)) << reason;
  // rfind with start 0 can only match at offset 0, so a result of 0 means the file begins with
  // this line.
  EXPECT_EQ(Read(File("empty.fbx")).rfind("; FBX 7.4.0 project file\n", 0), 0u);
}

// Indices 0 and 1 must give the binary and ASCII writers in that order, each with its description.
TEST_F(FbxWriterTest, TheRegistryNumbersTheWritersZeroAndOne) {
  const IOPluginRegistry& registry = IOPluginRegistry::Instance();
  EXPECT_EQ(registry.GetWriterFormatDescription(0), "FBX binary (*.fbx)");
  EXPECT_EQ(registry.GetWriterFormatDescription(1), "FBX ascii (*.fbx)");
  // Writing an empty scene through the registry's writers gives files our reader takes.
  for (int format : {0, 1}) {
    std::string reason;
    const std::string path = File("empty" + std::to_string(format) + ".fbx");
    ASSERT_TRUE(Write(*registry.GetWriter(format), path, reason)) << reason;
    const Scene* read = reader.Read(path, reason);
    ASSERT_NE(read, nullptr) << format << ": " << reason;
    // The reader adds nothing under the root of an empty scene.
    EXPECT_EQ(read->GetRootNode()->GetChildCount(), 0);
  }
}

// Layer elements whose indices point outside their arrays, or whose arrays are short,
// still give files that read: a bad index is written as -1, a short direct array as it is.
TEST_F(FbxWriterTest, DamagedLayerElementsStillGiveFilesThatRead) {
  // Each case damages layer 0 of a fresh quad. The test only asks that the file writes, reads
  // back, and keeps one four-cornered polygon.
  struct Case {
    const char* what;
    std::function<void(Layer&)> damage;
  };
  const Case cases[] = {
      {"uv index past the uvs",
       [](Layer& l) {
         auto e = std::make_unique<UVElement>();
         e->mapping = MappingMode::kByPolygonVertex;
         e->reference = ReferenceMode::kIndexToDirect;
         e->direct = {{0, 0}, {1, 1}};
         // Two uvs: 9 points past them and -5 is negative.
         e->index = {0, 9, 1, -5};
         l.SetUVs(std::move(e));
       }},
      {"short uv index",
       [](Layer& l) {
         auto e = std::make_unique<UVElement>();
         e->mapping = MappingMode::kByPolygonVertex;
         e->reference = ReferenceMode::kIndexToDirect;
         e->direct = {{0, 0}};
         // One index for four corners.
         e->index = {0};
         l.SetUVs(std::move(e));
       }},
      {"normals by control point through an index past them",
       [](Layer& l) {
         auto e = std::make_unique<NormalElement>();
         // The mapping is left as constructed; one normal, with index 3 past it.
         e->reference = ReferenceMode::kIndexToDirect;
         e->direct = {{0, 0, 1, 0}};
         e->index = {0, 3, 0, 0};
         l.SetNormals(std::move(e));
       }},
      {"short direct normals",
       [](Layer& l) {
         auto e = std::make_unique<NormalElement>();
         e->mapping = MappingMode::kByPolygonVertex;
         e->direct = {{0, 0, 1, 0}};
         l.SetNormals(std::move(e));
       }},
      {"material index past the node's materials",
       [](Layer& l) {
         auto e = std::make_unique<MaterialElement>();
         e->mapping = MappingMode::kByPolygon;
         e->reference = ReferenceMode::kIndexToDirect;
         // The node gets a single material, so 4 is out of range.
         e->index = {4};
         l.SetMaterials(std::move(e));
       }},
      {"materials by control point",
       [](Layer& l) {
         auto e = std::make_unique<MaterialElement>();
         e->reference = ReferenceMode::kIndexToDirect;
         // The mapping is left as constructed, and index 1 is past the single material.
         e->index = {0, 1, 0, 1};
         l.SetMaterials(std::move(e));
       }},
      {"several materials for all",
       [](Layer& l) {
         auto e = std::make_unique<MaterialElement>();
         e->mapping = MappingMode::kAllSame;
         e->reference = ReferenceMode::kIndexToDirect;
         // Three indices where all-same mapping uses one.
         e->index = {0, 0, 0};
         l.SetMaterials(std::move(e));
       }},
  };
  // Created in the scene but not linked under the root.
  Node* removed = scene->Create<Node>("Removed");  // not under the root: never written
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds a new mesh and node, both named Quad.
    Mesh* mesh = MakeMesh("Quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
    c.damage(*mesh->GetLayer(0));
    Node* node = AddNode(scene->GetRootNode(), "Quad", mesh);
    node->AddMaterial(scene->Create<SurfaceLambert>("Only"));
    for (const Format& format : kFormats) {
      auto writer = format.make();
      std::string reason;
      ASSERT_TRUE(Write(*writer, File("damaged.fbx"), reason)) << format.name << ": " << reason;
      const Scene* read = reader.Read(File("damaged.fbx"), reason);
      ASSERT_NE(read, nullptr) << format.name << ": " << reason;
      const Node* quad = FindNode(read->GetRootNode(), "Quad");
      ASSERT_NE(quad, nullptr) << format.name;
      const std::vector<Polygon> polygons = PolygonsOf(*quad);
      // Only the polygon's survival and corner count are checked, not its values.
      ASSERT_EQ(polygons.size(), 1u) << format.name;
      EXPECT_EQ(polygons[0].corners.size(), 4u) << format.name;
    }
    // Moving the node away from the root leaves the next case's FindNode only its own Quad.
    removed->AddChild(node);  // out of the next case's way
  }
}

// A polygon without corners cannot be stored; leaving it out must not shift the
// per-polygon values of the polygons after it.
TEST_F(FbxWriterTest, PolygonsWithoutCornersAreLeftOutWithTheirPerPolygonValues) {
  // Polygons 0 and 2 have no corners. The kept polygons 1 and 3 carry material entries 0 and 1; if
  // the empty polygons' entries stayed, the kept ones would take entries 1 and 0 instead and their
  // materials would swap, failing the comparison.
  Mesh* mesh = MakeMesh("Strip", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{}, {0, 1, 2}, {}, {1, 3, 2}});
  auto materials = std::make_unique<MaterialElement>();
  materials->mapping = MappingMode::kByPolygon;
  materials->reference = ReferenceMode::kIndexToDirect;
  materials->index = {1, 0, 1, 1};
  mesh->GetLayer(0)->SetMaterials(std::move(materials));
  Node* node = AddNode(scene->GetRootNode(), "Strip", mesh);
  node->AddMaterial(scene->Create<SurfaceLambert>("First"));
  node->AddMaterial(scene->Create<SurfaceLambert>("Second"));
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    auto writer = format.make();
    std::string reason;
    ASSERT_TRUE(Write(*writer, File("strip.fbx"), reason)) << reason;
    const Scene* read = reader.Read(File("strip.fbx"), reason);
    ASSERT_NE(read, nullptr) << reason;
    const Node* strip = FindNode(read->GetRootNode(), "Strip");
    ASSERT_NE(strip, nullptr);
    // Built from the source node with the same PolygonsOf, then the corner-less polygons are
    // dropped.
    std::vector<Polygon> expected = PolygonsOf(*node);
    std::erase_if(expected, [](const Polygon& p) { return p.corners.empty(); });
    EXPECT_TRUE(SamePolygons(PolygonsOf(*strip), expected));
  }
}

// Names are kept byte for byte in binary; in ASCII a quote can only be written as "&quot;",
// and nothing else in a name may break the file.
TEST_F(FbxWriterTest, NamesWithTheFormatsPunctuationStayReadable) {
  // Contains a quote, a comma, braces, a colon, a semicolon, a double colon and non-ASCII bytes.
  const std::string name = "a \"b\", {c}: d; e::f \xc3\xa9";
  auto* material = scene->Create<SurfaceLambert>("m" + name);
  material->SetProperty("DiffuseColor", Double3{0.25, 0.5, 0.75});
  // The node and its mesh share the name; the material gets an "m" prefix.
  Node* node = AddNode(scene->GetRootNode(), name, MakeMesh(name, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
  node->AddMaterial(material);
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    auto writer = format.make();
    std::string reason;
    ASSERT_TRUE(Write(*writer, File("names.fbx"), reason)) << reason;
    const Scene* read = reader.Read(File("names.fbx"), reason);
    ASSERT_NE(read, nullptr) << reason;
    ASSERT_EQ(read->GetRootNode()->GetChildCount(), 1);
    const Node* readNode = read->GetRootNode()->GetChild(0);
    // Binary keeps the name unchanged; ASCII reads back each quote as the entity text.
    const std::string expected = format.make == MakeFbxBinaryWriter ? name : "a &quot;b&quot;, {c}: d; e::f \xc3\xa9";
    EXPECT_EQ(readNode->GetName(), expected);
    ASSERT_EQ(readNode->GetMaterialCount(), 1);
    // The material must still attach despite the punctuation in its name.
    EXPECT_TRUE(Near(readNode->GetMaterial(0)->GetDouble3("DiffuseColor"), {0.25, 0.5, 0.75}));
  }
}

// A layered texture's inputs are written in order with their blend modes; one nested in it
// gives its own inputs, as readers take only file textures there.
TEST_F(FbxWriterTest, LayeredTexturesKeepTheirInputsAndBlendModes) {
  // Each texture's name and file name are the same string.
  auto texture = [&](const char* file) {
    auto* t = scene->Create<Texture>(file);
    t->SetFileName(file);
    return t;
  };
  auto* inner = scene->Create<LayeredTexture>("Inner");
  inner->AddInput(texture("dirt.png"), static_cast<int32_t>(BlendMode::kModulate));
  auto* stack = scene->Create<LayeredTexture>("Stack");
  stack->AddInput(texture("brick.png"), static_cast<int32_t>(BlendMode::kAdditive));
  stack->AddInput(inner, static_cast<int32_t>(BlendMode::kTranslucent));
  // Stack holds brick, the nested Inner, and an empty layered texture.
  stack->AddInput(scene->Create<LayeredTexture>("Empty"), static_cast<int32_t>(BlendMode::kModulate2));
  auto* material = scene->Create<SurfaceLambert>("Wall");
  material->ConnectTexture("EmissiveColor", stack);
  Node* node = AddNode(scene->GetRootNode(), "Wall", MakeMesh("Wall", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
  node->AddMaterial(material);
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    auto writer = format.make();
    std::string reason;
    ASSERT_TRUE(Write(*writer, File("layered.fbx"), reason)) << reason;
    const Scene* read = reader.Read(File("layered.fbx"), reason);
    ASSERT_NE(read, nullptr) << reason;
    const Node* wall = FindNode(read->GetRootNode(), "Wall");
    ASSERT_TRUE(wall && wall->GetMaterialCount() == 1);
    const Property* emissive = wall->GetMaterial(0)->FindProperty("EmissiveColor");
    ASSERT_NE(emissive, nullptr);
    // Takes the first layered-texture source of the property.
    const auto* layered = Cast<LayeredTexture>(emissive->Source(ClassId::kLayeredTexture, 0));
    ASSERT_NE(layered, nullptr);
    // Two inputs: Inner is replaced by its own single input and Empty adds none. dirt.png keeps
    // Inner's kModulate, not the kTranslucent that Inner had in Stack.
    ASSERT_EQ(layered->GetInputCount(), 2);
    EXPECT_EQ(layered->GetInput(0)->GetFileName(), "brick.png");
    EXPECT_EQ(layered->GetBlendMode(0), static_cast<int32_t>(BlendMode::kAdditive));
    EXPECT_EQ(layered->GetInput(1)->GetFileName(), "dirt.png");
    EXPECT_EQ(layered->GetBlendMode(1), static_cast<int32_t>(BlendMode::kModulate));
  }
}

// Media are referred to by file name: an absolute one is also given relative to the
// written file, and embedding adds a video object that holds the name, not the image.
TEST_F(FbxWriterTest, TexturesReferToTheirFilesWithOrWithoutEmbedding) {
  auto* texture = scene->Create<Texture>("Brick");
  // Both this path and the written file come from File, so relative to the written file the
  // texture is at maps/brick.png.
  texture->SetFileName(File("maps/brick.png"));
  auto* material = scene->Create<SurfaceLambert>("Wall");
  material->ConnectTexture("DiffuseColor", texture);
  Node* node = AddNode(scene->GetRootNode(), "Wall", MakeMesh("Wall", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
  node->AddMaterial(material);
  // Only the ASCII writer is used here, so the file can be searched as text for each setting.
  for (const bool embedded : {false, true}) {
    settings.SetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", embedded);
    auto writer = MakeFbxAsciiWriter();
    std::string reason;
    ASSERT_TRUE(Write(*writer, File("media.fbx"), reason)) << reason;
    const std::string text = Read(File("media.fbx"));
    EXPECT_NE(text.find("FileName: \"" + File("maps/brick.png") + "\""), std::string::npos);
    EXPECT_NE(text.find("RelativeFilename: \"maps/brick.png\""), std::string::npos);
    // A video object must appear exactly when embedding is on.
    EXPECT_EQ(text.find("Video: ") != std::string::npos, embedded);
    // No Content entry in either case.
    EXPECT_EQ(text.find("Content"), std::string::npos);
    const Scene* read = reader.Read(File("media.fbx"), reason);
    ASSERT_NE(read, nullptr) << embedded << ": " << reason;
    const Node* wall = FindNode(read->GetRootNode(), "Wall");
    ASSERT_TRUE(wall && wall->GetMaterialCount() == 1);
    // The reader resolves the texture to the relative name in both cases.
    EXPECT_EQ(DiffuseTextureFile(*wall->GetMaterial(0)), "maps/brick.png") << embedded;
  }
}

}  // namespace
}  // namespace fbx
