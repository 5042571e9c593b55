#include "modelora/image.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/base/read_file.h"
#include "platform/base/replace_file.h"
#include "platform/win/codepage.h"

namespace modelora {
namespace {

// What one libpng pass needs. libpng leaves a failing call by longjmp, so the functions
// that call it hold plain data only, in here; the caller owns the file and the structs
// and frees them (PngSession) whatever happened.
struct PngContext {
  png_structp png = nullptr;
  png_infop info = nullptr;
  FILE* file = nullptr;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int passes = 1;
  size_t rowBytes = 0;
  char message[160] = {};
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
  std::snprintf(context->message, sizeof context->message, "%s", message ? message : "damaged data");
  png_longjmp(png, 1);
}

// Warnings (a damaged ancillary chunk, say) are not failures, and the host prints nothing.
void OnPngWarning(png_structp, png_const_charp) {}

// Frees what a PngContext holds on every path.
class PngSession {
 public:
  PngSession(bool reading, FILE* file) : reading_(reading) {
    context_.file = file;
    context_.png = reading ? png_create_read_struct(PNG_LIBPNG_VER_STRING, &context_, OnPngError, OnPngWarning)
                           : png_create_write_struct(PNG_LIBPNG_VER_STRING, &context_, OnPngError, OnPngWarning);
    if (context_.png) context_.info = png_create_info_struct(context_.png);
  }
  ~PngSession() {
    if (reading_) {
      png_destroy_read_struct(&context_.png, &context_.info, nullptr);
    } else {
      png_destroy_write_struct(&context_.png, &context_.info);
    }
  }
  PngSession(const PngSession&) = delete;
  PngSession& operator=(const PngSession&) = delete;

  bool Ready() const { return context_.png && context_.info; }
  PngContext* Context() { return &context_; }

 private:
  bool reading_;
  PngContext context_;
};

// Reads the header after the signature and asks for 8-bit RGBA rows whatever the file
// holds. No object with a destructor lives in this frame.
bool ReadPngHeader(PngContext* c) {
  if (setjmp(png_jmpbuf(c->png))) return false;
  png_init_io(c->png, c->file);
  png_set_sig_bytes(c->png, 8);
  png_read_info(c->png, c->info);
  c->width = png_get_image_width(c->png, c->info);
  c->height = png_get_image_height(c->png, c->info);
  const png_byte colour = png_get_color_type(c->png, c->info);
  // Palette to RGB, grey below 8 bits to 8, transparency chunk to alpha.
  png_set_expand(c->png);
  png_set_strip_16(c->png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(c->png);
  if (!(colour & PNG_COLOR_MASK_ALPHA) && !png_get_valid(c->png, c->info, PNG_INFO_tRNS))
    png_set_filler(c->png, 0xFF, PNG_FILLER_AFTER);
  c->passes = png_set_interlace_handling(c->png);
  png_read_update_info(c->png, c->info);
  c->rowBytes = png_get_rowbytes(c->png, c->info);
  return true;
}

// Reads every row into `pixels` (height rows of rowBytes) and the rest of the file, so a
// file cut short fails here. No object with a destructor lives in this frame.
bool ReadPngRows(PngContext* c, png_bytep pixels) {
  if (setjmp(png_jmpbuf(c->png))) return false;
  for (int pass = 0; pass < c->passes; ++pass) {
    for (png_uint_32 y = 0; y < c->height; ++y) png_read_row(c->png, pixels + size_t{y} * c->rowBytes, nullptr);
  }
  png_read_end(c->png, nullptr);
  return true;
}

// Writes `pixels` (RGBA rows) as the whole file. No object with a destructor lives in this
// frame.
bool WritePngFile(PngContext* c, png_const_bytep pixels) {
  if (setjmp(png_jmpbuf(c->png))) return false;
  png_init_io(c->png, c->file);
  png_set_IHDR(c->png, c->info, c->width, c->height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(c->png, c->info);
  for (png_uint_32 y = 0; y < c->height; ++y) png_write_row(c->png, pixels + size_t{y} * c->rowBytes);
  png_write_end(c->png, nullptr);
  return true;
}

// A path the file system can take as it is: not empty, and no zero inside that would cut it
// short and name another file.
bool UsablePath(const std::string& path, std::string& failure) {
  if (path.empty()) {
    failure = "no path";
    return false;
  }
  if (path.find('\0') != std::string::npos) {
    failure = "a path with a zero character inside";
    return false;
  }
  return true;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

bool WithinLimits(int64_t width, int64_t height) {
  return width <= kMaxImageSide && height <= kMaxImageSide && width * height <= kMaxImagePixels;
}

struct LoadedPixels {
  LONG width = 0;
  LONG height = 0;
  std::vector<uint8_t> rgba;
};

HRESULT ReadPng(const std::string& path, LoadedPixels& out, std::string& failure) {
  // A texture may name a device, a FIFO or a socket (/dev/stdin, say): only a regular file
  // is read, so that none of them holds up the import.
  int fd = -1;
  int error = kola::OpenRegularFile(path, fd);
  FilePtr file(fd >= 0 ? ::fdopen(fd, "rb") : nullptr);
  if (fd >= 0 && !file) {
    error = errno;
    ::close(fd);
  }
  if (!file) {
    failure = "cannot open \"" + path + "\": " + (error == EINVAL ? "it is no regular file" : std::strerror(error));
    return error == ENOENT || error == ENOTDIR ? kImageFileNotFound : E_FAIL;
  }
  png_byte signature[8] = {};
  if (std::fread(signature, 1, sizeof signature, file.get()) != sizeof signature ||
      png_sig_cmp(signature, 0, sizeof signature) != 0) {
    failure = "\"" + path + "\" is not a PNG file";
    return E_FAIL;
  }
  PngSession session(true, file.get());
  if (!session.Ready()) return E_OUTOFMEMORY;
  PngContext* c = session.Context();
  if (!ReadPngHeader(c)) {
    failure = "\"" + path + "\": " + c->message;
    return E_FAIL;
  }
  if (!WithinLimits(c->width, c->height)) {
    failure = "\"" + path + "\": " + std::to_string(c->width) + " by " + std::to_string(c->height) +
              " pixels is more than the host takes";
    return E_OUTOFMEMORY;
  }
  if (c->rowBytes != size_t{c->width} * 4) {
    failure = "\"" + path + "\": the pixels do not come out as 8-bit RGBA";
    return E_FAIL;
  }
  std::vector<uint8_t> rgba(c->rowBytes * c->height);
  if (!ReadPngRows(c, rgba.data())) {
    failure = "\"" + path + "\": " + c->message;
    return E_FAIL;
  }
  out.width = static_cast<LONG>(c->width);
  out.height = static_cast<LONG>(c->height);
  out.rgba = std::move(rgba);
  return S_OK;
}

// Writes through the platform's replacement: a new file beside `path` that replaces it
// only when the whole image is written.
HRESULT WritePng(const std::string& path, LONG width, LONG height, const std::vector<uint8_t>& rgba,
                 std::string& failure) {
  const bool written = kola::ReplaceFile(path, failure, [&](const std::string& temp, std::string& why) {
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file) {
      why = "cannot write \"" + path + "\": " + std::strerror(errno);
      return false;
    }
    bool ok = false;
    {
      PngSession session(false, file);
      if (session.Ready()) {
        PngContext* c = session.Context();
        c->width = static_cast<png_uint_32>(width);
        c->height = static_cast<png_uint_32>(height);
        c->rowBytes = static_cast<size_t>(width) * 4;
        ok = WritePngFile(c, rgba.data());
        if (!ok) why = "cannot write \"" + path + "\": " + c->message;
      } else {
        why = "out of memory writing \"" + path + "\"";
      }
    }
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const bool closed = std::fclose(file) == 0;
    if (ok && !(flushed && closed)) {
      ok = false;
      why = "cannot write \"" + path + "\": " + std::strerror(errno);
    }
    return ok;
  });
  return written ? S_OK : E_FAIL;
}

}  // namespace

HRESULT Image::Load(BSTR path) {
  try {
    failure_.clear();
    const std::string narrow = kola::WideToAnsi(kola::BstrView(path));
    if (!UsablePath(narrow, failure_)) return E_INVALIDARG;
    LoadedPixels loaded;
    const HRESULT hr = ReadPng(narrow, loaded, failure_);
    if (FAILED(hr)) return hr;
    sourcePath_ = narrow;
    width_ = loaded.width;
    height_ = loaded.height;
    pixels_ = std::move(loaded.rgba);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT Image::Save(LONG format, BSTR path) {
  try {
    failure_.clear();
    if (format != kZsImageFormatPng) {
      failure_ = "format " + std::to_string(format) + " is not one the host writes";
      return E_INVALIDARG;
    }
    const std::string narrow = kola::WideToAnsi(kola::BstrView(path));
    if (!UsablePath(narrow, failure_)) return E_INVALIDARG;
    if (pixels_.empty()) {
      failure_ = "the image has no pixels";
      return E_UNEXPECTED;
    }
    return WritePng(narrow, width_, height_, pixels_, failure_);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT Image::SetPixels(LONG width, LONG height, std::span<const uint8_t> rgba) {
  if (width <= 0 || height <= 0) return E_INVALIDARG;
  if (!WithinLimits(width, height)) return E_OUTOFMEMORY;
  if (rgba.size() != size_t(width) * size_t(height) * 4) return E_INVALIDARG;
  try {
    std::vector<uint8_t> copy(rgba.begin(), rgba.end());
    pixels_.swap(copy);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  width_ = width;
  height_ = height;
  sourcePath_.clear();
  return S_OK;
}

}  // namespace modelora
