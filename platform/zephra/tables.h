// Records a package hands to the host by address and the host reads: a row of the command
// table (IZsCmdDesc slot 3) and the toolbar table with its buttons (IZsToolbarManager slot
// 21). Pointers and handles keep their full width; integers are 32-bit.
#pragma once

#include "platform/base/types.h"
#include "platform/com/guid.h"

struct ZsCommandTableRow {
  const GUID* commandId;  // the command's interface IID, also its identity
  const CLSID* classId;
  int32_t reserved1;
  int32_t flags;
  int32_t reserved2;
};

struct ZsToolbarButton {
  const char* caption;
  const char* tooltip;
  const char* clickScript;     // host script run on a click
  const char* settingsScript;  // host script that opens the button's settings panel
  const CLSID* ownerClsid;
  int32_t bitmapId;            // an RT_BITMAP resource of the package
  int32_t reserved1;
  const char* auxText;
  int32_t reserved2;
  int32_t reserved3;
};

struct ZsToolbarTable {
  int32_t reserved1;
  const OLECHAR* caption;
  int32_t buttonCount;
  const ZsToolbarButton* buttons;  // `buttonCount` consecutive records
};
