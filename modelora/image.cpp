#include "modelora/image.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/base/read_file.h"
#include "platform/base/replace_file.h"
#include "platform/win/codepage.h"

// libjpeg's header needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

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

// What one libjpeg pass needs. libjpeg's default error handler ends the process, so ours
// keeps the message and leaves by longjmp; as with libpng, the frames that call libjpeg
// hold plain data only, and the caller frees the struct (JpegSession) whatever happened.
struct JpegContext {
  jpeg_decompress_struct info = {};
  jpeg_error_mgr errors = {};
  jpeg_progress_mgr progress = {};
  std::jmp_buf jump;
  bool cutShort = false;
  char message[JMSG_LENGTH_MAX] = {};
};

// A progressive file may hold any number of scans over one image, each a pass over all of
// it; one that holds more than this is hostile, not a texture (libjpeg-turbo's own tools
// stop at the same kind of bound).
constexpr int kMaxJpegScans = 500;

// libjpeg hands its handlers the decompress struct, the context's first member.
JpegContext* ContextOf(j_common_ptr info) { return reinterpret_cast<JpegContext*>(info); }

[[noreturn]] void OnJpegError(j_common_ptr info) {
  JpegContext* context = ContextOf(info);
  (*info->err->format_message)(info, context->message);
  std::longjmp(context->jump, 1);
}

// Warnings (extra bytes before a marker, say) are not failures and the host prints nothing,
// but data that ends early is: libjpeg fills in the rest, and a PNG cut short fails too.
void OnJpegMessage(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) ContextOf(info)->cutShort = true;
}

void OnJpegProgress(j_common_ptr info) {
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > kMaxJpegScans) {
    JpegContext* context = ContextOf(info);
    std::snprintf(context->message, sizeof context->message, "more than %d scans", kMaxJpegScans);
    std::longjmp(context->jump, 1);
  }
}

// Frees what a JpegContext holds on every path (nothing when the decompressor was never
// made: its memory manager is still null).
class JpegSession {
 public:
  JpegSession() { static_assert(offsetof(JpegContext, info) == 0); }
  ~JpegSession() { jpeg_destroy_decompress(&context_.info); }
  JpegSession(const JpegSession&) = delete;
  JpegSession& operator=(const JpegSession&) = delete;

  JpegContext* Context() { return &context_; }

 private:
  JpegContext context_;
};

// Makes the decompressor over `file` and reads the header, asking for 8-bit RGBA whatever
// the file holds. No object with a destructor lives in this frame.
bool ReadJpegHeader(JpegContext* c, FILE* file) {
  c->info.err = jpeg_std_error(&c->errors);
  c->errors.error_exit = OnJpegError;
  c->errors.emit_message = OnJpegMessage;
  if (setjmp(c->jump)) return false;
  jpeg_create_decompress(&c->info);
  c->progress.progress_monitor = OnJpegProgress;
  c->info.progress = &c->progress;
  jpeg_stdio_src(&c->info, file);
  jpeg_read_header(&c->info, TRUE);
  c->info.out_color_space = JCS_EXT_RGBA;
  return true;
}

// Decodes every row into `pixels` (height rows of width × 4 bytes) and reads on to the end
// of the image. No object with a destructor lives in this frame.
bool ReadJpegRows(JpegContext* c, JSAMPLE* pixels) {
  if (setjmp(c->jump)) return false;
  jpeg_start_decompress(&c->info);
  if (c->info.output_components != 4 || c->info.output_width != c->info.image_width ||
      c->info.output_height != c->info.image_height) {
    std::snprintf(c->message, sizeof c->message, "the pixels do not come out as 8-bit RGBA");
    return false;
  }
  const size_t rowBytes = size_t{c->info.output_width} * 4;
  while (c->info.output_scanline < c->info.output_height) {
    JSAMPROW row = pixels + size_t{c->info.output_scanline} * rowBytes;
    jpeg_read_scanlines(&c->info, &row, 1);
  }
  jpeg_finish_decompress(&c->info);
  if (c->cutShort) {
    std::snprintf(c->message, sizeof c->message, "the image data ends early");
    return false;
  }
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

HRESULT ReadJpeg(const std::string& path, FILE* file, LoadedPixels& out, std::string& failure) {
  JpegSession session;
  JpegContext* c = session.Context();
  if (!ReadJpegHeader(c, file)) {
    failure = "\"" + path + "\": " + c->message;
    return E_FAIL;
  }
  if (!WithinLimits(c->info.image_width, c->info.image_height)) {
    failure = "\"" + path + "\": " + std::to_string(c->info.image_width) + " by " +
              std::to_string(c->info.image_height) + " pixels is more than the host takes";
    return E_OUTOFMEMORY;
  }
  // Without scaling the output is the image's own size.
  std::vector<uint8_t> rgba(size_t{c->info.image_width} * c->info.image_height * 4);
  if (!ReadJpegRows(c, rgba.data())) {
    failure = "\"" + path + "\": " + c->message;
    return E_FAIL;
  }
  out.width = static_cast<LONG>(c->info.output_width);
  out.height = static_cast<LONG>(c->info.output_height);
  out.rgba = std::move(rgba);
  return S_OK;
}

HRESULT ReadPng(const std::string& path, FILE* file, LoadedPixels& out, std::string& failure) {
  PngSession session(true, file);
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

// Reads a PNG or a JPEG file, told apart by their first bytes whatever the ending.
HRESULT ReadImage(const std::string& path, LoadedPixels& out, std::string& failure) {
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
  const size_t got = std::fread(signature, 1, sizeof signature, file.get());
  if (got == sizeof signature && png_sig_cmp(signature, 0, sizeof signature) == 0) {
    return ReadPng(path, file.get(), out, failure);
  }
  // A JPEG starts with its start-of-image marker and the next marker's 0xFF.
  if (got >= 3 && signature[0] == 0xFF && signature[1] == 0xD8 && signature[2] == 0xFF) {
    std::rewind(file.get());
    return ReadJpeg(path, file.get(), out, failure);
  }
  failure = "\"" + path + "\" is neither a PNG nor a JPEG file";
  return E_FAIL;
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

std::function<void(const std::string&)>& LoadNotice() {
  static std::function<void(const std::string&)> notice;
  return notice;
}

// Telling is a courtesy: a notice that cannot be made changes nothing of the load.
void TellLoadFailure(const std::string& reason) {
  try {
    if (LoadNotice()) LoadNotice()(reason);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

void SetImageLoadNotice(std::function<void(const std::string& reason)> notice) { LoadNotice() = std::move(notice); }

HRESULT Image::Load(BSTR path) {
  try {
    failure_.clear();
    const std::string narrow = kola::WideToAnsi(kola::BstrView(path));
    if (!UsablePath(narrow, failure_)) {
      TellLoadFailure(failure_);
      return E_INVALIDARG;
    }
    LoadedPixels loaded;
    const HRESULT hr = ReadImage(narrow, loaded, failure_);
    if (FAILED(hr)) {
      TellLoadFailure(failure_);
      return hr;
    }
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
