// What the readers share: reading a file's bytes, and finding texture images by the names
// scene files give them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/fbx/io.h"

namespace fbx {

// The deepest tree of nodes any reader takes: a deeper file is refused at load, whatever its
// format, so that an import is the whole scene or a failure. The scene conversion goes no
// deeper either, and the COLLADA writer writes no deeper, since readers of it (Assimp among
// them) recurse once per level.
constexpr int kMaxModelDepth = 1000;

// Reads the first `limit` bytes of the file (the last ones with `fromEnd`). False when the
// file cannot be opened or read.
bool ReadBytes(const std::string& path, std::string& out, size_t limit = SIZE_MAX, bool fromEnd = false);

// The folder of the scene file at `path`, made absolute, so that names resolved against it
// stay valid whatever the current folder later becomes; empty when it cannot be told.
std::filesystem::path SceneFolder(const std::string& path);

// An image file name (a texture's, a projector's) as the scene uses it. Files hold image
// names relative to the scene file's own folder, which need not be the current one: a
// relative name whose image is there becomes that path. Names written on Windows are found
// too: either separator, a name rooted on the drive (a leading backslash) taken from the
// scene's folder, and letters in another case than the file's, folder by folder, where the
// exact name is missing. Any other name (absolute, embedded "*N", or with no image beside
// the scene) stays as stored, for whoever has a better idea where it lives.
std::string ResolveTextureFile(const std::string& file, const std::filesystem::path& sceneFolder);

}  // namespace fbx
