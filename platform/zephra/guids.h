// The host architecture's GUIDs: interface identifiers, and the node-type, attribute,
// connector and component GUIDs that host objects are addressed by.
#pragma once

#include "platform/com/guid.h"

// ---- Host and services
inline constexpr IID IID_IZsHost = MakeGuid("{9F671E59-638B-4897-9F1D-1492F3BF9228}");
inline constexpr IID IID_IZsLoaderService = MakeGuid("{961CB989-B6ED-49EC-888E-E0863E766367}");
inline constexpr IID IID_IZsUIService = MakeGuid("{37E9A09F-5917-478F-BF6C-3E29C78431F5}");
inline constexpr IID IID_IZsSceneService = MakeGuid("{1882ADED-F854-4186-9882-615D486C3DE9}");

// ---- Matrices and vectors
inline constexpr IID IID_IZsMatrix = MakeGuid("{CA305E60-1E32-4565-A388-7BF97C40C707}");
inline constexpr IID IID_IZsVector = MakeGuid("{2C6E2DE1-0F81-4EAF-946A-F09A6C9A7067}");
inline constexpr IID IID_IZsVector3 = MakeGuid("{FF4D75F8-3846-4636-8083-BB60D44FB01A}");

// ---- Nodes
inline constexpr IID IID_IZsNode = MakeGuid("{13A415E2-1E8A-4FFC-83E0-C58437F6AC8C}");
inline constexpr IID IID_IZsNodeContainer = MakeGuid("{649B82DC-EFDC-4BB3-A511-1AB075F63DFF}");
inline constexpr IID IID_IZsTransform = MakeGuid("{146D3734-3207-4FF4-90ED-C41C098BB5CA}");
inline constexpr IID IID_IZsShapeHolder = MakeGuid("{1B980476-ACF2-4515-A7B6-7754EFDDAC04}");
inline constexpr IID IID_IZsCameraAttributes = MakeGuid("{53A52295-4A0F-49D1-B870-8545D1F432DC}");

// ---- Meshes and their arrays
inline constexpr IID IID_IZsMesh = MakeGuid("{FC933ED4-3557-4066-8F9D-2896E49088C9}");
inline constexpr IID IID_IZsMeshComponent = MakeGuid("{139D4F46-9E46-4C1C-959A-36F630E1188C}");
inline constexpr IID IID_IZsMeshPositions = MakeGuid("{2A8AB8D9-87C4-49FB-BFA8-11EA0EC44337}");
inline constexpr IID IID_IZsMeshNormals = MakeGuid("{705AC5F0-DF9B-4898-B79D-58D9E0164F85}");
inline constexpr IID IID_IZsUVArray = MakeGuid("{398938C2-1FAC-49BA-8AB9-67E222CAF492}");
inline constexpr IID IID_IZsFaceArray = MakeGuid("{0B2A680A-369C-48C7-B3F4-3F424A13ACF6}");
inline constexpr IID IID_IZsUVFaceArray = MakeGuid("{45FF7B38-B916-45DA-951A-25C244375BD0}");
inline constexpr IID IID_IZsEdgeFlagArray = MakeGuid("{802779C9-F9CD-4882-9089-17BAB9B44EDA}");
inline constexpr IID IID_IZsFaceMaterialArray = MakeGuid("{66559AFA-C562-4C82-B99B-3A49B6352A05}");

// ---- Materials and images
inline constexpr IID IID_IZsMaterial = MakeGuid("{F47420A0-18AC-46C4-984B-625240F560AD}");
inline constexpr IID IID_IZsImage = MakeGuid("{65069885-BE53-42BA-85AD-961FAB67638E}");

// ---- User interface and commands
inline constexpr IID IID_IZsWindowManager = MakeGuid("{D8653A0A-085A-42CD-AA9A-05216F21B7C6}");
inline constexpr IID IID_IZsFrame = MakeGuid("{2EDC60BC-8DA0-455F-8023-15DE84800336}");
inline constexpr IID IID_IZsToolbar = MakeGuid("{485B725E-A69D-4AD5-A876-B3BBA72D2C0A}");
inline constexpr IID IID_IZsCommandNode = MakeGuid("{AAD9C655-51A2-4D79-8235-090C4C2D6AD9}");

// ---- Interfaces a package implements for the host
inline constexpr IID IID_IZsObject = MakeGuid("{EC7CA567-7B41-42D1-AC97-B942410EC856}");
inline constexpr IID IID_IZsPackageDesc = MakeGuid("{31F35C96-D776-4FBF-B22C-6A77FEEEA8B1}");
inline constexpr IID IID_IZsModulePackage = MakeGuid("{5D4C0358-FE6C-49A5-A8E4-5E6E70943016}");
inline constexpr IID IID_IZsUnknownPackage = MakeGuid("{358333DC-C7AC-409D-BF00-787132F0608A}");
inline constexpr IID IID_IZsCmdFactory = MakeGuid("{3302F486-B321-4311-9C6B-1FBB06FEAF54}");
inline constexpr IID IID_IZsNodeFactory = MakeGuid("{F35D5EE1-9303-4FCA-8D08-A4A68788832F}");
inline constexpr IID IID_IZsDataObjFactory = MakeGuid("{FE719411-80DC-45DC-A7B5-539247CB3FF7}");
inline constexpr IID IID_IZsCommand = MakeGuid("{BCC911AE-5EC4-47D3-9857-4D2B790903D7}");
inline constexpr IID IID_IZsUnknownNode = MakeGuid("{6F0FB9F1-220F-41D6-BBD0-0B4959859EB8}");
inline constexpr IID IID_IZsNamedItem = MakeGuid("{237248E8-3928-4EC9-BF36-E527740EDD03}");
inline constexpr IID IID_IZsEnumCmdDesc = MakeGuid("{FDDF4F64-478A-4026-A59E-7A2AF28620CA}");
inline constexpr IID IID_IZsEnumNamedItem = MakeGuid("{157D8F37-2E21-4D75-9417-CEF3A150EC6A}");
inline constexpr IID IID_IZsEnumDataObjDesc = MakeGuid("{54D2044B-81E6-4B05-AC3B-1E1D86D67BAC}");
inline constexpr IID IID_IZsEnumNodeDesc = MakeGuid("{F59070BD-DDD4-44CB-9B21-3149AA0071FB}");
inline constexpr IID IID_IZsEnumConDesc = MakeGuid("{906A274E-C69B-43A3-9A36-45615B1480CB}");

// Interfaces the system calls only through a pointer it was handed, never by IID: the host
// does not publish these identifiers, so the stand-in host defines its own.
inline constexpr IID IID_IZsObjectService = MakeGuid("{85947C44-0929-454F-BEDF-D333AA95D5AD}");
inline constexpr IID IID_IZsCommandService = MakeGuid("{1EDF75E5-9FDE-4B2D-B454-91E8117CAD14}");
inline constexpr IID IID_IZsUpVector = MakeGuid("{837AAD20-A472-4181-BA3A-CC1C7D79FE5D}");
inline constexpr IID IID_IZsPendingObject = MakeGuid("{7F1D6B08-7E5C-4B66-A086-8485528D906E}");
inline constexpr IID IID_IZsObjectLoader = MakeGuid("{C7AD0EF8-CAD3-448D-8101-D7C4D914F711}");
inline constexpr IID IID_IZsSceneContext = MakeGuid("{E5A3BF04-BADD-4AFC-94FF-5E0F68F5A29B}");
inline constexpr IID IID_IZsTypeService = MakeGuid("{65927E90-EF90-4D84-ADFC-85AD11843012}");
inline constexpr IID IID_IZsNodeList = MakeGuid("{3F15B783-FA8F-465D-9690-369269C7408B}");
inline constexpr IID IID_IZsNodeEditor = MakeGuid("{EEA2A07B-4BCA-4E5F-8D12-4054CBD076DB}");
inline constexpr IID IID_IZsConnector = MakeGuid("{3ED28A34-85B5-41E8-820D-736B1EFF1CE8}");
inline constexpr IID IID_IZsMeshNormalSource = MakeGuid("{36292C3E-FAB0-4FF4-84D2-4A8B9A34FD54}");
inline constexpr IID IID_IZsMaterialList = MakeGuid("{B6B9AA2A-DB7F-4928-A367-632048A54D13}");
inline constexpr IID IID_IZsMaterialEntry = MakeGuid("{8543A397-72BD-4566-9A41-D7865A69283C}");
inline constexpr IID IID_IZsToolbarWindow = MakeGuid("{90E1E679-924F-45C0-AD59-4D58F5B80D84}");
inline constexpr IID IID_IZsToolbarManager = MakeGuid("{60F9EF50-2BDB-40D0-A7C8-34F168C4FD83}");
inline constexpr IID IID_IZsCmdDesc = MakeGuid("{F18E2A2B-8921-4ABA-A3AE-C58E862C8445}");
inline constexpr IID IID_IZsDataObjDesc = MakeGuid("{07747866-B53D-4D5E-A4CD-932964434464}");
inline constexpr IID IID_IZsNodeDesc = MakeGuid("{EF60E502-D217-4A87-B9EA-14F729466142}");
inline constexpr IID IID_IZsConDescriptor = MakeGuid("{10FA3E54-258A-4CBB-AEDA-C5863C71D29A}");

// ---- Node types, as the type service reports them
inline constexpr GUID NODETYPE_Mesh = MakeGuid("{DB600B08-4A38-44B5-A3D6-68812E24A61D}");
inline constexpr GUID NODETYPE_Light = MakeGuid("{B2160AB4-68DD-44B6-BD8E-303FF910BC87}");
inline constexpr GUID NODETYPE_Camera = MakeGuid("{A4D40B51-FAEB-4B50-92F0-40585F05FB2B}");

// ---- Node attributes and connectors
// Matrix connectors of a node's transform, published on the node.
inline constexpr GUID ATTR_Matrix = MakeGuid("{85B93CF0-C48A-46A0-84E5-A7814AFA5DEC}");       // "Object's input matrix"
inline constexpr GUID ATTR_OwnerMatrix = MakeGuid("{C21657B0-91F6-41C0-A217-D97F9DEE478C}");  // "Owner's matrix"
inline constexpr GUID ATTR_ObjMatrix = MakeGuid("{E0A281E5-E06A-44F2-8B25-A17E6038E3F8}");    // "Object's matrix"
inline constexpr GUID ATTR_WldMatrix = MakeGuid("{3BEC8AD7-C012-4AFC-B210-661C7CDAA2C5}");    // "World matrix"
// The shape holder's mesh; the material holder's list.
inline constexpr GUID ATTR_Mesh = MakeGuid("{65769C74-E744-4543-9660-22F5E449574A}");
inline constexpr GUID ATTR_InputMesh = MakeGuid("{898AEF56-1849-4751-90D1-9646CDA1CF54}");
inline constexpr GUID ATTR_MaterialList = MakeGuid("{56A62DE7-583F-4DAF-8100-E3E2BB258002}");
// Cameras: `Camera` holds the attribute object; the clipping, focus and perspective values
// sit on the camera's child part "Camera", FOV (radians) on the camera object.
inline constexpr GUID ATTR_Camera = MakeGuid("{483195B9-34FE-4EE8-A154-2F65BB4B7ABB}");
inline constexpr GUID ATTR_ClippingNear = MakeGuid("{B7367B59-C043-45B7-8314-F6F7128AEBD3}");
inline constexpr GUID ATTR_ClippingFar = MakeGuid("{61B29EBF-F2D2-419C-93F0-03BEE54AFA9F}");
inline constexpr GUID ATTR_Focus = MakeGuid("{CE6FC922-C397-4F7F-BBFB-C6B4E2EB2466}");
inline constexpr GUID ATTR_Perspective = MakeGuid("{D8DFFE32-2DCE-4817-BEC3-315DFD71E9B5}");
inline constexpr GUID ATTR_FOV = MakeGuid("{F3F8C758-2099-4C50-8EF2-9CAE49B8A4F6}");
// Lights. The templates name two different attributes `Color`.
inline constexpr GUID ATTR_Angle = MakeGuid("{8CB17CDB-977A-408C-8D34-9D5EB069DB05}");
inline constexpr GUID ATTR_Color1 = MakeGuid("{3405CFA8-0CD5-48C1-BAF1-D01A6D391A45}");
inline constexpr GUID ATTR_Color2 = MakeGuid("{A49E9422-758B-49FE-A1CC-8E34B8295DC9}");
inline constexpr GUID ATTR_AttConstant = MakeGuid("{DD79A5BF-8680-4AB4-80CF-7DD04E03D3DB}");
inline constexpr GUID ATTR_AttLinear = MakeGuid("{7FE63D18-CEE0-435C-B347-AB7CE4525B45}");
inline constexpr GUID ATTR_AttQuadratic = MakeGuid("{DE743767-2004-4746-A1FC-000A4DA307CD}");
inline constexpr GUID ATTR_ThresholdAttenuation = MakeGuid("{7D2E63CD-5C92-4E05-B160-B3C518D25C33}");
inline constexpr GUID ATTR_EnableShadow = MakeGuid("{9E04428B-8749-4957-A309-D9A43A89C70A}");
inline constexpr GUID ATTR_Size = MakeGuid("{2E5C4AA9-D8EB-4890-8999-DD2124119F2F}");
inline constexpr GUID ATTR_ProjectionTexture = MakeGuid("{9B0A0F4C-F351-4EE8-9F49-4D3504477F26}");

// ---- Mesh components (keys of IZsMesh slot 27) and the uv-array key (IZsMesh slot 42)
inline constexpr GUID COMPONENT_Faces = MakeGuid("{E5FC76B3-A5AA-4722-B80E-888A53528108}");
inline constexpr GUID COMPONENT_UVFaces = MakeGuid("{376678E0-2F9B-4643-AA0C-C084FE73CBBA}");
inline constexpr GUID COMPONENT_EdgeFlags = MakeGuid("{5FCAA75D-1B3D-4CBB-91C3-CE1E06783C58}");
inline constexpr GUID COMPONENT_FaceMaterials = MakeGuid("{61C99992-7B64-4D86-BC9B-5136420AF39D}");
inline constexpr GUID KEY_MeshUVs = MakeGuid("{D139816B-6CDC-4B2D-9E24-DE197C18AD11}");

// ---- Events and serialization
// The event on which a package puts its user interface into the host.
inline constexpr GUID EVENT_UserInterfaceReady = MakeGuid("{8B4344CC-4096-4926-8DE6-6F409D1105FC}");
// The first sixteen bytes of every serialized host object (templates, the settings node).
inline constexpr GUID GUID_SerializedObjectHeader = MakeGuid("{4867A909-5D8F-446B-BAC0-8C7750ABC2C0}");
