// Host materials, the material list that places them on a node, and images.
#pragma once

#include "platform/base/types.h"
#include "platform/com/variant_fwd.h"
#include "platform/zephra/guids.h"
#include "platform/zephra/interface.h"

// A material holds named parameters (zero-terminated wide names, VARIANT values) in four
// sets, each with a getter just before its setter: colours (5, 6), transparency (10, 11),
// reflectance (15, 16), displacement (20, 21). A getter answers S_OK when the parameter is
// there; the caller passes `value` cleared and keeps and clears what it passes to a setter.
struct IZsMaterial : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  virtual HRESULT GetColorParam(const OLECHAR* name, VARIANT* value) = 0;           // 5
  virtual HRESULT SetColorParam(const OLECHAR* name, const VARIANT* value) = 0;     // 6
  ZS_SLOT(7)
  ZS_SLOT(8)
  ZS_SLOT(9)
  virtual HRESULT GetTransparencyParam(const OLECHAR* name, VARIANT* value) = 0;        // 10
  virtual HRESULT SetTransparencyParam(const OLECHAR* name, const VARIANT* value) = 0;  // 11
  ZS_SLOT(12)
  ZS_SLOT(13)
  ZS_SLOT(14)
  virtual HRESULT GetReflectanceParam(const OLECHAR* name, VARIANT* value) = 0;        // 15
  virtual HRESULT SetReflectanceParam(const OLECHAR* name, const VARIANT* value) = 0;  // 16
  ZS_SLOT(17)
  ZS_SLOT(18)
  ZS_SLOT(19)
  virtual HRESULT GetDisplacementParam(const OLECHAR* name, VARIANT* value) = 0;        // 20
  virtual HRESULT SetDisplacementParam(const OLECHAR* name, const VARIANT* value) = 0;  // 21
  ZS_SLOT(22)
  // 23: readies a new material; must succeed before any parameter is written.
  virtual HRESULT Prepare() = 0;
};
ZS_INTERFACE_ID(IZsMaterial, IID_IZsMaterial)

struct IZsMaterialEntry : IUnknown {
  ZS_SLOT(3)
  virtual HRESULT GetMaterial(IZsMaterial** out) = 0;  // 4
};
ZS_INTERFACE_ID(IZsMaterialEntry, IID_IZsMaterialEntry)

// The materials of one owner: bind it first (slot 4) to a node's material holder or to a
// shape, then read or place materials by position.
struct IZsMaterialList : IUnknown {
  ZS_SLOT(3)
  virtual HRESULT Bind(IUnknown* owner) = 0;  // 4
  ZS_SLOT(5)
  ZS_SLOT(6)
  ZS_SLOT(7)
  ZS_SLOT(8)
  virtual HRESULT GetCount(LONG* count) = 0;  // 9
  ZS_SLOT(10)
  ZS_SLOT(11)
  ZS_SLOT(12)
  ZS_SLOT(13)
  virtual HRESULT SetMaterial(LONG index, IZsMaterial* material) = 0;  // 14
  ZS_SLOT(15)
  ZS_SLOT(16)
  ZS_SLOT(17)
  ZS_SLOT(18)
  ZS_SLOT(19)
  ZS_SLOT(20)
  ZS_SLOT(21)
  ZS_SLOT(22)
  ZS_SLOT(23)
  ZS_SLOT(24)
  virtual HRESULT GetEntry(LONG index, IZsMaterialEntry** out) = 0;  // 25
  ZS_SLOT(26)
  ZS_SLOT(27)
  ZS_SLOT(28)
  ZS_SLOT(29)
  // 30: an object the system only releases; setting up a material holder relies on this
  // call succeeding after the bind.
  virtual HRESULT GetBindingObject(IUnknown** out) = 0;
  ZS_SLOT(31)
  ZS_SLOT(32)
  // 33: a new material holder, to be inserted into a node and bound.
  virtual HRESULT CreateHolder(IUnknown** out) = 0;
};
ZS_INTERFACE_ID(IZsMaterialList, IID_IZsMaterialList)

struct IZsImage : IUnknown {
  ZS_SLOT(3)
  ZS_SLOT(4)
  ZS_SLOT(5)
  ZS_SLOT(6)
  ZS_SLOT(7)
  ZS_SLOT(8)
  ZS_SLOT(9)
  ZS_SLOT(10)
  ZS_SLOT(11)
  ZS_SLOT(12)
  ZS_SLOT(13)
  ZS_SLOT(14)
  ZS_SLOT(15)
  ZS_SLOT(16)
  ZS_SLOT(17)
  ZS_SLOT(18)
  ZS_SLOT(19)
  ZS_SLOT(20)
  ZS_SLOT(21)
  ZS_SLOT(22)
  ZS_SLOT(23)
  ZS_SLOT(24)
  ZS_SLOT(25)
  virtual HRESULT Load(BSTR path) = 0;  // 26
  ZS_SLOT(27)
  ZS_SLOT(28)
  ZS_SLOT(29)
  ZS_SLOT(30)
  // 31: writes the image to `path` in `format`; 3 is PNG.
  virtual HRESULT Save(LONG format, BSTR path) = 0;
};
ZS_INTERFACE_ID(IZsImage, IID_IZsImage)

inline constexpr LONG kZsImageFormatPng = 3;
