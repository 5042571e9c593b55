// The FBX reader: binary (7.1 to 7.7) and ASCII FBX files read record by record straight
// into the object model, control points, layer elements and property templates as stored.
#pragma once

#include <string>
#include <string_view>

#include "platform/fbx/io.h"

namespace fbx {

// Reads FBX file bytes into `scene`; `path` names the file in reasons and gives the folder
// that relative texture names are looked up in. On failure fills `failure`, leaves nothing
// hung under the scene's root, and returns false; nothing is thrown.
bool ReadFbxData(std::string_view data, const std::string& path, Scene& scene, Failure& failure);

}  // namespace fbx
