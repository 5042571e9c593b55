// Every file format the scene SDK reads or writes, in one table: its ending, whether it is
// FBX, whether it is text, and where its reader and writer stand in the registry. The
// registry is built from it, and Save and the choice of writer look formats up in it.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/fbx/io.h"

namespace fbx {

struct FileFormat {
  std::string_view ending;  // lower case, without the dot
  bool fbx;
  bool ascii;
  int reader;  // the reader's number in the registry; -1 when the format is only written
  int writer;  // the writer's number in the registry; -1 when the format is only read
};

// The built-in formats. One ending may have several rows (FBX: binary, ASCII, encrypted);
// the first row of an ending is the one a file of that ending gets by default.
std::span<const FileFormat> FileFormats();

// The default writer for a path's ending, compared exactly (".FBX" is no FBX ending); -1
// when none has it.
int WriterForPath(std::string_view path);
// The first writer of text FBX; -1 when there is none.
int AsciiFbxWriter();

// The built-in readers and writers, in registry order.
std::vector<std::unique_ptr<Reader>> MakeBuiltInReaders();
std::vector<std::unique_ptr<Writer>> MakeBuiltInWriters();

}  // namespace fbx
