// Host materials read back into material records on export: the colours, transparency and
// shininess, and one texture each for the diffuse, transparent, bump and normal-map
// channels, from the parameters and "type" values host_material.h writes. A diffuse texture
// that exists only inside the host (an "image" with no "file") is saved as a PNG file in
// the library's texture folder and named by that path.
//
// Ownership: the shape is a kola::ComPtr taken by value, held for the call and dropped on
// every path, as the mesh reading takes its host objects; the caller keeps its own.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/ptr.h"
#include "platform/zephra/zephra.h"
#include "scene/mesh_record.h"
#include "scene/records.h"

// Appends a material record to `library` for every material the host lists for `shape`,
// and its library index to the record's materialIndices. S_FALSE without a library (no
// host call is made) or when the host gives no material list for the shape; otherwise
// S_OK or the first failure, with the materials read before it kept.
//
// A host parameter counts only when its getter answers exactly S_OK with the type the
// material writes (VT_R4 numbers, VT_I4 "type", a non-empty VT_BSTR "file", a non-null
// VT_UNKNOWN "image"); other values are not converted and leave the field at its default.
//
// PNG files: the name is "Diffuse", the shape's name made safe for a file name
// (SafeFileNamePart), ".png", inside the texture folder, and the texture names it by its
// absolute path. A name that a texture of the library (this export) already uses, or that
// a file already holds, gets the smallest number from 1 that makes it free, so an image
// never overwrites another, of this export or an earlier one; an earlier file with the very
// bytes of the image is named instead of a new copy. The texture is added only when the
// host saved the file.
HRESULT ReadHostMaterials(kola::ComPtr<IZsMesh> shape, MeshRecord& record, MaterialLibrary* library);

// `name` as one file-name component: path separators, "..", NUL, control characters and
// the characters Windows refuses in names become '_', and the result is cut to at most
// `maxBytes` bytes on a UTF-8 character boundary.
std::string SafeFileNamePart(std::string_view name, size_t maxBytes = 200);
