// The interfaces a package implements for the host and for the installer: the package
// itself, its factories, its commands and named items, and the enumerators the factories
// hand out. A package's classes implement every method, so each is a pure virtual method in
// slot order; there are no placeholders here.
#pragma once

#include <cstdint>

#include "platform/base/types.h"
#include "platform/zephra/guids.h"
#include "platform/zephra/interface.h"

struct IZsCmdDesc;
struct IZsCmdFactory;
struct IZsDataObjFactory;
struct IZsNodeFactory;

// An argument the host passes and no package method reads. Pointer-sized, so whatever the
// host puts there, a pointer included, arrives intact.
using ZsOpaqueArg = intptr_t;

// Identity and display name. GetName answers 160 (not a failure) for a null `name`.
struct IZsObject : IUnknown {
  virtual HRESULT GetGuid(GUID* id) = 0;    // 3
  virtual HRESULT GetName(BSTR* name) = 0;  // 4
};
ZS_INTERFACE_ID(IZsObject, IID_IZsObject)

struct IZsPackageDesc : IUnknown {
  virtual HRESULT GetDescription(BSTR* description) = 0;  // 3
  virtual HRESULT GetVersion(INT* version) = 0;           // 4
};
ZS_INTERFACE_ID(IZsPackageDesc, IID_IZsPackageDesc)

// The package's module handles, as 64-bit integers.
struct IZsModulePackage : IUnknown {
  virtual HRESULT GetModuleInstance(int64_t* module) = 0;    // 3
  virtual HRESULT GetResourceInstance(int64_t* module) = 0;  // 4
};
ZS_INTERFACE_ID(IZsModulePackage, IID_IZsModulePackage)

// What the host loads a package through (GetZephraPackage hands it out).
struct IZsUnknownPackage : IZsObject {
  virtual HRESULT Initialize(IUnknown* host) = 0;                         // 5
  virtual HRESULT Reserved6() = 0;                                        // 6
  virtual HRESULT OnEvent(GUID event, LONG value) = 0;                    // 7 (the GUID by value)
  virtual HRESULT GetNodeFactory(IZsNodeFactory** out) = 0;               // 8
  virtual HRESULT GetCmdFactory(IZsCmdFactory** out) = 0;                 // 9
  virtual HRESULT GetDataObjFactory(IZsDataObjFactory** out) = 0;         // 10
};
ZS_INTERFACE_ID(IZsUnknownPackage, IID_IZsUnknownPackage)

// A package's command, as the host runs it.
struct IZsCommand : IZsObject {
  virtual HRESULT Execute() = 0;                  // 5
  virtual HRESULT Reserved6() = 0;                // 6
  virtual HRESULT Reserved7() = 0;                // 7
  virtual HRESULT Reserved8(ZsOpaqueArg a) = 0;   // 8
};
ZS_INTERFACE_ID(IZsCommand, IID_IZsCommand)

// A package object that the host may treat as a node.
struct IZsUnknownNode : IZsObject {
  virtual HRESULT Reserved5(ZsOpaqueArg a, ZsOpaqueArg b, ZsOpaqueArg c, ZsOpaqueArg d, ZsOpaqueArg e,
                            ZsOpaqueArg f) = 0;
  virtual HRESULT Reserved6(ZsOpaqueArg a, ZsOpaqueArg b, ZsOpaqueArg c, ZsOpaqueArg d, ZsOpaqueArg e,
                            ZsOpaqueArg f, ZsOpaqueArg g) = 0;
  virtual HRESULT Reserved7(ZsOpaqueArg a, ZsOpaqueArg b, ZsOpaqueArg c, ZsOpaqueArg d, ZsOpaqueArg e,
                            ZsOpaqueArg f, ZsOpaqueArg g) = 0;
  virtual HRESULT Reserved8(ZsOpaqueArg a, ZsOpaqueArg b, ZsOpaqueArg c, ZsOpaqueArg d, ZsOpaqueArg e) = 0;
  virtual HRESULT Reserved9() = 0;
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT Reserved11() = 0;
};
ZS_INTERFACE_ID(IZsUnknownNode, IID_IZsUnknownNode)

// An object host scripts reach by the name it reports.
struct IZsNamedItem : IUnknown {
  virtual HRESULT GetItemName(BSTR* name) = 0;  // 3
};
ZS_INTERFACE_ID(IZsNamedItem, IID_IZsNamedItem)

// The host's descriptors of data objects, nodes and connectors. A package that offers none
// never touches one; they exist as the element types of the enumerators.
struct IZsDataObjDesc : IUnknown {};
ZS_INTERFACE_ID(IZsDataObjDesc, IID_IZsDataObjDesc)
struct IZsNodeDesc : IUnknown {};
ZS_INTERFACE_ID(IZsNodeDesc, IID_IZsNodeDesc)
struct IZsConDescriptor : IUnknown {};
ZS_INTERFACE_ID(IZsConDescriptor, IID_IZsConDescriptor)

// Standard enumerators: Next 3, Skip 4, Reset 5, Clone 6. Next hands out each element with
// one reference; S_FALSE when it fetched fewer than `count`.
#define ZS_ENUMERATOR(Name, Element)                                        \
  struct Name : IUnknown {                                                  \
    virtual HRESULT Next(ULONG count, Element** items, ULONG* fetched) = 0; \
    virtual HRESULT Skip(ULONG count) = 0;                                  \
    virtual HRESULT Reset() = 0;                                            \
    virtual HRESULT Clone(Name** out) = 0;                                  \
  };                                                                        \
  ZS_INTERFACE_ID(Name, IID_##Name)

ZS_ENUMERATOR(IZsEnumCmdDesc, IZsCmdDesc)
ZS_ENUMERATOR(IZsEnumNamedItem, IZsNamedItem)
ZS_ENUMERATOR(IZsEnumDataObjDesc, IZsDataObjDesc)
ZS_ENUMERATOR(IZsEnumNodeDesc, IZsNodeDesc)
ZS_ENUMERATOR(IZsEnumConDesc, IZsConDescriptor)
#undef ZS_ENUMERATOR

// Makes the package's commands by their interface IID and describes them to the host.
struct IZsCmdFactory : IUnknown {
  virtual HRESULT CreateCommand(const GUID* id, IZsCommand** out) = 0;               // 3
  virtual HRESULT Reserved4(ZsOpaqueArg a, ZsOpaqueArg b, ZsOpaqueArg c) = 0;        // 4
  virtual HRESULT EnumCommands(IZsEnumCmdDesc** out) = 0;                            // 5
  virtual HRESULT EnumNamedItems(IZsEnumNamedItem** out) = 0;                        // 6
};
ZS_INTERFACE_ID(IZsCmdFactory, IID_IZsCmdFactory)

struct IZsDataObjFactory : IUnknown {
  virtual HRESULT Reserved3(ZsOpaqueArg a, ZsOpaqueArg b) = 0;                  // 3
  virtual HRESULT Reserved4(ZsOpaqueArg a, ZsOpaqueArg b, ZsOpaqueArg c) = 0;   // 4
  virtual HRESULT EnumDataObjDescs(IZsEnumDataObjDesc** out) = 0;               // 5
};
ZS_INTERFACE_ID(IZsDataObjFactory, IID_IZsDataObjFactory)

struct IZsNodeFactory : IUnknown {
  virtual HRESULT Reserved3(ZsOpaqueArg a, ZsOpaqueArg b) = 0;                  // 3
  virtual HRESULT Reserved4(ZsOpaqueArg a, ZsOpaqueArg b, ZsOpaqueArg c) = 0;   // 4
  virtual HRESULT EnumNodeDescs(IZsEnumNodeDesc** out) = 0;                     // 5
  virtual HRESULT EnumConDescs(IZsEnumConDesc** out) = 0;                       // 6
};
ZS_INTERFACE_ID(IZsNodeFactory, IID_IZsNodeFactory)
