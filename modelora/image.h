// The host image: 8-bit RGBA pixels, loaded from a PNG or JPEG file (slot 26) or given by
// the host itself (SetPixels: a texture that exists only inside the host), saved as PNG
// (slot 31).
//
// Load tells the two formats apart by their first bytes, whatever the file's ending. It
// accepts PNG's 8-bit and 16-bit RGB, RGBA, grey, grey with alpha and palette files,
// interlaced or not, and JPEG's colour and grey files, baseline or progressive (not CMYK);
// every kind becomes RGBA (16-bit samples keep their high byte, JPEG's alpha is opaque). It
// reads the whole image, so a file cut short anywhere fails. Its results:
//   - a null or empty path, or one with a zero character inside: E_INVALIDARG;
//   - no file at the path (or a folder on it missing): kImageFileNotFound;
//   - a file that cannot be opened or read, is neither PNG nor JPEG or is damaged (a JPEG
//     of more than 500 scans counts as damaged): E_FAIL; so is
//     anything but a regular file (a folder, a device, a FIFO, a socket), which is neither
//     waited on nor read;
//   - an image larger than kMaxImageSide on a side or kMaxImagePixels in all: E_OUTOFMEMORY,
//     before the pixels are allocated.
// A failed Load leaves the image as it was, and its reason (LastFailure, which names the
// file) goes to the load notice, if one is set (SetImageLoadNotice). Save writes to a
// temporary file beside the target and renames it over the target only when the whole
// file is written: format other than 3 (PNG), or a path that Load refuses: E_INVALIDARG;
// an image with no pixels (never loaded nor given any): E_UNEXPECTED; the file cannot be
// written: E_FAIL, and the target is left as it was. Paths are narrow text in the thread's code page, POSIX form.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "modelora/object.h"
#include "platform/zephra/material.h"

namespace modelora {

inline constexpr LONG kMaxImageSide = 1 << 15;
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 25;
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
inline constexpr HRESULT kImageFileNotFound = HResultFromWin32(2);

// Takes the reason of every failed Load from now on; the program prints it on standard
// error. None is set at first; an empty function stops the telling.
void SetImageLoadNotice(std::function<void(const std::string& reason)> notice);

class Image final : public HostObject<IZsImage> {
 public:
  HRESULT Load(BSTR path) override;
  HRESULT Save(LONG format, BSTR path) override;

  // Replaces the pixels: width × height RGBA values, rows from the top. E_INVALIDARG when
  // `rgba` does not hold exactly that many or a side is not positive, E_OUTOFMEMORY above
  // the limits; the image is unchanged on failure.
  HRESULT SetPixels(LONG width, LONG height, std::span<const uint8_t> rgba);

  LONG Width() const { return width_; }
  LONG Height() const { return height_; }
  // RGBA, rows from the top, no padding; empty until loaded or set.
  std::span<const uint8_t> Pixels() const { return pixels_; }
  // The file of the last successful Load; empty for pixels that the host set.
  const std::string& SourcePath() const { return sourcePath_; }
  // Why the last Load or Save failed; empty after a success.
  const std::string& LastFailure() const { return failure_; }

 private:
  LONG width_ = 0;
  LONG height_ = 0;
  std::vector<uint8_t> pixels_;
  std::string sourcePath_;
  std::string failure_;
};

}  // namespace modelora
