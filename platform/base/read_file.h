// Reading a whole file, the counterpart of ReplaceFile for what the system loads in one go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kola {

// Reads the whole of `path` into `bytes`. 0 on success, else the errno of what failed, with
// `bytes` empty; `openFailed` (may be null) says whether it was the opening. With
// `regularOnly` the file is opened as OpenRegularFile opens it; without it a pipe is read
// to its end. A file of more than `maxBytes` is refused with EFBIG, sized on the opened
// file and read no further than that.
int ReadWholeFile(const std::string& path, std::string& bytes, bool regularOnly, bool* openFailed = nullptr,
                  size_t maxBytes = SIZE_MAX);

// Opens `path` for reading only when it is a regular file. A name may point at a device, a
// FIFO or a socket, whose opening or reading could wait for ever: the opening does not wait,
// and the descriptor itself is checked, so the name cannot be swapped after the check. 0
// with `fd` set (close-on-exec, reads block again), else the errno of what failed (EISDIR
// for a folder, EINVAL for a pipe, a device or a socket) with `fd` -1; `openFailed` (may be
// null) says whether it was the opening.
int OpenRegularFile(const std::string& path, int& fd, bool* openFailed = nullptr);

}  // namespace kola
