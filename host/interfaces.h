// The plug-in's own interfaces and identifiers: the classes of its object map, its type
// library, and the interfaces its commands and package answer besides the host's.
#pragma once

#include "platform/com/bstr.h"
#include "platform/zephra/interface.h"

inline constexpr GUID LIBID_kolaBridge = MakeGuid("{D4A278D9-9FBD-4253-B2DB-5135F12320DC}");
inline constexpr char16_t kAppId[] = u"{D4A278D9-9FBD-4253-B2DB-5135F12320DC}";

inline constexpr CLSID CLSID_ZpKOLAPlugin = MakeGuid("{17531634-6B96-4939-8B19-17DF5B7C539F}");
inline constexpr CLSID CLSID_ZsCommandFactory = MakeGuid("{051CDC5C-4707-4DB2-97BD-A720475D6DAF}");
inline constexpr CLSID CLSID_ZiKOLAPlugin = MakeGuid("{CD70DA82-B2F2-4DA1-8981-4E2C42A0E017}");
inline constexpr CLSID CLSID_ZcKOLACreateToolbar = MakeGuid("{7C2C8198-B0CF-4AD8-9410-119B94D834B9}");
inline constexpr CLSID CLSID_ZcKOLAExport = MakeGuid("{6443F294-1C23-4194-8F2B-1B1A162176D3}");
inline constexpr CLSID CLSID_ZcKOLAImport = MakeGuid("{F01F78E3-0C78-40C9-87F9-9C6B50D75A47}");
inline constexpr CLSID CLSID_ZsDataObjectFactory = MakeGuid("{3BC005C3-ACD6-4F50-8E9D-73F0C32EE4A8}");
inline constexpr CLSID CLSID_ZsNodeFactory = MakeGuid("{384AAAA6-D352-4891-ABBD-DC75B7DBF016}");

inline constexpr IID IID_IZpKOLAPlugin = MakeGuid("{DA23A393-A71C-4A9C-804D-2586CBD40413}");
inline constexpr IID IID_IZiKolaPlugin = MakeGuid("{E76BEE2F-C37C-497E-91AA-66DA2415B3B2}");
inline constexpr IID IID_IZcKOLACreateToolbar = MakeGuid("{53656C1D-8F4C-4478-8EDE-3825D0102714}");
inline constexpr IID IID_IZcKOLAExport = MakeGuid("{75DAEB42-BD01-4355-8629-650FF9F7C8C3}");
inline constexpr IID IID_IZcKOLAImport = MakeGuid("{39D5ACF5-E836-4325-A30F-631C33B4C95C}");

// The package's own interface; it declares nothing.
struct IZpKOLAPlugin : IUnknown {};
ZS_INTERFACE_ID(IZpKOLAPlugin, IID_IZpKOLAPlugin)

struct IZcKOLACreateToolbar : IUnknown {};
ZS_INTERFACE_ID(IZcKOLACreateToolbar, IID_IZcKOLACreateToolbar)

// The file commands: the file to export to or import from is set before the host runs them.
struct IZcKOLAExport : IUnknown {
  virtual HRESULT SetFileName(BSTR fileName) = 0;  // 3
};
ZS_INTERFACE_ID(IZcKOLAExport, IID_IZcKOLAExport)

struct IZcKOLAImport : IUnknown {
  virtual HRESULT SetFileName(BSTR fileName) = 0;  // 3
};
ZS_INTERFACE_ID(IZcKOLAImport, IID_IZcKOLAImport)

// What a name getter of the plug-in's objects answers: 160 (not a failure) for a null
// `out`, else a new BSTR with `text`, or E_OUTOFMEMORY with `*out` null.
inline constexpr HRESULT kNullNameResult = 0xA0;
HRESULT CopyName(const OLECHAR* text, BSTR* out);
