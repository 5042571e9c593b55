// Type libraries: ITypeLib and ITypeInfo in their Windows slot order, the descriptions they
// hand out, loading (from a module's TYPELIB resource or from a .tlb file of our own binary
// format, see typelib_format.h) and registration.
//
// Ownership: every interface pointer handed out carries one reference, and a type info keeps
// its library alive. BSTRs handed out belong to the caller. TLIBATTR, TYPEATTR and FUNCDESC
// are allocated by the object that hands them out and go back to it through the matching
// Release call; the Release calls accept null.
//
// Interfaces here are TKIND_INTERFACE (dual ones included; no separate dispatch view) and
// list only their own methods. IUnknown and IDispatch, which libraries import from the
// standard OLE library, are built in: they have their names, IIDs, bases and vtable sizes
// but list no methods.
#pragma once

#include <cstddef>
#include <span>

#include "platform/com/automation_types.h"
#include "platform/com/unknown.h"
#include "platform/com/variant_fwd.h"
#include "platform/win/locale.h"

using HREFTYPE = DWORD;
using USHORT = uint16_t;

// Platforms a library is registered for; the value names the key under the locale key.
enum SYSKIND : int32_t {
  SYS_WIN16 = 0,  // "win16"
  SYS_WIN32 = 1,  // "win32"
  SYS_MAC = 2,    // "mac"
  SYS_WIN64 = 3,  // "win64"
  SYS_LINUX64 = 4,  // "linux64": ours; every library loaded here says this
};

enum TYPEKIND : int32_t {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
};

enum FUNCKIND : int32_t {
  FUNC_VIRTUAL = 0,
  FUNC_PUREVIRTUAL = 1,
  FUNC_NONVIRTUAL = 2,
  FUNC_STATIC = 3,
  FUNC_DISPATCH = 4,
};

enum INVOKEKIND : int32_t {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8,
};

enum CALLCONV : int32_t {
  CC_FASTCALL = 0,
  CC_CDECL = 1,
  CC_STDCALL = 4,
};

// TYPEATTR::wTypeFlags
inline constexpr WORD TYPEFLAG_FAPPOBJECT = 0x1;
inline constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
inline constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
inline constexpr WORD TYPEFLAG_FCONTROL = 0x20;
inline constexpr WORD TYPEFLAG_FDUAL = 0x40;
inline constexpr WORD TYPEFLAG_FNONEXTENSIBLE = 0x80;
inline constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
inline constexpr WORD TYPEFLAG_FRESTRICTED = 0x200;
inline constexpr WORD TYPEFLAG_FAGGREGATABLE = 0x400;
inline constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

// PARAMDESC::wParamFlags
inline constexpr WORD PARAMFLAG_NONE = 0;
inline constexpr WORD PARAMFLAG_FIN = 0x1;
inline constexpr WORD PARAMFLAG_FOUT = 0x2;
inline constexpr WORD PARAMFLAG_FLCID = 0x4;
inline constexpr WORD PARAMFLAG_FRETVAL = 0x8;
inline constexpr WORD PARAMFLAG_FOPT = 0x10;

// GetImplTypeFlags
inline constexpr INT IMPLTYPEFLAG_FDEFAULT = 0x1;
inline constexpr INT IMPLTYPEFLAG_FSOURCE = 0x2;
inline constexpr INT IMPLTYPEFLAG_FRESTRICTED = 0x4;

// TLIBATTR::wLibFlags
inline constexpr WORD LIBFLAG_FRESTRICTED = 0x1;
inline constexpr WORD LIBFLAG_FCONTROL = 0x2;
inline constexpr WORD LIBFLAG_FHIDDEN = 0x4;

struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};

struct TYPEATTR {
  GUID guid;
  LCID lcid;
  MEMBERID memidConstructor;  // MEMBERID_NIL
  MEMBERID memidDestructor;   // MEMBERID_NIL
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;  // bytes: the slots of the interface and its bases, a pointer each
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
};

// A type: `vt`, or with vt VT_PTR a pointer to `*lptdesc`.
struct TYPEDESC {
  const TYPEDESC* lptdesc;
  VARTYPE vt;
};

struct PARAMDESC {
  WORD wParamFlags;
};

struct ELEMDESC {
  TYPEDESC tdesc;
  PARAMDESC paramdesc;
};

struct FUNCDESC {
  MEMBERID memid;
  ELEMDESC* lprgelemdescParam;  // cParams entries, in declaration order
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  int16_t cParams;
  int16_t cParamsOpt;
  int16_t oVft;  // byte offset of the method's slot in the vtable
  ELEMDESC elemdescFunc;  // the return type
  WORD wFuncFlags;
};

struct tagVARDESC;
using VARDESC = tagVARDESC;
struct ITypeComp;
struct ITypeInfo;

inline constexpr IID IID_ITypeInfo = MakeGuid("{00020401-0000-0000-C000-000000000046}");
inline constexpr IID IID_ITypeLib = MakeGuid("{00020402-0000-0000-C000-000000000046}");

struct ITypeLib : IUnknown {
  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
  virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
  // TYPE_E_ELEMENTNOTFOUND when no type of the library has `guid`.
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR** attr) = 0;
  virtual HRESULT GetTypeComp(ITypeComp** comp) = 0;
  // `index` -1 is the library itself. Any out pointer may be null.
  virtual HRESULT GetDocumentation(INT index, BSTR* name, BSTR* docString, DWORD* helpContext,
                                   BSTR* helpFile) = 0;
  // Looks for a type, member or parameter name, ignoring case; when found, `nameBuf` is
  // rewritten in the library's spelling.
  virtual HRESULT IsName(LPOLESTR nameBuf, ULONG hashVal, BOOL* found) = 0;
  // Up to `*found` types with a type or member of that name; `*found` becomes the number
  // given. A type's own name gives MEMBERID_NIL.
  virtual HRESULT FindName(LPOLESTR nameBuf, ULONG hashVal, ITypeInfo** infos, MEMBERID* memids,
                           USHORT* found) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;
};

struct ITypeInfo : IUnknown {
  virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
  virtual HRESULT GetTypeComp(ITypeComp** comp) = 0;
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
  virtual HRESULT GetVarDesc(UINT index, VARDESC** desc) = 0;
  // The member's name, then its parameters' names, up to `maxNames`.
  virtual HRESULT GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) = 0;
  // An interface's one implemented type is its base; a coclass's is its default interface.
  virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) = 0;
  virtual HRESULT GetImplTypeFlags(UINT index, INT* flags) = 0;
  // names[0] is a member, the rest its parameters (ids: their positions). Unknown names get
  // DISPID_UNKNOWN and the call DISP_E_UNKNOWNNAME; the known ones are still filled in.
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
  virtual HRESULT Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excepInfo, UINT* argErr) = 0;
  // MEMBERID_NIL is the type itself. Any out pointer may be null.
  virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* docString, DWORD* helpContext,
                                   BSTR* helpFile) = 0;
  virtual HRESULT GetDllEntry(MEMBERID memid, INVOKEKIND invKind, BSTR* dllName, BSTR* name, WORD* ordinal) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
  virtual HRESULT AddressOfMember(MEMBERID memid, INVOKEKIND invKind, void** address) = 0;
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT GetMops(MEMBERID memid, BSTR* mops) = 0;
  // Either out pointer may be null.
  virtual HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
  virtual void ReleaseVarDesc(VARDESC* desc) = 0;
};

template <>
struct InterfaceId<ITypeLib> {
  static constexpr const IID& value = IID_ITypeLib;
};
template <>
struct InterfaceId<ITypeInfo> {
  static constexpr const IID& value = IID_ITypeInfo;
};

// `file` is a module whose TYPELIB resource 1 holds the library ("path\2" or "path/2"
// selects resource 2), or a .tlb file. TYPE_E_CANTLOADLIBRARY when there is no such file,
// module or resource; TYPE_E_UNSUPFORMAT or TYPE_E_INVALIDSTATE when the data is damaged.
HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** lib);

// Writes TypeLib\{LIBID}\<major>.<minor> (hexadecimal) under HKEY_CLASSES_ROOT: its default
// value the library's help string (else its name), <lcid>\<platform> = `fullPath`,
// FLAGS = "0", HELPDIR = `helpDir` (else the folder of `fullPath`); and Interface\{IID} for
// each dual or OLE-automation interface, with the automation proxy and the library.
HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir);
// The same under HKEY_CURRENT_USER\Software\Classes.
HRESULT RegisterTypeLibForUser(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir);
// Removes what registration wrote for that version, locale and platform: the platform key,
// the locale and version keys once nothing else is under them (with the Interface keys
// that name this library and version), the TypeLib\{LIBID} key once empty.
// TYPE_E_REGISTRYACCESS when that registration is not there.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);
HRESULT UnRegisterTypeLibForUser(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);
// Loads the registered library with version `major`.x, x >= `minor` (the highest such),
// for `lcid`, else its primary language, else the language-neutral 0; the user's
// registrations before the machine's. TYPE_E_LIBNOTREGISTERED when there is none.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib);

namespace kola {
// A library from the bytes of a .tlb image (copied; the caller keeps `data`).
HRESULT LoadTypeLibFromMemory(std::span<const std::byte> data, ITypeLib** lib);
}  // namespace kola
