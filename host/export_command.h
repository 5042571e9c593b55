// Pieces of the export command that stand on their own.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"
#include "scene/matrix4.h"

struct IUnknown;

// The folder part of a path, with its separator: up to the last separator of either kind.
std::string DirectoryOfPath(std::string path);

// Red, green and blue from a host vector; unchanged when `object` is null or no vector.
void ReadColor(float& red, float& green, float& blue, IUnknown* object);
// The sixteen floats of a host matrix; unchanged when `object` is null or no matrix.
void ReadMatrix(Matrix4& matrix, IUnknown* object);

// The first line of an OBJ file this system exported, in place of the OBJ writer's own
// four comment lines.
inline constexpr std::string_view kObjHeader = "# KOLABridge Obj exporter";
