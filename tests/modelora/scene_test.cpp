// The stand-in host's scene: typed attributes, containers and names, the two-step
// initialisation, placement through owner links, the node list, the type service, and
// releasing it all with the host.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "modelora/scene_node.h"
#include "tests/modelora/scene_fixture.h"

namespace scene_test {
namespace {

using modelora::Compose;
using modelora::Multiply;

// The first four are the GUIDs that kTyped gives its Ratio, Count, Flag and Text attributes,
// repeated here so tests can address those attributes; kMissing matches no attribute in kTyped.
constexpr GUID kRatio = MakeGuid("{110BF0A9-2A98-4927-9E7E-347034B9BF8B}");
constexpr GUID kCount = MakeGuid("{B82E5468-C462-42E0-8E0C-6F203024923F}");
constexpr GUID kFlag = MakeGuid("{46428E89-F84E-4988-B3C3-02C635EA76ED}");
constexpr GUID kText = MakeGuid("{5E6BD901-423A-4DAE-84DD-CE1C9838A000}");
constexpr GUID kMissing = MakeGuid("{93BB1166-30B1-4A47-A49F-805E3FEE5652}");

// A node with one attribute of each kind, loaded as templates are.
constexpr std::string_view kTyped = R"(host-object 1
node camera "Typed"
  attr r4 "FOV" {F3F8C758-2099-4C50-8EF2-9CAE49B8A4F6} 0.5
  attr r8 "Ratio" {110BF0A9-2A98-4927-9E7E-347034B9BF8B} 1
  attr i4 "Count" {B82E5468-C462-42E0-8E0C-6F203024923F} 3
  attr bool "Flag" {46428E89-F84E-4988-B3C3-02C635EA76ED} false
  attr bstr "Text" {5E6BD901-423A-4DAE-84DD-CE1C9838A000} "x"
  attr matrix "Matrix" {85B93CF0-C48A-46A0-84E5-A7814AFA5DEC} identity
  attr vector "Color" {3405CFA8-0CD5-48C1-BAF1-D01A6D391A45} 1 1 1
  attr mesh "Mesh" {65769C74-E744-4543-9660-22F5E449574A} none
end
)";

// Prepends the host-object header to the text, parses it into a description and builds a node from
// it, the way templates are loaded. A parse failure is reported through EXPECT with its line and
// reason. EXPECT does not stop the test, so the build still runs on whatever the description
// holds.
kola::ComPtr<IZsNode> Load(std::string_view text) {
  const auto bytes = HostObjectBytes(text);
  modelora::NodeDesc desc;
  modelora::HostObjectFailure failure;
  EXPECT_EQ(modelora::ParseHostObject(bytes, &desc, &failure), S_OK) << failure.line << ": " << failure.reason;
  kola::ComPtr<modelora::Node> node;
  EXPECT_EQ(modelora::BuildHostObject(desc, node), S_OK);
  // The built node is returned through its IZsNode interface, so tests use it the way the package
  // would.
  return kola::ComPtr<IZsNode>(node.Get());
}

// Every case builds its text values through this one helper, both for writes and for expected
// reads.
kola::ComVariant Text(std::u16string_view text) { return kola::ComVariant(text); }

// Equal only when both variants have the same type and the same payload for that type. Every other
// type, including VT_EMPTY and objects, always compares unequal, so the cases below expect only
// scalars and text. Floats and doubles are compared exactly, which is why the first case expects
// the double narrowed by static_cast<float> rather than a rounded literal.
bool SameValue(const VARIANT& a, const VARIANT& b) {
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    case VT_R4:
      return a.fltVal == b.fltVal;
    case VT_R8:
      return a.dblVal == b.dblVal;
    case VT_I4:
      return a.lVal == b.lVal;
    case VT_BOOL:
      return a.boolVal == b.boolVal;
    case VT_BSTR:
      return kola::BstrView(a.bstrVal) == kola::BstrView(b.bstrVal);
    default:
      return false;
  }
}

// Each case writes one value to a freshly loaded kTyped node and reads it back. The read must
// succeed even when the write is refused, and a refused write must leave the template's value, so
// every refused FOV case expects 0.5. Worked conversions: 2.5 into the integer reads 2, since half
// rounds to even; 5 into the flag reads true; true into the double reads -1.0, the numeric value
// of VARIANT_TRUE.
TEST(SceneAttributes, WritesAreConvertedToTheDeclaredTypeOrRefused) {
  struct Case {
    const char* what;
    GUID attribute;
    std::function<kola::ComVariant()> write;
    HRESULT result;
    std::function<kola::ComVariant()> reads;  // afterwards, also when refused
  };
  // Returns a factory rather than a value, so a float expectation fits the same std::function slot
  // as the hand-written lambdas.
  const auto r4 = [](float v) { return [v] { return kola::ComVariant(v); }; };
  const Case cases[] = {
      // The import writes the field of view as a double; the export reads the template's float.
      {"double into a float", ATTR_FOV, [] { return kola::ComVariant(0.7853981633974483); }, S_OK,
       r4(static_cast<float>(0.7853981633974483))},
      {"number text into a float", ATTR_FOV, [] { return Text(u"1.5"); }, S_OK, r4(1.5f)},
      {"word into a float", ATTR_FOV, [] { return Text(u"wide"); }, DISP_E_TYPEMISMATCH, r4(0.5f)},
      {"double beyond a float", ATTR_FOV, [] { return kola::ComVariant(1e300); }, DISP_E_OVERFLOW, r4(0.5f)},
      {"object into a float", ATTR_FOV, [] { return Object(NewMatrix(Translation(0, 0, 0)).Get()); },
       DISP_E_TYPEMISMATCH, r4(0.5f)},
      {"half into an integer rounds to even", kCount, [] { return kola::ComVariant(2.5); }, S_OK,
       [] { return kola::ComVariant(int32_t{2}); }},
      {"number text into an integer", kCount, [] { return Text(u"12"); }, S_OK,
       [] { return kola::ComVariant(int32_t{12}); }},
      {"integer into a flag", kFlag, [] { return kola::ComVariant(int32_t{5}); }, S_OK,
       [] { return kola::ComVariant(true); }},
      {"float into a text", kText, [] { return kola::ComVariant(0.25f); }, S_OK, [] { return Text(u"0.25"); }},
      {"flag into a double", kRatio, [] { return kola::ComVariant(true); }, S_OK,
       [] { return kola::ComVariant(-1.0); }},
  };
  // A new node for each case keeps one case's write out of the next case's read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto node = Load(kTyped);
    const kola::ComVariant written = c.write();
    EXPECT_EQ(node->SetAttribute(c.attribute, &written.Get()), c.result);
    kola::ComVariant read;
    ASSERT_EQ(node->GetAttribute(c.attribute, read.Receive()), S_OK);
    const kola::ComVariant expected = c.reads();
    // The read's variant type is printed on failure, because SameValue gives no reason when the
    // types differ.
    EXPECT_TRUE(SameValue(read.Get(), expected.Get())) << "read type " << read.Type();
  }
}

// Object attributes check the kind of object they are given. The matrix attribute refuses a vector
// and also a null object. The mesh attribute refuses a matrix but accepts null. The color
// attribute takes the vector.
TEST(SceneAttributes, ObjectAttributesTakeOnlyTheirKind) {
  auto node = Load(kTyped);
  auto vector = kola::MakeObject<modelora::Vector>();
  vector->SetX(0.2f);
  vector->SetY(0.4f);
  vector->SetZ(0.6f);
  // The explicit cast picks the vector object's IZsVector interface pointer to put in the variant.
  const kola::ComVariant aVector = Object(static_cast<IZsVector*>(vector.Get()));
  const kola::ComVariant aMatrix = Object(NewMatrix(Translation(1, 2, 3)).Get());
  const kola::ComVariant nothing = Object(nullptr);
  EXPECT_EQ(node->SetAttribute(ATTR_Matrix, &aVector.Get()), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(node->SetAttribute(ATTR_Matrix, &nothing.Get()), DISP_E_TYPEMISMATCH) << "a matrix is a value";
  EXPECT_EQ(node->SetAttribute(ATTR_Mesh, &aMatrix.Get()), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(node->SetAttribute(ATTR_Mesh, &nothing.Get()), S_OK) << "a mesh attribute may hold none";
  EXPECT_EQ(node->SetAttribute(ATTR_Color1, &aVector.Get()), S_OK);
  EXPECT_EQ(node->SetAttribute(ATTR_Matrix, &aMatrix.Get()), S_OK);

  // Values go in and out as copies: changing what was written or what was read changes
  // nothing in the node.
  vector->SetX(9);
  // The vector was changed to X = 9 after it was written, yet the read still gives 0.2, so the
  // node kept its own copy.
  kola::ComVariant color;
  ASSERT_EQ(node->GetAttribute(ATTR_Color1, color.Receive()), S_OK);
  auto readColor = Query<IZsVector>(color->punkVal);
  ASSERT_TRUE(readColor);
  // Both sides are compared as IUnknown*, which shows that the read returns a different object
  // from the one written.
  EXPECT_NE(static_cast<IUnknown*>(readColor.Get()), static_cast<IUnknown*>(static_cast<IZsVector*>(vector.Get())));
  float x = 0;
  readColor->GetX(&x);
  EXPECT_EQ(x, 0.2f);
  // Changing the object that was read must not reach the node; the second read at the end still
  // gives 0.2.
  readColor->SetX(7);
  // The matrix written before the vector changes still reads as Translation(1, 2, 3).
  EXPECT_EQ(ReadMatrix(node.Get(), ATTR_Matrix), Translation(1, 2, 3));
  kola::ComVariant again;
  node->GetAttribute(ATTR_Color1, again.Receive());
  Query<IZsVector>(again->punkVal)->GetX(&x);
  EXPECT_EQ(x, 0.2f);
}

// A GUID the node does not declare fails with DISP_E_MEMBERNOTFOUND for reads, writes and
// connector lookup alike. The output values are cleared rather than left as they were.
TEST(SceneAttributes, AMissingAttributeIsNamedAsSuch) {
  auto node = Load(kTyped);
  kola::ComVariant value;
  EXPECT_EQ(node->GetAttribute(kMissing, value.Receive()), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(value.Type(), VT_EMPTY);
  const kola::ComVariant one(1.0f);
  EXPECT_EQ(node->SetAttribute(kMissing, &one.Get()), DISP_E_MEMBERNOTFOUND);
  // Preloaded with a non-null value that is never dereferenced, so the check below proves that the
  // failed call wrote null into it.
  IZsConnector* connector = reinterpret_cast<IZsConnector*>(1);
  EXPECT_EQ(node->GetConnector(kMissing, &connector), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(connector, nullptr);
  // Null value pointers get E_POINTER, even for an attribute that exists.
  EXPECT_EQ(node->GetAttribute(ATTR_FOV, nullptr), E_POINTER);
  EXPECT_EQ(node->SetAttribute(ATTR_FOV, nullptr), E_POINTER);
}

using SceneContainers = SceneHost;

// FindChild looks only at direct children and compares names exactly. A1 sits inside A, so the
// root does not find it, and lowercase a does not match A. Transform and Shape are the inner
// objects that MeshNode put into A, under their default names.
TEST_F(SceneContainers, ChildrenAreFoundByTheirOwnNameOnly) {
  auto a = MeshNode(u"A");
  auto inner = Named(IID_IZsNodeContainer, u"A1");
  ASSERT_EQ(Query<IZsNodeContainer>(a.Get())->InsertChild(inner.Get()), S_OK);

  // The root container is queried as IZsNode only so the fixture's Child helper can search it.
  EXPECT_EQ(NameOf(Child(Query<IZsNode>(root.Get()).Get(), u"A").Get()), "A");
  kola::ComPtr<IUnknown> found;
  EXPECT_EQ(root->FindChild(u"A1", &found), S_FALSE) << "a grandchild is not a child";
  EXPECT_FALSE(found);
  EXPECT_EQ(root->FindChild(u"a", &found), S_FALSE) << "names are compared exactly";
  EXPECT_EQ(root->FindChild(nullptr, &found), E_POINTER);
  EXPECT_TRUE(Child(a.Get(), u"A1"));
  EXPECT_TRUE(Child(a.Get(), u"Transform"));
  EXPECT_TRUE(Child(a.Get(), u"Shape"));
}

// Three nodes named Box inserted into the root become Box, Box1 and Box2. Renaming the third to
// Box, while Box and Box1 are held, gives Box2 again: the smallest free number, because its own
// name is not counted. Once the first is renamed Crate, Box is free and is taken as given.
TEST_F(SceneContainers, SiblingsNeverShareAName) {
  auto first = MeshNode(u"Box");
  auto second = MeshNode(u"Box");
  auto third = MeshNode(u"Box");
  EXPECT_EQ(NameOf(first.Get()), "Box");
  EXPECT_EQ(NameOf(second.Get()), "Box1");
  EXPECT_EQ(NameOf(third.Get()), "Box2");

  const kola::ComBstr box(u"Box");
  third->SetName(box.Get());
  EXPECT_EQ(NameOf(third.Get()), "Box2") << "its own name does not count against it";
  first->SetName(kola::ComBstr(u"Crate").Get());
  third->SetName(box.Get());
  EXPECT_EQ(NameOf(third.Get()), "Box") << "a freed name is taken as given";

  // A node in no container keeps its name. An inner node named Shape put into the second node,
  // which already holds a Shape, becomes Shape1.
  auto loose = Named(IID_IZsNodeContainer, u"Box");
  EXPECT_EQ(NameOf(loose.Get()), "Box") << "outside a container, nothing to clash with";
  auto inner = Named(IID_IZsNodeContainer, u"Shape");
  ASSERT_EQ(Query<IZsNodeContainer>(second.Get())->InsertChild(inner.Get()), S_OK);
  EXPECT_EQ(NameOf(inner.Get()), "Shape1") << "uniqueness is among siblings";
}

// Inserts and renames in a container with few children and in one with many (which keeps
// an index of its children's names), each name checked against the rule: the name asked for
// when no other sibling bears it, else it followed by the smallest free number from 1. The
// names end in digits and share stems, so freed numbers of one stem are numbers of another.
TEST_F(SceneContainers, NamesFollowTheRuleThroughInsertsAndRenames) {
  // The pool mixes stems, names that end in digits, names made only of digits and the empty name.
  // An appended number can therefore produce another pool name: asking for Box while Box and Box1
  // are taken gives Box2, which is itself in the pool.
  const std::u16string pool[] = {u"Box", u"Box1", u"Box12", u"Box2", u"Box0", u"Box01", u"Lamp", u"1", u"12", u""};
  // Reference rule: the name as asked when no other sibling has it, else the name followed by 1,
  // 2, 3 and so on until one is free. For example, the empty name with "" and "1" taken gives "2",
  // and "1" with "1" and "11" taken gives "12".
  const auto expected = [](const std::vector<std::u16string>& others, const std::u16string& name) {
    std::u16string candidate = name;
    for (int n = 1; std::find(others.begin(), others.end(), candidate) != others.end(); ++n) {
      candidate = name;
      for (char c : std::to_string(n)) candidate.push_back(static_cast<char16_t>(c));
    }
    return candidate;
  };
  // Two rounds, one capped at 10 nodes and one at 120, so the same checks run in a container with
  // few children and in one with many.
  for (const size_t most : {size_t{10}, size_t{120}}) {
    SCOPED_TRACE(most);
    // The two holders get different names, so both sit under the root without being renamed.
    auto holder = MeshNode(u"Holder" + std::u16string(most == 10 ? u"Small" : u"Big"));
    auto container = Query<IZsNodeContainer>(holder.Get());
    // The tracked list starts with the holder's Transform and Shape, so renames can land on them
    // too. Index i in nodes stays the same node for the whole round.
    std::vector<kola::ComPtr<IZsNode>> nodes{Child(holder.Get(), u"Transform"), Child(holder.Get(), u"Shape")};
    // A fixed seed makes the 600 steps the same on every run, so a failing step can be reproduced.
    // Unsigned arithmetic wraps modulo 2^32, and the shift drops the low bits of each value.
    uint32_t random = 12345;
    const auto next = [&random] { return (random = random * 1103515245u + 12345u) >> 8; };
    for (int step = 0; step < 600; ++step) {
      const std::u16string& name = pool[next() % std::size(pool)];
      // Inserts happen only below the cap, and then on about two steps in three. Because &&
      // short-circuits, next() is drawn here only while below the cap, which is part of what fixes
      // the sequence.
      const bool insert = nodes.size() < most && next() % 3 != 0;
      // An insert appends, so at equals the current size and every existing node counts as a
      // sibling. A rename picks an existing node and leaves its own name out of others.
      const size_t at = insert ? nodes.size() : next() % nodes.size();
      std::vector<std::u16string> others;
      for (size_t i = 0; i < nodes.size(); ++i) {
        // Names go through NameOf as narrow strings and back; every pool name is ASCII, so the
        // round trip gives the same text.
        if (i != at) others.push_back(kola::AnsiToWide(NameOf(nodes[i].Get())));
      }
      if (insert) {
        nodes.push_back(Named(IID_IZsNodeContainer, name));
        ASSERT_EQ(container->InsertChild(nodes.back().Get()), S_OK);
      } else {
        ASSERT_EQ(nodes[at]->SetName(kola::ComBstr(name).Get()), S_OK);
      }
      // Each step is checked at once, so the first break from the rule is the one reported, with
      // the step number and the name asked for.
      ASSERT_EQ(kola::AnsiToWide(NameOf(nodes[at].Get())), expected(others, name))
          << "step " << step << (insert ? ": insert " : ": rename to ") << kola::WideToAnsi(name);
    }
    // After the steps, every node must be found by its current name, and the lookup must return
    // that very node. This checks that renames kept the lookup in step with the names.
    for (const auto& node : nodes) {
      kola::ComPtr<IUnknown> found;
      ASSERT_EQ(container->FindChild(kola::ComBstr(kola::AnsiToWide(NameOf(node.Get()))).Get(), &found), S_OK);
      EXPECT_EQ(Query<IZsNode>(found.Get()).Get(), node.Get()) << NameOf(node.Get());
    }
    kola::ComPtr<IUnknown> found;
    EXPECT_EQ(container->FindChild(u"Box99999", &found), S_FALSE);
  }
}

// Each case is refused with an error: nothing at all, a matrix that is no node, B which already
// sits in A, A into itself, and the scene root into B.
TEST_F(SceneContainers, InsertionRefusesWhatWouldBreakTheTree) {
  auto a = MeshNode(u"A");
  // B is built inside A, so it already has a container for the third case.
  auto b = MeshNode(u"B", Query<IZsNodeContainer>(a.Get()).Get());
  auto transform = Child(a.Get(), u"Transform");
  kola::ComPtr<IUnknown> rootObject;
  host->GetSceneRoot(&rootObject);
  auto matrix = NewMatrix(Translation(0, 0, 0));
  struct Case {
    const char* what;
    IZsNodeContainer* into;
    IUnknown* child;
    HRESULT result;
  };
  const Case cases[] = {
      {"nothing", root.Get(), nullptr, E_POINTER},
      {"an object that is no node", root.Get(), matrix.Get(), E_INVALIDARG},
      {"a node that has a container", root.Get(), b.Get(), E_INVALIDARG},
      {"a node into itself", Query<IZsNodeContainer>(a.Get()).Get(), a.Get(), E_INVALIDARG},
      {"the scene root", Query<IZsNodeContainer>(b.Get()).Get(), rootObject.Get(), E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.into->InsertChild(c.child), c.result);
  }
  // A container inside the node it would hold.
  auto loose = Named(IID_IZsNodeContainer, u"Loose");
  // Loose holds Inside, so putting Loose into Inside would make a cycle and is refused, even
  // though Loose is in no container.
  auto inside = Named(IID_IZsNodeContainer, u"Inside");
  ASSERT_EQ(Query<IZsNodeContainer>(loose.Get())->InsertChild(inside.Get()), S_OK);
  EXPECT_EQ(Query<IZsNodeContainer>(inside.Get())->InsertChild(loose.Get()), E_INVALIDARG);

  // Inner objects hold nothing.
  for (const IID* kind : {&IID_IZsTransform, &IID_IZsShapeHolder}) {
    // Transforms and shape holders do not answer IZsNodeContainer, so nothing can be inserted into
    // them.
    EXPECT_FALSE(Query<IZsNodeContainer>(MakeNode(*kind).Get()));
  }
  // The six nodes are A and B, each with its transform and shape holder. The root is not counted,
  // and no refused child was added.
  EXPECT_EQ(modelora::SceneNodes(*host->SceneRoot()).size(), 6u) << "nothing refused was inserted";
}

// ---- The two initialisation steps

TEST_F(SceneHost, NodesFromTheObjectServiceNeedBothStepsInOrder) {
  // Each case lists the steps called in order and the result expected of each; usable says whether
  // the node then works. A step out of order is refused without spoiling the object: step 2 first
  // fails, yet 1 then 2 still complete it, and once both are done each further step is refused.
  struct Case {
    const char* what;
    std::vector<int> steps;        // 1 or 2
    std::vector<HRESULT> results;  // one for each step
    bool usable;
  };
  const Case cases[] = {
      {"both in order", {1, 2}, {S_OK, S_OK}, true},
      {"the second first", {2, 1, 2}, {E_ILLEGAL_METHOD_CALL, S_OK, S_OK}, true},
      {"the first twice", {1, 1, 2}, {S_OK, E_ILLEGAL_METHOD_CALL, S_OK}, true},
      {"again after both", {1, 2, 1, 2}, {S_OK, S_OK, E_ILLEGAL_METHOD_CALL, E_ILLEGAL_METHOD_CALL}, true},
      {"none", {}, {}, false},
      {"the first alone", {1}, {S_OK}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kola::ComPtr<IZsPendingObject> pending;
    // A fresh transform for each case, so no case starts from another's steps.
    ASSERT_EQ(host->Objects().CreateUninitialized(&IID_IZsTransform, &pending), S_OK);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(c.steps[i] == 1 ? pending->InitializeStep1() : pending->InitializeStep2(), c.results[i]) << i;
    }
    auto node = Query<IZsNode>(pending.Get());
    ASSERT_TRUE(node) << "a waiting object still answers its interfaces";
    // Each method below returns S_OK on a completed node and E_ILLEGAL_METHOD_CALL on one still
    // waiting. This includes the editor's SelectNode and a container's InsertChild taking the
    // node.
    const HRESULT use = c.usable ? S_OK : E_ILLEGAL_METHOD_CALL;
    kola::ComVariant value;
    EXPECT_EQ(node->GetAttribute(ATTR_Matrix, value.Receive()), use);
    kola::ComBstr name;
    EXPECT_EQ(node->GetName(&name), use);
    // SetName gets back the name just read, so on a completed node the rename changes nothing.
    EXPECT_EQ(node->SetName(name.Get()), use);
    kola::ComPtr<IZsConnector> connector;
    EXPECT_EQ(node->GetConnector(ATTR_Matrix, &connector), use);
    EXPECT_EQ(editor->SelectNode(node.Get()), use);
    // A new loose container, named Holder, for each case to try inserting the node into. Being in
    // no container, each keeps that name.
    auto loose = Named(IID_IZsNodeContainer, u"Holder");
    EXPECT_EQ(Query<IZsNodeContainer>(loose.Get())->InsertChild(node.Get()), use);
    if (c.usable) {
      // A completed transform starts named Transform, with an identity world matrix.
      EXPECT_EQ(NameOf(node.Get()), "Transform");
      EXPECT_EQ(ReadMatrix(node.Get(), ATTR_WldMatrix), modelora::IdentityElements());
    }
  }
  kola::ComPtr<IZsPendingObject> pending;
  // A matrix cannot be created through the object service, and a null kind is refused as an
  // invalid argument.
  EXPECT_EQ(host->Objects().CreateUninitialized(&IID_IZsMatrix, &pending), E_NOINTERFACE) << "made whole by slot 5";
  EXPECT_EQ(host->Objects().CreateUninitialized(nullptr, &pending), E_INVALIDARG);
  kola::ComPtr<IZsPendingObject> container;
  // A container that was created but never initialised refuses children, even a completed one.
  ASSERT_EQ(host->Objects().CreateUninitialized(&IID_IZsNodeContainer, &container), S_OK);
  auto child = MakeNode(IID_IZsTransform);
  EXPECT_EQ(Query<IZsNodeContainer>(container.Get())->InsertChild(child.Get()), E_ILLEGAL_METHOD_CALL)
      << "a waiting container takes nothing";
}

// ---- Placement

using ScenePlacement = SceneHost;

// Matrices compose with the node's own matrix first and the owner's world after, so a world is
// Multiply(local, ownerWorld). Elements 12 to 14 hold the translation.
TEST_F(ScenePlacement, AChildFollowsItsParentDownAChain) {
  auto parent = MeshNode(u"Parent");
  auto child = MeshNode(u"Child");
  auto grandchild = MeshNode(u"Grandchild");
  // Parent: a quarter turn about z, then a move of 10 along x. Child: scale 2 and a move of 1
  // along x. Grandchild: a move of 5 along z.
  const Elements parentLocal = Compose({{1, 1, 1}, {0, 0, 90}, {10, 0, 0}});
  const Elements childLocal = Compose({{2, 2, 2}, {0, 0, 0}, {1, 0, 0}});
  const Elements grandchildLocal = Translation(0, 0, 5);
  ASSERT_EQ(WriteMatrix(parent.Get(), ATTR_Matrix, parentLocal), S_OK);
  ASSERT_EQ(WriteMatrix(child.Get(), ATTR_Matrix, childLocal), S_OK);
  ASSERT_EQ(WriteMatrix(grandchild.Get(), ATTR_Matrix, grandchildLocal), S_OK);
  // Before any link the owner matrix is identity, so the world equals the node's own matrix.
  EXPECT_EQ(ReadMatrix(child.Get(), ATTR_WldMatrix), childLocal) << "unlinked, a node's world is its own matrix";
  ASSERT_EQ(Link(parent.Get(), child.Get()), S_OK);
  ASSERT_EQ(Link(child.Get(), grandchild.Get()), S_OK);

  // Own matrix first, then the owner's world: a point one unit along the child's x lands
  // where the parent's quarter turn takes it.
  const Elements childWorld = ReadMatrix(child.Get(), ATTR_WldMatrix);
  EXPECT_EQ(childWorld, Multiply(childLocal, parentLocal));
  // Worked: the child's origin sits at (1, 0, 0) in the parent's frame. The quarter turn takes it
  // to (0, 1, 0) and the parent's move adds 10 in x, giving (10, 1, 0). NEAR absorbs the rounding
  // of the rotation.
  EXPECT_NEAR(childWorld[12], 10, 1e-5);
  EXPECT_NEAR(childWorld[13], 1, 1e-5);
  const Elements grandchildWorld = ReadMatrix(grandchild.Get(), ATTR_WldMatrix);
  EXPECT_EQ(grandchildWorld, Multiply(grandchildLocal, Multiply(childLocal, parentLocal)));
  // The grandchild's 5 along z is doubled to 10 by the child's scale, and the turn about z leaves
  // z unchanged.
  EXPECT_NEAR(grandchildWorld[14], 10, 1e-5) << "the child's scale of 2 applies to the grandchild's offset";
  EXPECT_EQ(ReadMatrix(grandchild.Get(), ATTR_ObjMatrix), grandchildWorld) << "the export reads ObjMatrix";
  // A linked owner matrix reads as the source's world, here the child's.
  EXPECT_EQ(ReadMatrix(grandchild.Get(), ATTR_OwnerMatrix), Multiply(childLocal, parentLocal));

  // Moving the parent later moves the whole chain.
  ASSERT_EQ(WriteMatrix(parent.Get(), ATTR_Matrix, Translation(0, 0, -3)), S_OK);
  // Worked: the parent is now only a move of -3 along z. The grandchild sits at x 1 from the
  // child's move, and at z 5 × 2 − 3 = 7.
  const Elements moved = ReadMatrix(grandchild.Get(), ATTR_WldMatrix);
  EXPECT_NEAR(moved[12], 1, 1e-5);
  EXPECT_NEAR(moved[14], 7, 1e-5);
  // The outputs take a write, as a new transform's set-up gives them, and compute over it.
  ASSERT_EQ(WriteMatrix(parent.Get(), ATTR_WldMatrix, Translation(99, 99, 99)), S_OK);
  EXPECT_EQ(ReadMatrix(parent.Get(), ATTR_WldMatrix), Translation(0, 0, -3));
}

// Once linked, the owner input refuses direct writes with E_ACCESSDENIED. Links that would close a
// loop, including a node linked to itself, are refused with E_INVALIDARG.
TEST_F(ScenePlacement, LinksThatCannotHoldAreRefused) {
  auto parent = MeshNode(u"Parent");
  auto child = MeshNode(u"Child");
  ASSERT_EQ(Link(parent.Get(), child.Get()), S_OK);
  EXPECT_EQ(WriteMatrix(child.Get(), ATTR_OwnerMatrix, Translation(1, 0, 0)), E_ACCESSDENIED) << "a linked input";
  EXPECT_EQ(Link(child.Get(), parent.Get()), E_INVALIDARG) << "the parent would depend on itself";
  EXPECT_EQ(Link(parent.Get(), parent.Get()), E_INVALIDARG);

  kola::ComPtr<IZsConnector> world, owner, mesh, childWorld;
  parent->GetConnector(ATTR_WldMatrix, &world);
  parent->GetConnector(ATTR_OwnerMatrix, &owner);
  child->GetConnector(ATTR_Mesh, &mesh);
  child->GetConnector(ATTR_WldMatrix, &childWorld);
  // A world matrix cannot feed a mesh input. Connecting into a computed world matrix is refused as
  // access denied, and a null target is refused with E_POINTER.
  EXPECT_EQ(world->Connect(mesh.Get()), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(owner->Connect(childWorld.Get()), E_ACCESSDENIED) << "a computed value takes no link";
  EXPECT_EQ(world->Connect(nullptr), E_POINTER);

  // Stranger is a connector the host did not make. World's Connect and the editor's
  // PublishConnector both refuse it with E_INVALIDARG.
  struct Stranger final : modelora::HostObject<IZsConnector> {
    HRESULT Connect(IZsConnector*) override { return S_OK; }
  };
  auto stranger = kola::MakeObject<Stranger>();
  EXPECT_EQ(world->Connect(stranger.Get()), E_INVALIDARG);
  EXPECT_EQ(editor->PublishConnector(stranger.Get(), 1, 0, 0, 0), E_INVALIDARG);

  // A second link replaces the first.
  auto other = MeshNode(u"Other");
  // Other's world is its own move of 5 along y. After relinking, the child's world equals it,
  // because the child's own matrix was never written and the earlier link from the parent no
  // longer counts.
  ASSERT_EQ(WriteMatrix(other.Get(), ATTR_Matrix, Translation(0, 5, 0)), S_OK);
  ASSERT_EQ(Link(other.Get(), child.Get()), S_OK);
  EXPECT_EQ(ReadMatrix(child.Get(), ATTR_WldMatrix), Translation(0, 5, 0));
}

TEST_F(ScenePlacement, AChainLongerThanTheHostFollowsFailsCleanly) {
  // Each owner above a node costs two steps: its link and its computation.
  const size_t levels = modelora::kMaxLinkSteps / 2 + 50;
  // Each node moves 1 along x and takes the previous node's world as its owner, so node i's world
  // is a move of i + 1 whenever it can be computed.
  std::vector<kola::ComPtr<IZsNode>> chain;
  for (size_t i = 0; i < levels; ++i) {
    chain.push_back(MakeNode(IID_IZsTransform));
    ASSERT_EQ(WriteMatrix(chain.back().Get(), ATTR_Matrix, Translation(1, 0, 0)), S_OK);
    if (i > 0) {
      ASSERT_EQ(Link(chain[i - 1].Get(), chain[i].Get()), S_OK);
    }
  }
  // Node 499 has 499 owners above it and reads x 500. The last node lies about 50 levels beyond
  // what kMaxLinkSteps allows at two steps per owner. Its read fails with kChainTooDeep and leaves
  // the variant empty, not half computed.
  EXPECT_EQ(ReadMatrix(chain[499].Get(), ATTR_WldMatrix)[12], 500);
  kola::ComVariant value;
  EXPECT_EQ(chain.back()->GetAttribute(ATTR_WldMatrix, value.Receive()), modelora::kChainTooDeep);
  EXPECT_EQ(value.Type(), VT_EMPTY);
}

// LiveObjects is counted after the child exists, so only the objects made in the inner block
// should come and go. When the block ends, the transform and the Gone container are released; the
// child's link does not keep the transform alive. The child then falls back to its own owner
// matrix, identity here, and its owner input takes writes again.
TEST_F(ScenePlacement, ALinkDoesNotKeepItsSourceAlive) {
  auto child = MeshNode(u"Child");
  const long before = modelora::LiveObjects();
  {
    auto parent = Named(IID_IZsNodeContainer, u"Gone");
    auto transform = MakeNode(IID_IZsTransform);
    ASSERT_EQ(WriteMatrix(transform.Get(), ATTR_Matrix, Translation(4, 0, 0)), S_OK);
    ASSERT_EQ(Link(transform.Get(), child.Get()), S_OK);
    EXPECT_EQ(ReadMatrix(child.Get(), ATTR_WldMatrix), Translation(4, 0, 0));
  }
  EXPECT_EQ(modelora::LiveObjects(), before) << "the source went with its last reference";
  EXPECT_EQ(ReadMatrix(child.Get(), ATTR_WldMatrix), modelora::IdentityElements()) << "back to its own owner matrix";
  EXPECT_EQ(WriteMatrix(child.Get(), ATTR_OwnerMatrix, Translation(0, 1, 0)), S_OK) << "and writable again";
}

// ---- Publishing

TEST_F(SceneHost, PublishedConnectorsMakeTheNodeAnswerForItsInnerObjects) {
  auto node = MeshNode(u"Box");
  auto transform = Child(node.Get(), u"Transform");
  ASSERT_EQ(WriteMatrix(node.Get(), ATTR_Matrix, Translation(1, 2, 3)), S_OK);
  EXPECT_EQ(ReadMatrix(transform.Get(), ATTR_Matrix), Translation(1, 2, 3)) << "the write went to the transform";
  EXPECT_EQ(ReadMatrix(node.Get(), ATTR_ObjMatrix), Translation(1, 2, 3));
  kola::ComVariant value;
  EXPECT_EQ(node->GetAttribute(ATTR_InputMesh, value.Receive()), DISP_E_MEMBERNOTFOUND) << "not published";

  // A new editor has nothing selected, so publishing is refused as an illegal call. After the
  // transform is selected, publishing the transform's own connector onto it is refused as an
  // invalid argument.
  auto fresh = kola::MakeObject<modelora::NodeEditor>();
  kola::ComPtr<IZsConnector> connector;
  transform->GetConnector(ATTR_Matrix, &connector);
  EXPECT_EQ(fresh->PublishConnector(connector.Get(), 1, 1, 0, 0), E_ILLEGAL_METHOD_CALL) << "nothing selected";
  EXPECT_EQ(fresh->SelectNode(transform.Get()), S_OK);
  EXPECT_EQ(fresh->PublishConnector(connector.Get(), 1, 1, 0, 0), E_INVALIDARG) << "a node's own attribute";
  EXPECT_EQ(fresh->SelectNode(nullptr), E_POINTER);

  // Publishing must not make a node hold what holds it.
  auto camera = Load(R"(host-object 1
node camera "Camera"
  attr r4 "FOV" {F3F8C758-2099-4C50-8EF2-9CAE49B8A4F6} 0.5
  attr camera "Camera" {483195B9-34FE-4EE8-A154-2F65BB4B7ABB} child "Camera"
  node camera-part "Camera"
    attr bool "Perspective" {D8DFFE32-2DCE-4817-BEC3-315DFD71E9B5} true
  end
end
)");
  // The part is held by the camera. Publishing the camera's FOV connector onto the part would make
  // the part answer for an attribute of the node that holds it, so it is refused.
  auto part = Child(camera.Get(), u"Camera");
  kola::ComPtr<IZsConnector> fov;
  camera->GetConnector(ATTR_FOV, &fov);
  ASSERT_EQ(fresh->SelectNode(part.Get()), S_OK);
  EXPECT_EQ(fresh->PublishConnector(fov.Get(), 1, 0, 0, 0), E_INVALIDARG);
}

// ---- The node list and the services

TEST_F(SceneHost, TheNodeListHoldsEveryNodeDepthFirstInInsertionOrder) {
  // The tree: A under the root, then G under the root holding B, then C. Each mesh node brings its
  // own Transform and Shape.
  auto a = MeshNode(u"A");
  auto group = Named(IID_IZsNodeContainer, u"G");
  ASSERT_EQ(root->InsertChild(group.Get()), S_OK);
  auto b = MeshNode(u"B", Query<IZsNodeContainer>(group.Get()).Get());
  auto c = MeshNode(u"C");

  kola::ComPtr<IZsNodeList> list;
  ASSERT_EQ(host->GetNodeList(0, &list), S_OK);
  std::vector<std::string> names;
  for (LONG i = 0; i < list->Count(); ++i) {
    kola::ComPtr<IZsNode> node;
    ASSERT_EQ(list->GetNode(i, &node), S_OK);
    names.push_back(NameOf(node.Get()));
  }
  // Each node is listed before its children, and children in insertion order; the root itself is
  // not listed.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "Transform", "Shape", "G", "B", "Transform", "Shape", "C",
                                             "Transform", "Shape"}));
  // A non-null value that is never dereferenced, so the check below sees that a bad index clears
  // the output.
  IZsNode* none = reinterpret_cast<IZsNode*>(1);
  EXPECT_EQ(list->GetNode(list->Count(), &none), DISP_E_BADINDEX);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(list->GetNode(-1, &none), DISP_E_BADINDEX);

  // A list is the scene as it was; a new one sees what came since.
  MeshNode(u"D");
  // The list taken earlier still counts 10 after D is added. A new list counts D and its two inner
  // objects, 13 in all.
  EXPECT_EQ(list->Count(), 10);
  kola::ComPtr<IZsNodeList> later;
  ASSERT_EQ(host->GetNodeList(0, &later), S_OK);
  EXPECT_EQ(later->Count(), 13);
  kola::ComPtr<IZsNodeList> flagged;
  // A flags value of 1 is refused; only 0 is accepted here.
  EXPECT_EQ(host->GetNodeList(1, &flagged), E_INVALIDARG);
}

TEST_F(SceneHost, ServicesAreFoundInTheEnumeration) {
  kola::ComPtr<IEnumUnknown> services;
  ASSERT_EQ(host->EnumServices(&services), S_OK);
  // Asking for four when only three exist shows the exact count. The order is scene, loader, then
  // UI.
  IUnknown* found[4] = {};
  ULONG fetched = 0;
  services->Next(4, found, &fetched);
  ASSERT_EQ(fetched, 3u);
  auto scene = Query<IZsSceneService>(found[0]);
  auto loader = Query<IZsLoaderService>(found[1]);
  auto ui = Query<IZsUIService>(found[2]);
  // Next hands out a reference with each raw pointer, which the array does not own, so each is
  // released by hand. The queried ComPtrs hold their own references, and releasing before the
  // ASSERTs keeps a failing assert from skipping it.
  for (ULONG i = 0; i < fetched; ++i) found[i]->Release();
  ASSERT_TRUE(scene);
  ASSERT_TRUE(loader);
  ASSERT_TRUE(ui);

  kola::ComPtr<IZsSceneContext> context;
  ASSERT_EQ(scene->GetSceneContext(&context), S_OK);
  kola::ComPtr<IUnknown> insertion, rootObject;
  ASSERT_EQ(context->GetInsertionObject(&insertion), S_OK);
  host->GetSceneRoot(&rootObject);
  // The insertion object is the scene root itself.
  EXPECT_EQ(insertion.Get(), rootObject.Get()) << "new top-level objects go into the root";

  kola::ComPtr<IZsTypeService> types;
  ASSERT_EQ(scene->GetTypeService(&types), S_OK);
  auto mesh = MeshNode(u"Mesh");
  auto group = Named(IID_IZsNodeContainer, u"Group");
  auto camera = Load(R"(host-object 1
node camera "Camera"
  node camera-part "Part"
  end
end
)");
  auto light = Load("host-object 1\nnode light \"Spot\"\nend\n");
  struct Case {
    const char* what;
    IZsNode* node;
    GUID type;
  };
  // A container that shows a mesh types as NODETYPE_Mesh, and one that shows none as a group.
  // Inner transforms and shapes, cameras, camera parts and lights each get their own type.
  const Case cases[] = {
      {"a container that shows a mesh", mesh.Get(), NODETYPE_Mesh},
      {"a container that shows none", group.Get(), modelora::NODETYPE_Group},
      {"its transform", Child(mesh.Get(), u"Transform").Get(), modelora::NODETYPE_Transform},
      {"its shape", Child(mesh.Get(), u"Shape").Get(), modelora::NODETYPE_Shape},
      {"a camera", camera.Get(), NODETYPE_Camera},
      {"a camera's part", Child(camera.Get(), u"Part").Get(), modelora::NODETYPE_CameraPart},
      {"a light", light.Get(), NODETYPE_Light},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GUID type{};
    ASSERT_EQ(types->GetNodeType(c.node, &type), S_OK);
    // GUIDs are compared as strings so a failure prints both in readable form.
    EXPECT_EQ(GuidToString(type), GuidToString(c.type));
  }
  // A node made outside the host: the type service refuses it with E_INVALIDARG even though it
  // answers IZsNode, and a null node gets E_POINTER.
  struct Stranger final : modelora::HostObject<IZsNode> {
    HRESULT GetAttribute(REFGUID, VARIANT*) override { return E_FAIL; }
    HRESULT SetAttribute(REFGUID, const VARIANT*) override { return E_FAIL; }
    HRESULT GetName(BSTR*) override { return E_FAIL; }
    HRESULT SetName(BSTR) override { return E_FAIL; }
    HRESULT GetConnector(REFGUID, IZsConnector**) override { return E_FAIL; }
  };
  GUID type{};
  EXPECT_EQ(types->GetNodeType(kola::MakeObject<Stranger>().Get(), &type), E_INVALIDARG);
  EXPECT_EQ(types->GetNodeType(nullptr, &type), E_POINTER);
}

// A host created without a scene has no root, node list or node editor, so each call returns
// E_NOTIMPL. The root output, preloaded with a non-null value, is cleared.
TEST(SceneHostKinds, AHostWithoutASceneAnswersNotImplemented) {
  auto bare = modelora::Host::Create();
  IUnknown* rootObject = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(bare->GetSceneRoot(&rootObject), E_NOTIMPL);
  EXPECT_EQ(rootObject, nullptr);
  kola::ComPtr<IZsNodeList> list;
  EXPECT_EQ(bare->GetNodeList(0, &list), E_NOTIMPL);
  kola::ComPtr<IZsNodeEditor> editor;
  EXPECT_EQ(bare->GetNodeEditor(&editor), E_NOTIMPL);
}

// ---- Releasing

TEST(SceneRelease, ReleasingTheHostReleasesTheWholeScene) {
  // Counted before the fixture exists, so the whole host and its scene must be gone when the block
  // ends.
  const long before = modelora::LiveObjects();
  {
    // SceneHost is a gtest fixture, and TestBody is pure in ::testing::Test. This subclass
    // supplies an empty one so the fixture can be built inside an ordinary TEST and destroyed when
    // the block ends.
    struct Scene : SceneHost {
      void TestBody() override {}
    } scene;
    auto parent = scene.MeshNode(u"Parent");
    auto child = scene.MeshNode(u"Child", Query<IZsNodeContainer>(parent.Get()).Get());
    ASSERT_EQ(scene.Link(parent.Get(), child.Get()), S_OK);
    ASSERT_EQ(WriteMatrix(child.Get(), ATTR_Matrix, Translation(1, 0, 0)), S_OK);
    // A holder published on a node that does not hold it, and a camera holding its part.
    auto transform = scene.Child(parent.Get(), u"Transform");
    kola::ComPtr<IZsSceneService> service;
    {
      kola::ComPtr<IEnumUnknown> services;
      scene.host->EnumServices(&services);
      kola::ComPtr<IUnknown> first;
      // The first service is the scene service, as the enumeration test above shows. IEnumUnknown
      // accepts a null fetched count when one item is asked for.
      services->Next(1, &first, nullptr);
      service = Query<IZsSceneService>(first.Get());
    }
    kola::ComPtr<IZsMaterialList> materials;
    service->GetMaterialList(&materials);
    kola::ComPtr<IUnknown> holder;
    // The material holder is published while the parent's transform is selected, so that transform
    // answers for an object it does not hold.
    ASSERT_EQ(materials->CreateHolder(&holder), S_OK);
    ASSERT_EQ(scene.editor->SelectNode(transform.Get()), S_OK);
    scene.Publish(Query<IZsNode>(holder.Get()).Get(), ATTR_MaterialList, 0);
    auto camera = Load(R"(host-object 1
node camera "Camera"
  attr camera "Camera" {483195B9-34FE-4EE8-A154-2F65BB4B7ABB} child "Camera"
  node camera-part "Camera"
  end
end
)");
    // The camera is loaded outside the host and then put into the root, so the host's release must
    // also free it and its part.
    ASSERT_EQ(scene.root->InsertChild(camera.Get()), S_OK);
    EXPECT_GT(modelora::LiveObjects(), before);
  }
  // Every object made in the block must be released with the host and the local pointers,
  // including the links, the published holder and the camera part.
  EXPECT_EQ(modelora::LiveObjects(), before);
}

}  // namespace
}  // namespace scene_test
