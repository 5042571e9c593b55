// The scene dump of a small scene: a placed mesh node with a material, a child placed
// through its owner, a camera and a light from templates.
#include "modelora/scene_dump.h"

#include "modelora/image.h"
#include "modelora/mesh.h"
#include "tests/modelora/scene_fixture.h"

namespace scene_test {
namespace {

// Parses a host-object text and builds a node from it; failures are recorded with EXPECT, so a
// null node can still come back.
kola::ComPtr<IZsNode> Template(std::string_view text) {
  modelora::NodeDesc desc;
  EXPECT_EQ(modelora::ParseHostObject(HostObjectBytes(text), &desc), S_OK);
  kola::ComPtr<modelora::Node> node;
  EXPECT_EQ(modelora::BuildHostObject(desc, node), S_OK);
  return kola::ComPtr<IZsNode>(node.Get());
}

// The fixture builds the scene both dump tests expect: Box at (1, 2, 3) with a mesh and a
// material, Lid linked under Box, and a camera and a spot light made from templates and put under
// the root.
class SmallScene : public SceneHost {
 protected:
  SmallScene() {
    auto box = MeshNode(u"Box");
    // This translation appears as the last row "1 2 3 1" of Box's world matrix.
    WriteMatrix(box.Get(), ATTR_Matrix, Translation(1, 2, 3));
    // Four vertices and two faces.
    kola::ComPtr<IUnknown> mesh, positions, faces;
    host->Objects().CreateObject(&IID_IZsMesh, &mesh);
    host->Objects().CreateObject(&IID_IZsMeshPositions, &positions);
    host->Objects().CreateObject(&IID_IZsFaceArray, &faces);
    // Sets 4 vertices and 2 faces, the counts the dump prints as vertices 4 and faces 2.
    Query<IZsMeshPositions>(positions.Get())->SetCount(4);
    Query<IZsFaceArray>(faces.Get())->SetCount(2);
    Query<IZsMesh>(mesh.Get())->AttachVertexArray(Query<IZsMeshComponent>(positions.Get()).Get());
    Query<IZsMesh>(mesh.Get())->AttachFaceArray(Query<IZsMeshComponent>(faces.Get()).Get());
    const kola::ComVariant shape = Object(mesh.Get());
    Child(box.Get(), u"Shape")->SetAttribute(ATTR_Mesh, &shape.Get());

    kola::ComPtr<IZsMaterialList> list;
    Service<IZsSceneService>()->GetMaterialList(&list);
    kola::ComPtr<IUnknown> holder, made;
    list->CreateHolder(&holder);
    list->Bind(holder.Get());
    host->Objects().CreateObject(&IID_IZsMaterial, &made);
    auto material = Query<IZsMaterial>(made.Get());
    material->Prepare();
    material->SetColorParam(u"diffuse_r", &kola::ComVariant(0.5f).Get());
    material->SetColorParam(u"trans_a", &kola::ComVariant(1.0f).Get());
    material->SetColorParam(u"type", &kola::ComVariant(int32_t{1}).Get());
    // The quotes in the file name check that both dumps escape text values.
    material->SetColorParam(u"file", &kola::ComVariant(u"wood \"old\".png").Get());
    material->SetDisplacementParam(u"type", &kola::ComVariant(int32_t{2}).Get());
    auto image = kola::MakeObject<modelora::Image>();
    // Two pixels of four bytes each, written as a 2 by 1 image; the dump reports it only as
    // "pixels 2x1".
    const uint8_t pixels[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    image->SetPixels(2, 1, pixels);
    material->SetDisplacementParam(u"image", &Object(static_cast<IZsImage*>(image.Get())).Get());
    // Slot 0 is the one the dump shows as "material 0".
    list->SetMaterial(0, material.Get());
    Query<IZsNodeContainer>(box.Get())->InsertChild(holder.Get());
    editor->SelectNode(box.Get());
    Publish(Query<IZsNode>(holder.Get()).Get(), ATTR_MaterialList, 0);

    auto lid = MeshNode(u"Lid");
    // The Lid is linked under Box, so its world matrix is its own translation (0, 1, 0) added to
    // Box's (1, 2, 3), which gives the "1 3 3 1" row and a "follows: Box" line.
    WriteMatrix(lid.Get(), ATTR_Matrix, Translation(0, 1, 0));
    Link(box.Get(), lid.Get());

    auto camera = Template(R"(host-object 1
node camera "Camera"
  attr matrix "Matrix" {85B93CF0-C48A-46A0-84E5-A7814AFA5DEC} identity
  attr matrix "WldMatrix" {3BEC8AD7-C012-4AFC-B210-661C7CDAA2C5} identity
  attr r4 "FOV" {F3F8C758-2099-4C50-8EF2-9CAE49B8A4F6} 0.7853982
  attr camera "Camera" {483195B9-34FE-4EE8-A154-2F65BB4B7ABB} child "Camera"
  node camera-part "Camera"
    attr bool "Perspective" {D8DFFE32-2DCE-4817-BEC3-315DFD71E9B5} true
  end
end
)");
    root->InsertChild(camera.Get());
    // Scale 2 on every axis, no rotation and a move of 10 along z, so the world matrix has 2 on
    // its diagonal and "0 0 10 1" as its last row.
    WriteMatrix(camera.Get(), ATTR_Matrix, modelora::Compose({{2, 2, 2}, {0, 0, 0}, {0, 0, 10}}));
    // The light template has no matrix attribute, and the expected dumps show no world line for
    // Spot.
    auto light = Template(R"(host-object 1
node light "Spot"
  attr vector "Color" {3405CFA8-0CD5-48C1-BAF1-D01A6D391A45} 1 0.5 0.25
  attr image "ProjectionTexture" {9B0A0F4C-F351-4EE8-9F49-4D3504477F26} none
end
)");
    root->InsertChild(light.Get());
  }
};

// The text dump indents each child two spaces under its parent and gives each node's name and
// type, then its world matrix, link, attribute values and materials.
TEST_F(SmallScene, TheTreeShowsNamesTypesPlacementAndValues) {
  EXPECT_EQ(modelora::DumpSceneTree(*host.Get()), R"(Scene (scene)
  Box (mesh)
    world: 1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 1 2 3 1
    Transform (transform)
    Shape (shape)
      Mesh: vertices 4, normals 0, uvs 0, faces 2, uv faces 2, edge flags 0, face materials none
      Input Mesh: none
    Material (material holder)
      Material List: 1
      material 0
        colour: diffuse_r 0.5, trans_a 1, type 1, file "wood \"old\".png"
        displacement: type 2, image pixels 2x1
  Lid (mesh)
    world: 1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 1 3 3 1
    follows: Box
    Transform (transform)
    Shape (shape)
      Mesh: none
      Input Mesh: none
  Camera (camera)
    world: 2 0 0 0 | 0 2 0 0 | 0 0 2 0 | 0 0 10 1
    FOV: 0.7853982
    Camera: child "Camera"
    Camera (camera part)
      Perspective: true
  Spot (light)
    Color: 1 0.5 0.25
    ProjectionTexture: none
)");
}

TEST_F(SmallScene, TheJsonShowsTheSame) {
  EXPECT_EQ(modelora::DumpSceneJson(*host.Get()), R"({
  "name": "Scene",
  "type": "scene",
  "children": [
    {
      "name": "Box",
      "type": "mesh",
      "world": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1],
      "children": [
        {
          "name": "Transform",
          "type": "transform"
        },
        {
          "name": "Shape",
          "type": "shape",
          "attributes": [
            {"name": "Mesh", "value": {"vertices": 4, "normals": 0, "uvs": 0, "faces": 2, "uvFaces": 2, "edgeFlags": 0, "faceMaterials": null}},
            {"name": "Input Mesh", "value": null}
          ]
        },
        {
          "name": "Material",
          "type": "material holder",
          "attributes": [
            {"name": "Material List", "value": 1}
          ],
          "materials": [
            {"colour": {"diffuse_r": 0.5, "trans_a": 1, "type": 1, "file": "wood \"old\".png"}, "displacement": {"type": 2, "image": {"pixels": "2x1"}}}
          ]
        }
      ]
    },
    {
      "name": "Lid",
      "type": "mesh",
      "world": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 3, 3, 1],
      "follows": "Box",
      "children": [
        {
          "name": "Transform",
          "type": "transform"
        },
        {
          "name": "Shape",
          "type": "shape",
          "attributes": [
            {"name": "Mesh", "value": null},
            {"name": "Input Mesh", "value": null}
          ]
        }
      ]
    },
    {
      "name": "Camera",
      "type": "camera",
      "world": [2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 10, 1],
      "attributes": [
        {"name": "FOV", "value": 0.7853982},
        {"name": "Camera", "value": {"child": "Camera"}}
      ],
      "children": [
        {
          "name": "Camera",
          "type": "camera part",
          "attributes": [
            {"name": "Perspective", "value": true}
          ]
        }
      ]
    },
    {
      "name": "Spot",
      "type": "light",
      "attributes": [
        {"name": "Color", "value": [1, 0.5, 0.25]},
        {"name": "ProjectionTexture", "value": null}
      ]
    }
  ]
}
)");
  // Dumping the same scene twice must give identical text.
  EXPECT_EQ(modelora::DumpSceneJson(*host.Get()), modelora::DumpSceneJson(*host.Get())) << "the same every time";
  // A host with no scene gives an empty string, not an empty root.
  EXPECT_EQ(modelora::DumpSceneTree(*modelora::Host::Create().Get()), "") << "no scene, nothing to show";
}

}  // namespace
}  // namespace scene_test
