// The host architecture's declarations: every named method sits at the slot the host
// calls, each interface answers its own IID, no two GUIDs are alike, and the shared tables
// keep pointers at full width.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/zephra/zephra.h"

namespace {

// A probe stands in for an object of interface I. Its vtable has the layout the compiler
// gives a single-inheritance interface (offset to top and type information, then the
// slots), and slot k holds a function that records k. A method called through I* therefore
// records the slot the compiler assigned it from the declaration, which is what the host
// would call.
constexpr size_t kProbeSlots = 100;

// The probe object: its first word is read as the vtable pointer, as for any object with virtual
// methods. It is followed by the slot number the last call recorded.
struct Probe {
  const void* vtable;
  int called;
};

// The function placed at slot K of every probe vtable. The call passes the probe as the object
// pointer, and the function writes K into it. It ignores any further arguments and returns S_OK.
template <size_t K>
HRESULT RecordSlot(Probe* self) {
  self->called = static_cast<int>(K);
  return S_OK;
}

// Mirrors the vtable a single-inheritance interface gets. The offset to top and the type
// information sit just before the slots. An object's vtable pointer aims at slots[0], so they are
// the two words below it.
struct ProbeVtable {
  std::ptrdiff_t offsetToTop;
  const std::type_info* type;
  HRESULT (*slots[kProbeSlots])(Probe*);
};

// The pack expansion fills slot K with RecordSlot<K>. With kProbeSlots at 100 that covers slots 0
// to 99, so a declaration slot of 100 or more falls outside the table.
template <size_t... K>
ProbeVtable MakeProbeVtable(const std::type_info& type, std::index_sequence<K...>) {
  return {0, &type, {&RecordSlot<K>...}};
}

// One table per interface, built on first use and kept for the run. Its type entry is typeid(I),
// so type information read through the probe names I.
template <typename I>
const ProbeVtable& ProbeVtableFor() {
  static const ProbeVtable table = MakeProbeVtable(typeid(I), std::make_index_sequence<kProbeSlots>{});
  return table;
}

// One expected placement: the slot number, the call as text for the failure message, and a
// function that makes the call on an I*.
template <typename I>
struct SlotCase {
  int slot;
  const char* call;
  void (*invoke)(I*);
};

// Each case gets a fresh probe, so a slot recorded by one call cannot carry over to the next.
template <typename I>
void ExpectSlots(std::initializer_list<SlotCase<I>> cases) {
  for (const SlotCase<I>& c : cases) {
    // The vtable pointer aims at slots[0]. The -1 stays when the call never reaches a probe slot,
    // and no slot number is negative, so that case always fails.
    Probe probe{&ProbeVtableFor<I>().slots[0], -1};
    // Keep the compiler from reasoning about the probe's memory through the interface type.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    c.invoke(reinterpret_cast<I*>(&probe));
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // The failure names the interface and the call, for example the IZsMatrix name followed by
    // ::SetIdentity().
    EXPECT_EQ(probe.called, c.slot) << typeid(I).name() << "::" << c.call;
  }
}

// Builds a SlotCase from a slot and a call. The captureless generic lambda converts to the case's
// function pointer, with its parameter deduced as I*. The arguments written in each call only make
// it compile. RecordSlot never reads them.
#define AT(n, call) {n, #call, [](auto* p) { (void)p->call; }}

// Only the listed calls are checked in each interface; slots between them are not tested here.
TEST(ZephraSlots, HostAndServices) {
  ExpectSlots<IZsHost>({
      AT(11, EnumServices(nullptr)),
      AT(18, GetObjectService(nullptr)),
      AT(19, GetCommandService(nullptr)),
      AT(23, GetSceneRoot(nullptr)),
      AT(28, GetNodeList(0, nullptr)),
      AT(34, CreateInnerObject(nullptr, nullptr)),
      AT(39, GetNodeEditor(nullptr)),
  });
  // Slot 6 is skipped between CreateObject and CreateCommandDescriptor, so a method added or
  // removed around it would show as a shift in slot 7.
  ExpectSlots<IZsObjectService>({
      AT(3, CreateUninitialized(nullptr, nullptr)),
      AT(4, CreateCommand(nullptr, nullptr)),
      AT(5, CreateObject(nullptr, nullptr)),
      AT(7, CreateCommandDescriptor(nullptr)),
  });
  ExpectSlots<IZsPendingObject>({AT(6, InitializeStep1()), AT(7, InitializeStep2())});
  ExpectSlots<IZsCommandService>({AT(4, RunCommandNode(nullptr)), AT(15, ExecuteCommand(nullptr))});
  ExpectSlots<IZsLoaderService>({AT(5, GetObjectLoader(nullptr))});
  ExpectSlots<IZsObjectLoader>({AT(9, LoadFromResource(nullptr, 207, nullptr))});
}

// Matrix slots run from 3 to 57, and TransformPoint and LookAt sit near the top of the 100-slot
// table.
TEST(ZephraSlots, MatricesAndVectors) {
  ExpectSlots<IZsMatrix>({
      AT(3, SetIdentity()),
      AT(4, LockElements(nullptr)),
      AT(5, UnlockElements()),
      AT(13, GetUpVector(nullptr)),
      AT(20, GetRotationZ(nullptr)),
      AT(22, GetRotationY(nullptr)),
      AT(24, GetRotationX(nullptr)),
      AT(46, SetScaling(1.0f, 1.0f, 1.0f)),
      AT(49, SetTranslation(0.0f, 0.0f, 0.0f)),
      AT(50, SetRotation(0.0f, 0.0f, 0.0f)),
      AT(55, TransformPoint(0.0f, 0.0f, 0.0f, nullptr, nullptr, nullptr)),
      AT(57, LookAt(nullptr, nullptr, nullptr)),
  });
  // The up vector and the plain vector both have GetX, GetY and GetZ, but at different slots (5,
  // 7, 9 against 7, 9, 11). Each interface therefore needs its own cases.
  ExpectSlots<IZsUpVector>({AT(5, GetX(nullptr)), AT(7, GetY(nullptr)), AT(9, GetZ(nullptr))});
  ExpectSlots<IZsVector>({
      AT(7, GetX(nullptr)),
      AT(8, SetX(0.0f)),
      AT(9, GetY(nullptr)),
      AT(10, SetY(0.0f)),
      AT(11, GetZ(nullptr)),
      AT(12, SetZ(0.0f)),
  });
  ExpectSlots<IZsVector3>({AT(3, Get(nullptr, nullptr, nullptr)), AT(4, Set(0.0f, 0.0f, 0.0f)), AT(11, Normalize())});
}

// Node cases pass GUID constants such as ATTR_ObjMatrix only so the calls compile; the probe never
// reads them.
TEST(ZephraSlots, SceneNodes) {
  ExpectSlots<IZsNode>({
      AT(3, GetAttribute(ATTR_ObjMatrix, nullptr)),
      AT(4, SetAttribute(ATTR_Matrix, nullptr)),
      AT(11, GetName(nullptr)),
      AT(12, SetName(nullptr)),
      AT(20, GetConnector(ATTR_WldMatrix, nullptr)),
  });
  ExpectSlots<IZsNodeContainer>({AT(5, InsertChild(nullptr)), AT(12, FindChild(u"KOLABridge", nullptr))});
  ExpectSlots<IZsConnector>({AT(8, Connect(nullptr))});
  ExpectSlots<IZsNodeEditor>({AT(3, SelectNode(nullptr)), AT(6, PublishConnector(nullptr, 1, 1, 0, 0))});
  ExpectSlots<IZsNodeList>({AT(12, Count()), AT(13, GetNode(0, nullptr))});
  ExpectSlots<IZsTypeService>({AT(3, GetNodeType(nullptr, nullptr))});
  ExpectSlots<IZsSceneContext>({AT(3, GetInsertionObject(nullptr))});
  ExpectSlots<IZsSceneService>({
      AT(9, GetSceneContext(nullptr)),
      AT(10, GetMaterialList(nullptr)),
      AT(15, GetTypeService(nullptr)),
  });
  ExpectSlots<IZsCameraAttributes>({
      AT(8, GetProjectionMode(nullptr)),
      AT(12, GetNearPlane(nullptr)),
      AT(14, GetFarPlane(nullptr)),
      AT(16, GetFocusDistance(nullptr)),
  });
}

// Mesh arrays pair each getter with its setter in adjacent slots, so a single misplaced
// declaration shifts every later pair and fails each of them.
TEST(ZephraSlots, MeshAndArrays) {
  ExpectSlots<IZsMesh>({
      AT(11, GetName(nullptr)),
      AT(15, AttachVertexArray(nullptr)),
      AT(20, FaceMaterialCount()),
      AT(24, AttachFaceArray(nullptr)),
      AT(27, GetComponent(COMPONENT_Faces, nullptr)),
      AT(40, AttachUVArray(nullptr)),
      AT(42, GetUVArray(KEY_MeshUVs, nullptr)),
      AT(46, GetPositions(nullptr)),
      AT(47, GetNormals(nullptr)),
  });
  ExpectSlots<IZsMeshPositions>({
      AT(8, SetCount(0)),
      AT(9, Open()),
      AT(10, Close()),
      AT(11, GetX(0, nullptr)),
      AT(12, SetX(0, 0.0f)),
      AT(13, GetY(0, nullptr)),
      AT(14, SetY(0, 0.0f)),
      AT(15, GetZ(0, nullptr)),
      AT(16, SetZ(0, 0.0f)),
  });
  ExpectSlots<IZsMeshNormals>({
      AT(10, SetX(0, 0.0f)),
      AT(12, SetY(0, 0.0f)),
      AT(14, SetZ(0, 0.0f)),
      AT(16, SetCount(0)),
  });
  ExpectSlots<IZsMeshNormalSource>({AT(5, GetX(0, nullptr)), AT(7, GetY(0, nullptr)), AT(9, GetZ(0, nullptr))});
  ExpectSlots<IZsUVArray>({
      AT(8, SetCount(0)),
      AT(9, GetU(0, nullptr)),
      AT(10, SetU(0, 0.0f)),
      AT(11, GetV(0, nullptr)),
      AT(12, SetV(0, 0.0f)),
  });
  ExpectSlots<IZsFaceArray>({
      AT(7, GetCount(nullptr)),
      AT(8, SetCount(0)),
      AT(9, Open()),
      AT(10, Close()),
      AT(11, GetCorner0(0, nullptr)),
      AT(12, SetCorner0(0, 0)),
      AT(13, GetCorner1(0, nullptr)),
      AT(14, SetCorner1(0, 0)),
      AT(15, GetCorner2(0, nullptr)),
      AT(16, SetCorner2(0, 0)),
  });
  ExpectSlots<IZsUVFaceArray>({
      AT(7, GetCount(nullptr)),
      AT(8, SetCount(0)),
      AT(9, GetCorner0(0, nullptr)),
      AT(10, SetCorner0(0, 0)),
      AT(11, GetCorner1(0, nullptr)),
      AT(12, SetCorner1(0, 0)),
      AT(13, GetCorner2(0, nullptr)),
      AT(14, SetCorner2(0, 0)),
  });
  ExpectSlots<IZsEdgeFlagArray>({
      AT(7, GetCount(nullptr)),
      AT(8, SetCount(0)),
      AT(9, GetFlags(0, nullptr)),
      AT(10, SetFlags(0, 0)),
  });
  ExpectSlots<IZsFaceMaterialArray>({
      AT(8, SetCount(0)),
      AT(9, GetMaterial(0, nullptr)),
      AT(10, SetMaterial(0, 0)),
  });
}

// Material parameter getters and setters come in adjacent pairs (5 and 6, 10 and 11, 15 and 16, 20
// and 21), with Prepare after them at 23.
TEST(ZephraSlots, MaterialsAndImages) {
  ExpectSlots<IZsMaterial>({
      AT(5, GetColorParam(u"diffuse_r", nullptr)),
      AT(6, SetColorParam(u"diffuse_r", nullptr)),
      AT(10, GetTransparencyParam(u"type", nullptr)),
      AT(11, SetTransparencyParam(u"type", nullptr)),
      AT(15, GetReflectanceParam(u"type", nullptr)),
      AT(16, SetReflectanceParam(u"type", nullptr)),
      AT(20, GetDisplacementParam(u"type", nullptr)),
      AT(21, SetDisplacementParam(u"type", nullptr)),
      AT(23, Prepare()),
  });
  ExpectSlots<IZsMaterialEntry>({AT(4, GetMaterial(nullptr))});
  ExpectSlots<IZsMaterialList>({
      AT(4, Bind(nullptr)),
      AT(9, GetCount(nullptr)),
      AT(14, SetMaterial(0, nullptr)),
      AT(25, GetEntry(0, nullptr)),
      AT(30, GetBindingObject(nullptr)),
      AT(33, CreateHolder(nullptr)),
  });
  ExpectSlots<IZsImage>({AT(26, Load(nullptr)), AT(31, Save(kZsImageFormatPng, nullptr))});
}

// IZsFrame::Show at slot 95 is the highest slot checked and lies close to the 100-slot limit of
// the probe table.
TEST(ZephraSlots, UserInterfaceAndCommands) {
  ExpectSlots<IZsUIService>({
      AT(5, GetPanelStack(nullptr)),
      AT(7, GetWindowManager(nullptr)),
      AT(8, GetToolbarManager(nullptr)),
  });
  ExpectSlots<IZsWindowManager>({AT(80, FindToolbar(nullptr, nullptr))});
  ExpectSlots<IZsToolbarWindow>({AT(15, GetFrame(nullptr))});
  ExpectSlots<IZsFrame>({AT(95, Show())});
  ExpectSlots<IZsToolbarManager>({
      AT(5, CreateFrame(nullptr, nullptr)),
      AT(21, CreateToolbar(nullptr, nullptr, nullptr, 1, nullptr)),
  });
  ExpectSlots<IZsToolbar>({AT(10, SetIdentifier(nullptr))});
  ExpectSlots<IZsCommandNode>({AT(8, Run())});
  ExpectSlots<IZsCmdDesc>({AT(3, FillFromRow(nullptr))});
}

// The reserved methods are checked too. They hold the slots of the named methods after them in
// place, for example GetNodeFactory at 8 after Reserved6 at 6 in the package interface.
TEST(ZephraSlots, PackageInterfaces) {
  ExpectSlots<IZsObject>({AT(3, GetGuid(nullptr)), AT(4, GetName(nullptr))});
  ExpectSlots<IZsPackageDesc>({AT(3, GetDescription(nullptr)), AT(4, GetVersion(nullptr))});
  ExpectSlots<IZsModulePackage>({AT(3, GetModuleInstance(nullptr)), AT(4, GetResourceInstance(nullptr))});
  ExpectSlots<IZsUnknownPackage>({
      AT(3, GetGuid(nullptr)),
      AT(4, GetName(nullptr)),
      AT(5, Initialize(nullptr)),
      AT(6, Reserved6()),
      AT(7, OnEvent(EVENT_UserInterfaceReady, 0)),
      AT(8, GetNodeFactory(nullptr)),
      AT(9, GetCmdFactory(nullptr)),
      AT(10, GetDataObjFactory(nullptr)),
  });
  ExpectSlots<IZsCommand>({
      AT(3, GetGuid(nullptr)),
      AT(4, GetName(nullptr)),
      AT(5, Execute()),
      AT(6, Reserved6()),
      AT(7, Reserved7()),
      AT(8, Reserved8(0)),
  });
  ExpectSlots<IZsUnknownNode>({
      AT(3, GetGuid(nullptr)),
      AT(4, GetName(nullptr)),
      AT(5, Reserved5(0, 0, 0, 0, 0, 0)),
      AT(6, Reserved6(0, 0, 0, 0, 0, 0, 0)),
      AT(7, Reserved7(0, 0, 0, 0, 0, 0, 0)),
      AT(8, Reserved8(0, 0, 0, 0, 0)),
      AT(9, Reserved9()),
      AT(10, Reserved10()),
      AT(11, Reserved11()),
  });
  ExpectSlots<IZsNamedItem>({AT(3, GetItemName(nullptr))});
  ExpectSlots<IZsCmdFactory>({
      AT(3, CreateCommand(nullptr, nullptr)),
      AT(4, Reserved4(0, 0, 0)),
      AT(5, EnumCommands(nullptr)),
      AT(6, EnumNamedItems(nullptr)),
  });
  ExpectSlots<IZsDataObjFactory>({
      AT(3, Reserved3(0, 0)),
      AT(4, Reserved4(0, 0, 0)),
      AT(5, EnumDataObjDescs(nullptr)),
  });
  ExpectSlots<IZsNodeFactory>({
      AT(3, Reserved3(0, 0)),
      AT(4, Reserved4(0, 0, 0)),
      AT(5, EnumNodeDescs(nullptr)),
      AT(6, EnumConDescs(nullptr)),
  });
}

// Applies the same four placements, Next at 3 up to Clone at 6, to any enumerator type.
template <typename Enumerator>
void ExpectEnumeratorSlots() {
  ExpectSlots<Enumerator>({
      AT(3, Next(1, nullptr, nullptr)),
      AT(4, Skip(1)),
      AT(5, Reset()),
      AT(6, Clone(nullptr)),
  });
}

// Each of the five enumerator interfaces must lay out its four methods the same way.
TEST(ZephraSlots, EnumeratorsHaveTheStandardLayout) {
  ExpectEnumeratorSlots<IZsEnumCmdDesc>();
  ExpectEnumeratorSlots<IZsEnumNamedItem>();
  ExpectEnumeratorSlots<IZsEnumDataObjDesc>();
  ExpectEnumeratorSlots<IZsEnumNodeDesc>();
  ExpectEnumeratorSlots<IZsEnumConDesc>();
}

#undef AT

// Every interface and the IID it answers to; a pairing mistake in ZS_INTERFACE_ID fails here.
#define ZS_ALL_INTERFACES(X)                                                                        \
  X(IZsHost) X(IZsObjectService) X(IZsCommandService) X(IZsPendingObject) X(IZsLoaderService)       \
  X(IZsObjectLoader) X(IZsUIService) X(IZsSceneService) X(IZsSceneContext) X(IZsTypeService)       \
  X(IZsMatrix) X(IZsUpVector) X(IZsVector) X(IZsVector3) X(IZsNode) X(IZsNodeContainer)             \
  X(IZsConnector) X(IZsNodeEditor) X(IZsNodeList) X(IZsTransform) X(IZsShapeHolder)                 \
  X(IZsCameraAttributes) X(IZsMesh) X(IZsMeshComponent) X(IZsMeshPositions) X(IZsMeshNormals)       \
  X(IZsMeshNormalSource) X(IZsUVArray) X(IZsFaceArray) X(IZsUVFaceArray) X(IZsEdgeFlagArray)        \
  X(IZsFaceMaterialArray) X(IZsMaterial) X(IZsMaterialEntry) X(IZsMaterialList) X(IZsImage)         \
  X(IZsWindowManager) X(IZsToolbarWindow) X(IZsFrame) X(IZsToolbarManager) X(IZsToolbar)            \
  X(IZsCommandNode) X(IZsCmdDesc) X(IZsObject) X(IZsPackageDesc) X(IZsModulePackage)                \
  X(IZsUnknownPackage) X(IZsCommand) X(IZsUnknownNode) X(IZsNamedItem) X(IZsCmdFactory)             \
  X(IZsNodeFactory) X(IZsDataObjFactory) X(IZsDataObjDesc) X(IZsNodeDesc) X(IZsConDescriptor)       \
  X(IZsEnumCmdDesc) X(IZsEnumNamedItem) X(IZsEnumDataObjDesc) X(IZsEnumNodeDesc) X(IZsEnumConDesc)

// Checked at compile time: for each interface in the list, InterfaceId<I> must give IID_I. A
// mismatch stops the build with a message naming the interface.
#define ZS_CHECK_ID(I) static_assert(InterfaceId<I>::value == IID_##I, #I " is tied to another IID");
ZS_ALL_INTERFACES(ZS_CHECK_ID)
#undef ZS_CHECK_ID

TEST(ZephraGuids, NoTwoAreAlike) {
// Expands each interface to its IID followed by a comma, so the interface IIDs and the node type,
// attribute, component, key, event and header GUIDs form one list.
#define ZS_IID_OF(I) IID_##I,
  const std::vector<GUID> guids = {
      ZS_ALL_INTERFACES(ZS_IID_OF)
      NODETYPE_Mesh, NODETYPE_Light, NODETYPE_Camera,
      ATTR_Matrix, ATTR_OwnerMatrix, ATTR_ObjMatrix, ATTR_WldMatrix, ATTR_Mesh, ATTR_InputMesh,
      ATTR_MaterialList, ATTR_Camera, ATTR_ClippingNear, ATTR_ClippingFar, ATTR_Focus,
      ATTR_Perspective, ATTR_FOV, ATTR_Angle, ATTR_Color1, ATTR_Color2, ATTR_AttConstant,
      ATTR_AttLinear, ATTR_AttQuadratic, ATTR_ThresholdAttenuation, ATTR_EnableShadow, ATTR_Size,
      ATTR_ProjectionTexture,
      COMPONENT_Faces, COMPONENT_UVFaces, COMPONENT_EdgeFlags, COMPONENT_FaceMaterials, KEY_MeshUVs,
      EVENT_UserInterfaceReady, GUID_SerializedObjectHeader,
  };
#undef ZS_IID_OF
  // Compares each unordered pair once, since j starts above i. A repeat reports the GUID's text
  // and both positions.
  for (size_t i = 0; i < guids.size(); ++i) {
    for (size_t j = i + 1; j < guids.size(); ++j) {
      EXPECT_NE(guids[i], guids[j]) << GuidToString(guids[i]) << " at " << i << " and " << j;
    }
  }
}

#undef ZS_ALL_INTERFACES

// The host reads these records by address: pointers keep their full width, integers stay
// 32-bit, and the fields keep their order.
constexpr size_t kPtr = sizeof(void*);
// The command row's commandId and classId are pointer-wide at offsets 0 and kPtr. With 8-byte
// pointers, reserved1 sits at 16, flags at 20 and reserved2 at 24.
static_assert(sizeof(ZsCommandTableRow::commandId) == kPtr && sizeof(ZsCommandTableRow::classId) == kPtr);
static_assert(offsetof(ZsCommandTableRow, commandId) == 0 && offsetof(ZsCommandTableRow, classId) == kPtr);
static_assert(offsetof(ZsCommandTableRow, reserved1) == 2 * kPtr && offsetof(ZsCommandTableRow, flags) == 2 * kPtr + 4 &&
              offsetof(ZsCommandTableRow, reserved2) == 2 * kPtr + 8);

// For the toolbar table only the field order is fixed, not the exact offsets.
static_assert(offsetof(ZsToolbarTable, reserved1) < offsetof(ZsToolbarTable, caption) &&
              offsetof(ZsToolbarTable, caption) < offsetof(ZsToolbarTable, buttonCount) &&
              offsetof(ZsToolbarTable, buttonCount) < offsetof(ZsToolbarTable, buttons));
// caption and buttons must be pointer-wide, while buttonCount stays 4 bytes on any pointer width.
static_assert(sizeof(ZsToolbarTable::caption) == kPtr && sizeof(ZsToolbarTable::buttons) == kPtr &&
              sizeof(ZsToolbarTable::buttonCount) == 4);

// Five pointer-wide fields fill offsets 0 to 4·kPtr, and bitmapId follows at 5·kPtr. With 8-byte
// pointers that puts bitmapId at 40 and reserved1 at 44.
static_assert(offsetof(ZsToolbarButton, caption) == 0 && offsetof(ZsToolbarButton, tooltip) == kPtr &&
              offsetof(ZsToolbarButton, clickScript) == 2 * kPtr &&
              offsetof(ZsToolbarButton, settingsScript) == 3 * kPtr &&
              offsetof(ZsToolbarButton, ownerClsid) == 4 * kPtr && offsetof(ZsToolbarButton, bitmapId) == 5 * kPtr &&
              offsetof(ZsToolbarButton, reserved1) == 5 * kPtr + 4);
// auxText comes after reserved1, on a pointer-aligned offset. The two 4-byte reserved fields
// follow it. If auxText sits at 48, reserved2 is at 56 and reserved3 at 60.
static_assert(offsetof(ZsToolbarButton, auxText) > offsetof(ZsToolbarButton, reserved1) &&
              offsetof(ZsToolbarButton, auxText) % kPtr == 0 && sizeof(ZsToolbarButton::auxText) == kPtr &&
              offsetof(ZsToolbarButton, reserved2) == offsetof(ZsToolbarButton, auxText) + kPtr &&
              offsetof(ZsToolbarButton, reserved3) == offsetof(ZsToolbarButton, reserved2) + 4);

}  // namespace
