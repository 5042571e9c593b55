// The registrar: runs a registry script (the .rgs form a module keeps as a resource) to
// register or unregister the module's keys.
//
//   HKCR
//   {
//       NoRemove AppID
//       {
//           '%APPID%' = s 'kolaBridge'
//           'kolaBridge.DLL'
//           {
//               val AppID = s '%APPID%'
//           }
//       }
//   }
//
// Roots are HKCR, HKCU, HKLM or their HKEY_... names. A key is a bare word or a quoted
// name ('' is a quote inside quotes), optionally after one of NoRemove, ForceRemove or
// Delete, optionally followed by `= s 'text'` or `= d 'number'` (its default value) and a
// `{ }` block of subkeys and `val Name = s|d 'data'` values. A number is decimal or 0x hex.
// Tokens are separated by white space; a bare word runs to the next white space, so
// `{GUID}` is a key name while a lone `{` opens a block. Keywords and roots are matched
// without regard to case; a key or value name spelled like a keyword must be quoted.
//
// %NAME% in any name or data is replaced by that replacement's value (names are matched
// without regard to ASCII case, %% is a literal %). A replacement's value is taken as it is
// and never parsed as script, so it cannot change the script's shape. An unknown name is a
// script error. Key names must not contain `\`: each key is one level of the tree.
//
// Registering: a ForceRemove key's existing tree is deleted first; keys are created and
// values set; a Delete key is deleted with its subtree (its block, if any, is ignored).
// Unregistering: children are handled first; the values listed are deleted; then a key is
// deleted when it has no subkeys left, unless it is NoRemove; a ForceRemove key goes with
// its whole subtree; Delete keys are left alone; keys and values already missing are fine.
//
// The whole script is parsed and checked before anything is written: a malformed script
// gives DISP_E_EXCEPTION and changes nothing. A registry failure stops the run and gives
// HResultFromWin32 of its code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/hresult.h"

namespace kola {

struct Replacement {
  std::u16string name;
  std::u16string value;
};

HRESULT RunRegistryScript(std::u16string_view script, const std::vector<Replacement>& replacements, bool doRegister);
// The same for a script kept as UTF-8 bytes (as a resource stores it); a byte-order mark
// is skipped, and bytes that are not UTF-8 make the script malformed.
HRESULT RunRegistryScript(std::string_view utf8Script, const std::vector<Replacement>& replacements,
                          bool doRegister);

}  // namespace kola
