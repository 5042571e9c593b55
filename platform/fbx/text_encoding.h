// Text scene files stored as UTF-16. Assimp's OBJ and DXF parsers read bytes as ASCII, so
// they find nothing in UTF-16 text and report an empty scene; our own passes over the text
// (pre-checks, scans) would miss everything too. Such a file is turned into UTF-8 once, and
// everything after reads that.
#pragma once

#include <string>

namespace fbx {

// When `bytes` begin with a UTF-16 byte-order mark (either byte order), replaces them with
// the same text in UTF-8, without the mark, and returns true. Text that is not valid UTF-16
// (an odd number of bytes, a surrogate without its pair) is left alone, with `error` saying
// why. Bytes without the mark are left alone and false is returned.
bool Utf16ToUtf8(std::string& bytes, std::string& error);

// Makes the XML declaration of converted text name UTF-8, so that an XML parser reads the
// bytes as what they now are rather than as the declaration's UTF-16.
void DeclareUtf8(std::string& xml);

}  // namespace fbx
