/*
 * Converts GUIDs to and from their braced text, parsing with the header's ParseGuid so outside
 * text follows the same rules as compile-time constants.
 */
#include "platform/com/guid.h"

#include <cstdio>

bool GuidFromString(std::string_view text, GUID& out) {
  GUID parsed;
  // Parsing into a local leaves `out` unchanged when the text is rejected.
  if (!kola::detail::ParseGuid(text, parsed)) return false;
  out = parsed;
  return true;
}

std::string GuidToString(const GUID& g) {
  // Room for the 38 braced characters and the terminating zero.
  char buf[39];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                unsigned{g.Data1}, unsigned{g.Data2}, unsigned{g.Data3}, unsigned{g.Data4[0]},
                unsigned{g.Data4[1]}, unsigned{g.Data4[2]}, unsigned{g.Data4[3]}, unsigned{g.Data4[4]},
                unsigned{g.Data4[5]}, unsigned{g.Data4[6]}, unsigned{g.Data4[7]});
  return buf;
}
