// Serialized host objects: every object the plug-in ships loads through the host's loader
// into the nodes the package relies on, and damaged objects fail with a code, never more.
#include <random>
#include <string>

#include "modelora/scene_node.h"
#include "platform/win/module.h"
#include "tests/modelora/scene_fixture.h"

namespace scene_test {
namespace {

using modelora::kDamagedHostObject;

// The ids of the objects shipped in the plug-in that the cut and random-damage tests walk through:
// 207 is the settings node, 212 the camera template and 213 to 220 the light templates, as the
// tests below load them.
constexpr LONG kResources[] = {207, 212, 213, 214, 215, 216, 217, 218, 219, 220};

// The built plug-in, loaded for its resources.
class Plugin {
 public:
  // The module handle stays null if the library cannot be loaded, so each test that needs it
  // asserts on Handle() first.
  Plugin() : module_(LoadLibraryW(kola::AnsiToWide(KOLA_PLUGIN_PATH).c_str())) {}
  ~Plugin() {
    // Frees the library only if it was loaded; any span that Resource returned points into the
    // module and is invalid after this.
    if (module_) FreeLibrary(module_);
  }
  HMODULE Handle() const { return module_; }
  // Returns a view of the named resource's bytes inside the loaded module, or an empty span when
  // no such resource exists; nothing is copied, so the view lives only as long as this Plugin.
  std::span<const std::byte> Resource(LONG id) const {
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), u"BINARY");
    if (!found) return {};
    return {static_cast<const std::byte*>(LockResource(LoadResource(module_, found))), SizeofResource(module_, found)};
  }

 private:
  HMODULE module_;
};

using SceneLoader = SceneHost;

// Loads one resource through the host's object loader; it uses EXPECT rather than ASSERT, so a
// failure is recorded but a null node can still come back, and callers assert on the result.
kola::ComPtr<IZsNode> LoadResource(SceneHost& scene, const Plugin& plugin, LONG id) {
  kola::ComPtr<IZsObjectLoader> loader;
  EXPECT_EQ(scene.Service<IZsLoaderService>()->GetObjectLoader(&loader), S_OK);
  kola::ComPtr<IZsNode> node;
  EXPECT_EQ(loader->LoadFromResource(plugin.Handle(), id, &node), S_OK) << id;
  return node;
}

// Tells whether a node has an attribute only by whether reading it succeeds; the value read is
// thrown away.
bool Has(IZsNode* node, const GUID& attribute) {
  kola::ComVariant value;
  return SUCCEEDED(node->GetAttribute(attribute, value.Receive()));
}

// Object 207 must load as the node the package looks up by name, with its import panel and an
// export panel whose attributes come in a fixed order.
TEST_F(SceneLoader, TheSettingsNodeHasItsTwoPanels) {
  const Plugin plugin;
  ASSERT_TRUE(plugin.Handle());
  auto settings = LoadResource(*this, plugin, 207);
  ASSERT_TRUE(settings);
  EXPECT_EQ(NameOf(settings.Get()), "KOLABridge");
  ASSERT_TRUE(Child(settings.Get(), u"Import OBJ Settings"));
  auto exportPanel = Child(settings.Get(), u"Export OBJ Settings");
  ASSERT_TRUE(exportPanel);
  std::vector<std::string> names;
  for (const auto& a : modelora::Node::From(exportPanel.Get())->Attributes())
    names.push_back(kola::WideToAnsi(a.decl.name));
  // The comparison is on the whole ordered list, so a reordered, missing or extra attribute all
  // fail here.
  EXPECT_EQ(names, (std::vector<std::string>{"IsTriangulated", "IsInOrigin", "IsMultipleFiles", "IsAutoname",
                                             "ExportFolder", "Layout"}));
  EXPECT_EQ(modelora::Node::From(Child(settings.Get(), u"Import OBJ Settings").Get())->Attributes().at(0).decl.name,
            u"ImportFolder");
  // Inserting into the scene root and finding it by name checks that the loaded node is usable
  // where the package expects it, not only that it parsed.
  ASSERT_EQ(root->InsertChild(settings.Get()), S_OK);
  kola::ComPtr<IUnknown> found;
  EXPECT_EQ(root->FindChild(u"KOLABridge", &found), S_OK) << "the name the package looks for";
}

// Values go in the way the import writes them and come out by other routes, so the template's
// links are checked: the matrix is written as ATTR_Matrix and read as ATTR_ObjMatrix, and the
// part's settings are read through the camera's ATTR_Camera attribute.
TEST_F(SceneLoader, TheCameraTemplateTakesWhatTheImportWritesAndTheExportReads) {
  const Plugin plugin;
  auto camera = LoadResource(*this, plugin, 212);
  ASSERT_TRUE(camera);
  ASSERT_EQ(root->InsertChild(camera.Get()), S_OK);
  auto part = Child(camera.Get(), u"Camera");
  ASSERT_TRUE(part);

  // As the import writes a camera.
  EXPECT_EQ(part->SetAttribute(ATTR_ClippingNear, &kola::ComVariant(0.5f).Get()), S_OK);
  EXPECT_EQ(part->SetAttribute(ATTR_ClippingFar, &kola::ComVariant(500.0f).Get()), S_OK);
  EXPECT_EQ(part->SetAttribute(ATTR_Focus, &kola::ComVariant(50.0f).Get()), S_OK);
  EXPECT_EQ(part->SetAttribute(ATTR_Perspective, &kola::ComVariant(false).Get()), S_OK);
  EXPECT_EQ(camera->SetAttribute(ATTR_FOV, &kola::ComVariant(1.0471975511965976).Get()), S_OK);
  EXPECT_EQ(WriteMatrix(camera.Get(), ATTR_Matrix, Translation(0, 0, 10)), S_OK);

  // As the export reads it back.
  kola::ComVariant fov;
  ASSERT_EQ(camera->GetAttribute(ATTR_FOV, fov.Receive()), S_OK);
  EXPECT_EQ(fov.Type(), VT_R4);
  EXPECT_EQ(fov->fltVal, static_cast<float>(1.0471975511965976));
  EXPECT_EQ(ReadMatrix(camera.Get(), ATTR_ObjMatrix), Translation(0, 0, 10));
  kola::ComVariant held;
  ASSERT_EQ(camera->GetAttribute(ATTR_Camera, held.Receive()), S_OK);
  auto attributes = Query<IZsCameraAttributes>(held->punkVal);
  ASSERT_TRUE(attributes);
  // Starts each output at zero so a getter that returns S_OK without writing its value still fails
  // the comparisons below.
  float nearPlane = 0, farPlane = 0, focus = 0;
  LONG mode = 0;
  EXPECT_EQ(attributes->GetNearPlane(&nearPlane), S_OK);
  EXPECT_EQ(attributes->GetFarPlane(&farPlane), S_OK);
  EXPECT_EQ(attributes->GetFocusDistance(&focus), S_OK);
  EXPECT_EQ(attributes->GetProjectionMode(&mode), S_OK);
  EXPECT_EQ(nearPlane, 0.5f);
  EXPECT_EQ(farPlane, 500.0f);
  EXPECT_EQ(focus, 50.0f);
  // Perspective was set to false on the part, and that shows up here as projection mode 2.
  EXPECT_EQ(mode, 2) << "orthographic";
}

// One table gives each light kind the set of attribute groups it must have; every other group in
// the list must be absent.
TEST_F(SceneLoader, EachLightTemplateHasTheAttributesOfItsKind) {
  // One bit per attribute group; Atten stands for four attributes at once, see the table below.
  enum : unsigned { Angle = 1, Color1 = 2, Color2 = 4, Atten = 8, Shadow = 16, Size = 32, Texture = 64 };
  const struct {
    LONG id;
    const char* name;
    unsigned has;
  } lights[] = {
      {213, "Ambient", Color2},
      {214, "Area", Color2 | Atten | Shadow | Size},
      {215, "Directional", Color1 | Shadow | Size},
      {216, "Infinite", Color1 | Shadow | Size},
      {217, "Omni", Color2 | Atten | Shadow},
      {218, "Projector", Angle | Color1 | Atten | Shadow | Texture},
      {219, "Sky", Color1 | Size},
      {220, "Spot", Angle | Color1 | Atten | Shadow},
  };
  // Maps each checked attribute to its group bit; for example Omni (Color2 | Atten | Shadow) must
  // have Color2, all four attenuation attributes and EnableShadow, and must lack Angle, Color1,
  // Size and ProjectionTexture.
  const std::pair<const GUID*, unsigned> attributes[] = {
      {&ATTR_Angle, Angle},
      {&ATTR_Color1, Color1},
      {&ATTR_Color2, Color2},
      {&ATTR_AttConstant, Atten},
      {&ATTR_AttLinear, Atten},
      {&ATTR_AttQuadratic, Atten},
      {&ATTR_ThresholdAttenuation, Atten},
      {&ATTR_EnableShadow, Shadow},
      {&ATTR_Size, Size},
      {&ATTR_ProjectionTexture, Texture},
  };
  const Plugin plugin;
  kola::ComPtr<IZsTypeService> types;
  Service<IZsSceneService>()->GetTypeService(&types);
  for (const auto& light : lights) {
    SCOPED_TRACE(light.name);
    auto node = LoadResource(*this, plugin, light.id);
    ASSERT_TRUE(node);
    EXPECT_EQ(NameOf(node.Get()), light.name);
    GUID type{};
    types->GetNodeType(node.Get(), &type);
    EXPECT_EQ(type, NODETYPE_Light);
    for (const auto& [attribute, bit] : attributes) {
      // Presence has to match the bit exactly, so an extra attribute fails as surely as a missing
      // one; the GUID is printed to show which.
      EXPECT_EQ(Has(node.Get(), *attribute), (light.has & bit) != 0) << GuidToString(*attribute);
    }
    // Every light kind carries all four matrices, whatever its other attributes.
    for (const GUID* matrix : {&ATTR_Matrix, &ATTR_OwnerMatrix, &ATTR_ObjMatrix, &ATTR_WldMatrix}) {
      EXPECT_TRUE(Has(node.Get(), *matrix));
    }
  }
}

TEST_F(SceneLoader, MissingResourcesAndBadArgumentsAreRefused) {
  const Plugin plugin;
  kola::ComPtr<IZsObjectLoader> loader;
  ASSERT_EQ(Service<IZsLoaderService>()->GetObjectLoader(&loader), S_OK);
  // A non-null sentinel, so the test can see that the failing load clears the out pointer rather
  // than leaving it as it was.
  IZsNode* node = reinterpret_cast<IZsNode*>(1);
  EXPECT_EQ(loader->LoadFromResource(plugin.Handle(), 999, &node), HResultFromWin32(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(node, nullptr);
  // Zero and a value above 0xFFFF cannot be integer resource ids, so both are refused as arguments
  // with E_INVALIDARG rather than looked up.
  EXPECT_EQ(loader->LoadFromResource(plugin.Handle(), 0, &node), E_INVALIDARG);
  EXPECT_EQ(loader->LoadFromResource(plugin.Handle(), 70000, &node), E_INVALIDARG);
  // A null out pointer is refused with E_POINTER even for id 207, which loads when a pointer is
  // given.
  EXPECT_EQ(loader->LoadFromResource(plugin.Handle(), 207, nullptr), E_POINTER);
}

// ---- Damaged input

std::string Repeat(std::string_view text, size_t times) {
  // Returns an empty string when times is zero.
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(HostObjectFormat, DamagedObjectsFailAtTheirLine) {
  const std::string attr = "attr r4 \"A\" {85B93CF0-C48A-46A0-84E5-A7814AFA5DEC} ";
  const std::string head = "host-object 1\nnode group \"G\"\n";
  struct Case {
    const char* what;
    std::string text;  // after the header
    size_t line;
  };
  const Case cases[] = {
      {"nothing after the header", "", 0},
      {"only comments", "# nothing\n\n", 0},
      {"no version first", "node group \"G\"\nend\n", 1},
      {"another version", "host-object 2\n", 1},
      {"unknown statement", head + "nodes group \"H\"\nend\n", 3},
      {"unknown node kind", "host-object 1\nnode folder \"G\"\nend\n", 2},
      {"the scene as a kind", "host-object 1\nnode scene \"G\"\nend\n", 2},
      {"unknown type", head + "attr r16 \"A\" {85B93CF0-C48A-46A0-84E5-A7814AFA5DEC} 1\nend\n", 3},
      {"number with a tail", head + attr + "1.5x\nend\n", 3},
      {"not a number", head + attr + "nan\nend\n", 3},
      {"beyond a float", head + attr + "1e39\nend\n", 3},
      {"integer beyond 32 bits", head + "attr i4 \"A\" {85B93CF0-C48A-46A0-84E5-A7814AFA5DEC} 2147483648\nend\n", 3},
      {"flag that is no flag", head + "attr bool \"A\" {85B93CF0-C48A-46A0-84E5-A7814AFA5DEC} yes\nend\n", 3},
      {"short matrix", head + "attr matrix \"M\" {85B93CF0-C48A-46A0-84E5-A7814AFA5DEC} 1 0 0\nend\n", 3},
      {"object with a value", head + "attr mesh \"M\" {65769C74-E744-4543-9660-22F5E449574A} 1\nend\n", 3},
      {"unterminated text", "host-object 1\nnode group \"G\nend\n", 2},
      {"unknown escape", "host-object 1\nnode group \"G\\n\"\nend\n", 2},
      {"control character in a text", "host-object 1\nnode group \"G\x01\"\nend\n", 2},
      {"text that is not UTF-8", "host-object 1\nnode group \"G\xff\"\nend\n", 2},
      {"zero byte", head + std::string(1, '\0') + "\nend\n", 3},
      {"malformed GUID", head + "attr r4 \"A\" {85B93CF0} 1\nend\n", 3},
      {"unterminated GUID", head + "attr r4 \"A\" {85B93CF0-C48A-46A0-84E5-A7814AFA5DEC 1\nend\n", 3},
      {"missing value", head + "attr r4 \"A\" {85B93CF0-C48A-46A0-84E5-A7814AFA5DEC}\nend\n", 3},
      {"extra token", head + attr + "1 \"description\" more\nend\n", 3},
      {"name that is no text", "host-object 1\nnode group G\nend\n", 2},
      {"attribute outside a node", "host-object 1\n" + attr + "1\n", 2},
      {"end without a node", "host-object 1\nend\n", 2},
      {"node without an end", head + "node group \"H\"\nend\n", 4},
      {"second object", head + "end\nnode group \"H\"\nend\n", 4},
      {"node in a node that holds none", "host-object 1\nnode transform \"T\"\nnode group \"G\"\nend\nend\n", 3},
      {"two children of one name", head + "node group \"C\"\nend\nnode group \"C\"\nend\nend\n", 5},
      {"two attributes of one GUID", head + attr + "1\n" + attr + "2\nend\n", 4},
      {"camera naming no child",
       "host-object 1\nnode camera \"C\"\nattr camera \"Camera\" {483195B9-34FE-4EE8-A154-2F65BB4B7ABB} child "
       "\"X\"\nend\n",
       4},
      {"camera naming a child that is no camera part",
       "host-object 1\nnode camera \"C\"\nattr camera \"Camera\" {483195B9-34FE-4EE8-A154-2F65BB4B7ABB} child \"X\"\n"
       "node group \"X\"\nend\nend\n",
       6},
      {"nested too deep", "host-object 1\n" + Repeat("node group \"G\"\n", 33) + Repeat("end\n", 33), 34},
      {"too many nodes",
       head +
           [] {
             std::string many;
             // Builds the name suffix from i, giving C0 to C1023.
             for (int i = 0; i < 1024; ++i) many += "node group \"C" + std::to_string(i) + "\"\nend\n";
             return many;
           }() +
           "end\n",
       3 + 2 * 1023},
      {"too many attributes",
       head +
           [&] {
             std::string many;
             for (int i = 0; i < 257; ++i) {
               char guid[40];
               // The zero-padded 12-digit counter gives every attribute its own GUID, for example
               // {00000000-0000-0000-0000-000000000012} for i = 12, so the duplicate-GUID rule
               // never fires first.
               std::snprintf(guid, sizeof guid, "{00000000-0000-0000-0000-%012d}", i);
               many += std::string("attr i4 \"A\" ") + guid + " 1\n";
             }
             return many;
           }() +
           "end\n",
       2 + 257},
      {"too long a text", "host-object 1\nnode group \"" + std::string(4097, 'x') + "\"\nend\n", 2},
      {"too large", "host-object 1\nnode group \"G\"\nend\n" + Repeat("#" + std::string(1023, '.') + "\n", 1024), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    modelora::NodeDesc out;
    out.name = u"untouched";
    modelora::HostObjectFailure failure;
    // The failure record is passed in so the line and reason can be checked; the shorter form used
    // below takes no record.
    EXPECT_EQ(modelora::ParseHostObject(HostObjectBytes(c.text), &out, &failure), kDamagedHostObject);
    EXPECT_EQ(failure.line, c.line) << failure.reason;
    EXPECT_FALSE(failure.reason.empty());
    EXPECT_EQ(out.name, u"untouched") << "nothing written on failure";
  }

  // The header itself.
  auto bytes = HostObjectBytes("host-object 1\nnode group \"G\"\nend\n");
  modelora::NodeDesc out;
  EXPECT_EQ(modelora::ParseHostObject(bytes, &out), S_OK);
  // The check covers only the returned code: a 15-byte prefix, an empty span and a single flipped
  // bit in byte 3 are all refused.
  EXPECT_EQ(modelora::ParseHostObject(std::span(bytes).first(15), &out), kDamagedHostObject);
  EXPECT_EQ(modelora::ParseHostObject({}, &out), kDamagedHostObject);
  bytes[3] ^= std::byte{1};
  EXPECT_EQ(modelora::ParseHostObject(bytes, &out), kDamagedHostObject);
  // The damaged bytes still give E_POINTER with a null output, so the argument check comes before
  // any look at the content.
  EXPECT_EQ(modelora::ParseHostObject(bytes, nullptr), E_POINTER);
}

TEST(HostObjectFormat, EveryValueKindReadsAsWritten) {
  const auto bytes = HostObjectBytes(
      "\xEF\xBB\xBFhost-object 1\r\n"  // a byte-order mark is not allowed: see below
      "");
  modelora::NodeDesc out;
  EXPECT_EQ(modelora::ParseHostObject(bytes, &out), kDamagedHostObject) << "a byte-order mark is no statement";

  // One well-formed object uses CRLF and LF line ends, tabs and spaces for indenting, whole-line
  // and trailing comments, escaped quotes and backslashes, UTF-8 text, an attribute description,
  // and no line end after the last end.
  const auto good = HostObjectBytes(
      "host-object 1\r\n"
      "# comment\n"
      "node camera \"Cam \\\"one\\\" \\\\ \xC3\xA9\"  # trailing comment\n"
      "\tattr r4 \"F\" {00000000-0000-0000-0000-000000000001} -0.25 \"a float\"\n"
      "  attr r8 \"D\" {00000000-0000-0000-0000-000000000002} 1e300\n"
      "  attr i4 \"I\" {00000000-0000-0000-0000-000000000003} -2147483648\n"
      "  attr bool \"B\" {00000000-0000-0000-0000-000000000004} true\n"
      "  attr bstr \"S\" {00000000-0000-0000-0000-000000000005} \"\"\n"
      "  attr matrix \"M\" {00000000-0000-0000-0000-000000000006} 1 0 0 0 0 1 0 0 0 0 1 0 7 8 9 1\n"
      "  attr vector \"V\" {00000000-0000-0000-0000-000000000007} 0.5 0.25 1\n"
      "  attr image \"T\" {00000000-0000-0000-0000-000000000008} none\n"
      "  attr camera \"C\" {00000000-0000-0000-0000-000000000009} child \"P\"\n"
      "  node camera-part \"P\"\n"
      "  end\n"
      "end");  // no line end at the end
  modelora::HostObjectFailure failure;
  // On an unexpected failure the message shows the line and reason the parser gave.
  ASSERT_EQ(modelora::ParseHostObject(good, &out, &failure), S_OK) << failure.line << ": " << failure.reason;
  EXPECT_EQ(out.name, u"Cam \"one\" \\ \u00E9");
  ASSERT_EQ(out.attributes.size(), 9u);
  EXPECT_EQ(out.attributes[0].number, -0.25);
  EXPECT_EQ(out.attributes[0].decl.description, u"a float");
  // An r8 value keeps 1e300, far outside what the r4 case "1e39" above is allowed to hold.
  EXPECT_EQ(out.attributes[1].number, 1e300);
  // The i4 type accepts its lowest value, while 2147483648, one above its highest, was refused
  // above.
  EXPECT_EQ(out.attributes[2].integer, INT32_MIN);
  EXPECT_TRUE(out.attributes[3].flag);
  EXPECT_EQ(out.attributes[4].text, u"");
  EXPECT_EQ(out.attributes[5].matrix, Translation(7, 8, 9));
  EXPECT_EQ(out.attributes[6].vector, (modelora::Vec3{0.5f, 0.25f, 1}));
  // The camera attribute is kept as the name of the child it points to until the node is built.
  EXPECT_EQ(out.attributes[8].text, u"P");
  ASSERT_EQ(out.children.size(), 1u);

  kola::ComPtr<modelora::Node> node;
  ASSERT_EQ(modelora::BuildHostObject(out, node), S_OK);
  kola::ComVariant part;
  ASSERT_EQ(node->GetAttribute(out.attributes[8].decl.id, part.Receive()), S_OK);
  // After building, the camera attribute holds the built child node itself, not its name.
  EXPECT_EQ(modelora::Node::From(part->punkVal), node->Children().at(0).Get()) << "the camera attribute holds the part";
  kola::ComVariant text;
  ASSERT_EQ(node->GetAttribute(out.attributes[4].decl.id, text.Receive()), S_OK);
  // An empty bstr value still reads back as a BSTR variant rather than as an empty variant.
  EXPECT_EQ(text.Type(), VT_BSTR);
}

// Every shipped object cut at every byte: a cut before the object's last end is damaged, one
// after it is whole; never anything else.
TEST(HostObjectFormat, ShippedObjectsCutAtEveryByte) {
  const Plugin plugin;
  ASSERT_TRUE(plugin.Handle());
  for (LONG id : kResources) {
    SCOPED_TRACE(id);
    const auto bytes = plugin.Resource(id);
    ASSERT_GT(bytes.size(), 16u);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Cuts of at least this size keep the last "end" whole; for example, if the last "end" starts
    // at byte 500, then whole is 503, cuts of 0 to 502 bytes must be damaged and cuts of 503 bytes
    // up to the full size must parse.
    const size_t whole = text.rfind("end") + 3;
    for (size_t size = 0; size <= bytes.size(); ++size) {
      modelora::NodeDesc out;
      const HRESULT hr = modelora::ParseHostObject(bytes.first(size), &out);
      ASSERT_EQ(hr, size >= whole ? S_OK : kDamagedHostObject) << "cut at " << size;
    }
  }
}

// Random damage to the shipped objects: each result is whole or damaged, and whatever
// parses also builds.
TEST(HostObjectFormat, ShippedObjectsWithRandomDamage) {
  const Plugin plugin;
  ASSERT_TRUE(plugin.Handle());
  // A fixed seed makes every run apply the same edits, so a failure can be repeated.
  std::minstd_rand random(20240611);
  // Gives a value from 0 to n - 1.
  const auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  size_t whole = 0;
  for (LONG id : kResources) {
    const auto original = plugin.Resource(id);
    for (int round = 0; round < 300; ++round) {
      std::vector<std::byte> bytes(original.begin(), original.end());
      // One to three edits per round: overwrite a byte with a random value, delete a byte, insert
      // a quote, or copy a run of bytes elsewhere.
      for (size_t edits = 1 + below(3); edits > 0; --edits) {
        const size_t at = below(bytes.size());
        switch (below(4)) {
          case 0:
            bytes[at] = static_cast<std::byte>(below(256));
            break;
          case 1:
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
            break;
          case 2:
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), std::byte{'"'});
            break;
          default: {
            const size_t from = below(bytes.size());
            // Limits the copy to the bytes that remain after from; with 100 bytes, from = 90 and a
            // draw of 25, only 10 bytes are copied.
            const size_t length = std::min<size_t>(below(40), bytes.size() - from);
            const std::vector<std::byte> copy(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                              bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), copy.begin(), copy.end());
          }
        }
      }
      modelora::NodeDesc out;
      const HRESULT hr = modelora::ParseHostObject(bytes, &out);
      // Any code other than success or kDamagedHostObject fails; it is printed in hex.
      ASSERT_TRUE(hr == S_OK || hr == kDamagedHostObject) << std::hex << hr;
      if (hr == S_OK) {
        ++whole;
        kola::ComPtr<modelora::Node> node;
        // Whatever the parser accepts must also build, so the parser and builder agree on what is
        // valid.
        EXPECT_EQ(modelora::BuildHostObject(out, node), S_OK);
      }
    }
  }
  EXPECT_GT(whole, 0u) << "some damage (inside a comment or a description) leaves an object whole";
}

}  // namespace
}  // namespace scene_test
