// Host materials and the material list: typed parameters in four sets, and placing and
// finding a node's materials through its holder, the node or the mesh it shows.
#include "modelora/material.h"

#include "modelora/image.h"
#include "modelora/mesh.h"
#include "tests/modelora/scene_fixture.h"

namespace scene_test {
namespace {

// Creates a material through the host's object service by IID and queries it for IZsMaterial. When
// prepared is left true it also calls Prepare, because an unprepared material refuses every
// parameter get and set with E_ILLEGAL_METHOD_CALL. Failures are only EXPECTs, so the caller still
// gets a pointer back.
kola::ComPtr<IZsMaterial> NewMaterial(modelora::Host& host, bool prepared = true) {
  kola::ComPtr<IUnknown> object;
  EXPECT_EQ(host.Objects().CreateObject(&IID_IZsMaterial, &object), S_OK);
  auto material = Query<IZsMaterial>(object.Get());
  if (prepared) {
    EXPECT_EQ(material->Prepare(), S_OK);
  }
  return material;
}

using SceneMaterials = SceneHost;

TEST_F(SceneMaterials, ParametersAreTypedBySetAndNeedPreparing) {
  auto waiting = NewMaterial(*host.Get(), false);
  const kola::ComVariant half(0.5);
  kola::ComVariant value;
  // Before Prepare, both setting and getting are refused. Prepare then answers S_OK once and
  // S_FALSE when repeated, so a second call is not an error.
  EXPECT_EQ(waiting->SetColorParam(u"diffuse_r", &half.Get()), E_ILLEGAL_METHOD_CALL);
  EXPECT_EQ(waiting->GetColorParam(u"diffuse_r", value.Receive()), E_ILLEGAL_METHOD_CALL);
  EXPECT_EQ(waiting->Prepare(), S_OK);
  EXPECT_EQ(waiting->Prepare(), S_FALSE);

  auto material = NewMaterial(*host.Get());
  auto image = kola::MakeObject<modelora::Image>();
  const kola::ComVariant anImage(static_cast<IUnknown*>(image.Get()));
  const kola::ComVariant aMatrix = Object(NewMatrix(Translation(0, 0, 0)).Get());
  const kola::ComVariant two(int32_t{2});
  const kola::ComVariant path(std::u16string_view(u"wood.png"));
  // Each row names one of the set methods through a member-function pointer, so a single loop and
  // a single EXPECT cover every parameter set.
  struct Case {
    const char* what;
    HRESULT (IZsMaterial::*set)(const OLECHAR*, const VARIANT*);
    const OLECHAR* name;
    const VARIANT* value;
    HRESULT result;
  };
  // A name is found only in the set it belongs to: diffuse_r is accepted by the colour set and
  // refused by the displacement set. A value of the wrong kind for a known name gives
  // DISP_E_TYPEMISMATCH. A name no set knows gives DISP_E_MEMBERNOTFOUND.
  const Case cases[] = {
      {"a double colour, kept as a float", &IZsMaterial::SetColorParam, u"diffuse_r", &half.Get(), S_OK},
      {"an integer type", &IZsMaterial::SetReflectanceParam, u"type", &two.Get(), S_OK},
      {"a file name", &IZsMaterial::SetTransparencyParam, u"file", &path.Get(), S_OK},
      {"an image", &IZsMaterial::SetDisplacementParam, u"image", &anImage.Get(), S_OK},
      {"a colour the displacement set lacks", &IZsMaterial::SetDisplacementParam, u"diffuse_r", &half.Get(),
       DISP_E_MEMBERNOTFOUND},
      {"a name no set has", &IZsMaterial::SetColorParam, u"gloss", &half.Get(), DISP_E_MEMBERNOTFOUND},
      {"a text that is no number", &IZsMaterial::SetColorParam, u"ref_shine", &path.Get(), DISP_E_TYPEMISMATCH},
      {"a matrix as the image", &IZsMaterial::SetColorParam, u"image", &aMatrix.Get(), DISP_E_TYPEMISMATCH},
      {"no name", &IZsMaterial::SetColorParam, nullptr, &half.Get(), E_POINTER},
  };
  for (const Case& c : cases) {
    // Labels a failing expectation with the row's text, since every row shares the one EXPECT line
    // below.
    SCOPED_TRACE(c.what);
    EXPECT_EQ((material.Get()->*c.set)(c.name, c.value), c.result);
  }
  // The double 0.5 set through the colour set comes back as VT_R4 holding 0.5f, so the colour set
  // stores its values as float.
  ASSERT_EQ(material->GetColorParam(u"diffuse_r", value.Receive()), S_OK);
  EXPECT_EQ(value.Type(), VT_R4);
  EXPECT_EQ(value->fltVal, 0.5f);
  ASSERT_EQ(material->GetReflectanceParam(u"type", value.Receive()), S_OK);
  EXPECT_EQ(value->lVal, 2);
  // type is set only in the reflectance set, so asking the colour set for it gives S_FALSE and an
  // emptied variant. gloss, a name no set has, gives DISP_E_MEMBERNOTFOUND instead, which keeps an
  // absent value apart from an unknown name.
  EXPECT_EQ(material->GetColorParam(u"type", value.Receive()), S_FALSE) << "each set has its own";
  EXPECT_EQ(value.Type(), VT_EMPTY);
  EXPECT_EQ(material->GetColorParam(u"gloss", value.Receive()), DISP_E_MEMBERNOTFOUND);
  ASSERT_EQ(material->GetDisplacementParam(u"image", value.Receive()), S_OK);
  EXPECT_EQ(value->punkVal, static_cast<IUnknown*>(image.Get())) << "images are held, not copied";
  // Setting the image to a null object is accepted; the next get then answers as it would for a
  // value never set.
  const kola::ComVariant noImage = Object(nullptr);
  EXPECT_EQ(material->SetDisplacementParam(u"image", &noImage.Get()), S_OK);
  EXPECT_EQ(material->GetDisplacementParam(u"image", value.Receive()), S_FALSE) << "no image, no parameter";
}

// A list reads and writes nothing until Bind picks the holder whose materials it works on.
TEST_F(SceneMaterials, TheListPlacesMaterialsInItsHolder) {
  auto scene = Service<IZsSceneService>();
  kola::ComPtr<IZsMaterialList> list;
  ASSERT_EQ(scene->GetMaterialList(&list), S_OK);
  LONG count = -1;
  // Both the count and the binding query need a prior Bind and give E_ILLEGAL_METHOD_CALL without
  // one.
  EXPECT_EQ(list->GetCount(&count), E_ILLEGAL_METHOD_CALL) << "unbound";
  kola::ComPtr<IUnknown> binding;
  EXPECT_EQ(list->GetBindingObject(&binding), E_ILLEGAL_METHOD_CALL);

  kola::ComPtr<IUnknown> holder;
  // CreateHolder makes the holder object. Binding to it directly makes GetBindingObject hand back
  // that same object.
  ASSERT_EQ(list->CreateHolder(&holder), S_OK);
  ASSERT_EQ(list->Bind(holder.Get()), S_OK);
  ASSERT_EQ(list->GetBindingObject(&binding), S_OK);
  EXPECT_EQ(binding.Get(), holder.Get());
  auto first = NewMaterial(*host.Get());
  auto second = NewMaterial(*host.Get());
  auto third = NewMaterial(*host.Get());
  // Positions fill from 0 without gaps. With a count of 2, index 3 would leave position 2 empty
  // and is refused, and so is -1. Index 0 is replaced in place, so the count is still 2 after the
  // calls below. A null material is refused with E_POINTER.
  EXPECT_EQ(list->SetMaterial(0, first.Get()), S_OK);
  EXPECT_EQ(list->SetMaterial(1, second.Get()), S_OK);
  EXPECT_EQ(list->SetMaterial(3, third.Get()), DISP_E_BADINDEX) << "no gaps";
  EXPECT_EQ(list->SetMaterial(-1, third.Get()), DISP_E_BADINDEX);
  EXPECT_EQ(list->SetMaterial(0, third.Get()), S_OK) << "a position is filled again";
  EXPECT_EQ(list->SetMaterial(0, nullptr), E_POINTER);
  ASSERT_EQ(list->GetCount(&count), S_OK);
  EXPECT_EQ(count, 2);

  // A new list bound to the same holder sees the same materials.
  kola::ComPtr<IZsMaterialList> again;
  // The materials belong to the holder rather than to a list. So this second list, bound to the
  // same holder, reads entry 0 as third, which replaced first.
  scene->GetMaterialList(&again);
  ASSERT_EQ(again->Bind(holder.Get()), S_OK);
  kola::ComPtr<IZsMaterialEntry> entry;
  ASSERT_EQ(again->GetEntry(0, &entry), S_OK);
  kola::ComPtr<IZsMaterial> material;
  ASSERT_EQ(entry->GetMaterial(&material), S_OK);
  EXPECT_EQ(material.Get(), third.Get());
  kola::ComPtr<IZsMaterialEntry> none;
  // Index 2 equals the count of 2, so it is out of range.
  EXPECT_EQ(again->GetEntry(2, &none), DISP_E_BADINDEX);
  kola::ComVariant listed;
  // The holder also answers IZsNode, and its ATTR_MaterialList attribute holds the material count
  // in lVal.
  ASSERT_EQ(Query<IZsNode>(holder.Get())->GetAttribute(ATTR_MaterialList, listed.Receive()), S_OK);
  EXPECT_EQ(listed->lVal, 2) << "the holder's Material List counts them";

  // A matrix is not an owner of any kind and gives E_INVALIDARG. A transform node is a node but
  // has no holder, so nothing is found. Neither failure disturbs the existing binding.
  EXPECT_EQ(again->Bind(NewMatrix(Translation(0, 0, 0)).Get()), E_INVALIDARG);
  EXPECT_EQ(again->Bind(MakeNode(IID_IZsTransform).Get()), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(again->GetCount(&count), S_OK) << "a failed bind keeps the binding";
}

// The node shows the mesh through the ATTR_Mesh of its Shape child. The list can then bind to
// either the node or the mesh and reach the holder inserted under the node.
TEST_F(SceneMaterials, AMeshFindsTheMaterialsOfTheNodeThatShowsIt) {
  auto node = MeshNode(u"Box");
  kola::ComPtr<IUnknown> meshObject;
  ASSERT_EQ(host->Objects().CreateObject(&IID_IZsMesh, &meshObject), S_OK);
  const kola::ComVariant mesh = Object(meshObject.Get());
  ASSERT_EQ(Child(node.Get(), u"Shape")->SetAttribute(ATTR_Mesh, &mesh.Get()), S_OK);

  auto scene = Service<IZsSceneService>();
  kola::ComPtr<IZsMaterialList> list;
  scene->GetMaterialList(&list);
  // Until a holder sits under the node, neither the mesh nor the node has materials to bind to.
  EXPECT_EQ(list->Bind(meshObject.Get()), TYPE_E_ELEMENTNOTFOUND) << "no holder yet";
  EXPECT_EQ(list->Bind(node.Get()), TYPE_E_ELEMENTNOTFOUND);

  // As the package gives a mesh node its materials.
  kola::ComPtr<IUnknown> holder;
  // The holder gets its material before it is inserted under the node. Then the node is selected
  // and the holder's list attribute is published. The next test's meshNode helper repeats these
  // same steps.
  ASSERT_EQ(list->CreateHolder(&holder), S_OK);
  ASSERT_EQ(list->Bind(holder.Get()), S_OK);
  auto material = NewMaterial(*host.Get());
  ASSERT_EQ(list->SetMaterial(0, material.Get()), S_OK);
  ASSERT_EQ(Query<IZsNodeContainer>(node.Get())->InsertChild(holder.Get()), S_OK);
  ASSERT_EQ(editor->SelectNode(node.Get()), S_OK);
  Publish(Query<IZsNode>(holder.Get()).Get(), ATTR_MaterialList, 0);

  // Both owners reach the one holder: the node directly, and the mesh through the node whose Shape
  // shows it. So each reading list counts 1.
  for (IUnknown* owner : {static_cast<IUnknown*>(node.Get()), meshObject.Get()}) {
    kola::ComPtr<IZsMaterialList> reading;
    scene->GetMaterialList(&reading);
    ASSERT_EQ(reading->Bind(owner), S_OK);
    LONG count = 0;
    reading->GetCount(&count);
    EXPECT_EQ(count, 1);
  }
  // A mesh made straight from the class and set on no node leads to no holder.
  auto stranger = kola::MakeObject<modelora::Mesh>();
  EXPECT_EQ(list->Bind(static_cast<IZsMesh*>(stranger.Get())), TYPE_E_ELEMENTNOTFOUND) << "a mesh no node shows";

  // The shape's name is the name of the node that shows it (textures are saved under it).
  const auto name = [&] {
    kola::ComBstr text;
    Query<IZsMesh>(meshObject.Get())->GetName(&text);
    return kola::WideToAnsi(text.View());
  };
  // name() reads the mesh's name at each call, so after SetName on the node it gives the new name
  // without the mesh being touched.
  EXPECT_EQ(name(), "Box");
  node->SetName(kola::ComBstr(u"Crate").Get());
  EXPECT_EQ(name(), "Crate");
}

// A mesh binds to the holder of whichever node shows it now, the first depth first: moving
// it, or adding a node that shows it ahead of the others, moves the binding with it.
TEST_F(SceneMaterials, AMeshBindsToTheNodeThatShowsItNow) {
  auto scene = Service<IZsSceneService>();
  // A mesh node with a holder of `count` materials.
  const auto meshNode = [&](std::u16string_view name, int count, IZsNodeContainer* into = nullptr) {
    auto node = MeshNode(name, into);
    kola::ComPtr<IZsMaterialList> list;
    scene->GetMaterialList(&list);
    kola::ComPtr<IUnknown> holder;
    EXPECT_EQ(list->CreateHolder(&holder), S_OK);
    EXPECT_EQ(list->Bind(holder.Get()), S_OK);
    // Index i always equals the count so far, so each SetMaterial appends. Every material is a
    // new, prepared one.
    for (LONG i = 0; i < count; ++i) EXPECT_EQ(list->SetMaterial(i, NewMaterial(*host.Get()).Get()), S_OK);
    EXPECT_EQ(Query<IZsNodeContainer>(node.Get())->InsertChild(holder.Get()), S_OK);
    EXPECT_EQ(editor->SelectNode(node.Get()), S_OK);
    Publish(Query<IZsNode>(holder.Get()).Get(), ATTR_MaterialList, 0);
    return node;
  };
  // Sets the node's ATTR_Mesh to the mesh, or clears it when mesh is nullptr, and returns the
  // SetAttribute result.
  const auto show = [&](IZsNode* node, IUnknown* mesh) {
    const kola::ComVariant value = Object(mesh);
    return node->SetAttribute(ATTR_Mesh, &value.Get());
  };
  // How many materials the list bound to `mesh` holds; -1 when it does not bind.
  const auto countFor = [&](IUnknown* mesh) {
    kola::ComPtr<IZsMaterialList> list;
    scene->GetMaterialList(&list);
    LONG count = -1;
    // A refused Bind leaves count at -1, which is the answer for a mesh that no node shows.
    if (list->Bind(mesh) == S_OK) list->GetCount(&count);
    return count;
  };
  auto one = meshNode(u"One", 1);
  auto two = meshNode(u"Two", 2);
  auto mesh = kola::MakeObject<modelora::Mesh>();
  auto other = kola::MakeObject<modelora::Mesh>();
  IUnknown* meshObject = static_cast<IZsMesh*>(mesh.Get());
  IUnknown* otherObject = static_cast<IZsMesh*>(other.Get());
  // One shows mesh and has 1 material; Two shows other and has 2.
  ASSERT_EQ(show(one.Get(), meshObject), S_OK);
  ASSERT_EQ(show(two.Get(), otherObject), S_OK);
  EXPECT_EQ(countFor(meshObject), 1);
  EXPECT_EQ(countFor(otherObject), 2);

  // Swapping the meshes moves each binding with them: mesh now reaches Two's holder (2), and other
  // reaches One's (1).
  ASSERT_EQ(show(one.Get(), otherObject), S_OK);
  ASSERT_EQ(show(two.Get(), meshObject), S_OK);
  EXPECT_EQ(countFor(meshObject), 2) << "moved to the second node";
  EXPECT_EQ(countFor(otherObject), 1);

  // Inside the first node, so ahead of the second one in the walk.
  auto three = meshNode(u"Three", 3, Query<IZsNodeContainer>(one.Get()).Get());
  // Three and Two now both show mesh. The depth-first walk visits One, then its child Three,
  // before Two, so Three's 3 materials win.
  ASSERT_EQ(show(three.Get(), meshObject), S_OK);
  EXPECT_EQ(countFor(meshObject), 3);
  // Clearing Three leaves Two as the only node showing mesh, so the count is back to 2. Clearing
  // Two then leaves no node at all.
  ASSERT_EQ(show(three.Get(), nullptr), S_OK);
  EXPECT_EQ(countFor(meshObject), 2);
  ASSERT_EQ(show(two.Get(), nullptr), S_OK);
  EXPECT_EQ(countFor(meshObject), -1) << "shown by no node";
}

}  // namespace
}  // namespace scene_test
