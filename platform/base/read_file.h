// Reading a whole file, the counterpart of ReplaceFile for what the system loads in one go.
#pragma once

#include <string>

namespace kola {

// Reads the whole of `path` into `bytes`. 0 on success, else the errno of what failed, with
// `bytes` empty; `openFailed` (may be null) says whether it was the opening. With
// `regularOnly` the file is opened without blocking and anything but a regular file is
// refused (EISDIR for a folder, EINVAL for a pipe or a device, which could never end or
// would block); without it a pipe is read to its end.
int ReadWholeFile(const std::string& path, std::string& bytes, bool regularOnly, bool* openFailed = nullptr);

}  // namespace kola
