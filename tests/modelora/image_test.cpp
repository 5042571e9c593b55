// The host image: PNG files of every colour kind and JPEG files loaded as RGBA, saved and
// loaded back, and damaged, missing or oversized files, and what is no regular file, refused
// without harm.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "modelora/host.h"
#include "modelora/image.h"
#include "platform/base/replace_file.h"
#include "platform/win/codepage.h"
#include "tests/support/jpeg_file.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace modelora;
using kola::ComPtr;
using kola_test::WriteJpeg;

// A PNG file as libpng writes it from exactly these fields: rows as stored in the file
// (packed, 16-bit samples big-endian).
struct PngLayout {
  // The defaults describe one 8-bit RGBA pixel with no interlace. The tests fill these fields by
  // position, in declaration order, so moving a field changes what every brace-written case means.
  png_uint_32 width = 1, height = 1;
  int depth = 8, colour = PNG_COLOR_TYPE_RGB_ALPHA, interlace = PNG_INTERLACE_NONE;
  // Both tables are written only when they are not empty. Per the PNG rules, an index past the end
  // of paletteAlpha stays opaque: with paletteAlpha {0}, index 0 loads with alpha 0 and index 1
  // with alpha 255.
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha;
  // There is one byte vector per row, packed at the given depth. When headerOnly is false this
  // must hold height rows, because png_write_image reads that many row pointers.
  std::vector<std::vector<png_byte>> rows;
  bool headerOnly = false;  // the header and the start of the image data, cut there
};

// No object with a destructor lives in this frame: libpng leaves it by longjmp.
bool WritePngFrame(png_structp png, png_infop info, FILE* file, const PngLayout* layout, png_bytepp rows) {
  // libpng reports an error by longjmp back here, where setjmp then returns nonzero, so any libpng
  // error turns into false.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, layout->width, layout->height, layout->depth, layout->colour, layout->interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The palette and transparency must be set before png_write_info, so that their chunks come
  // before the image data in the file.
  if (!layout->palette.empty()) png_set_PLTE(png, info, layout->palette.data(), int(layout->palette.size()));
  if (!layout->paletteAlpha.empty())
    png_set_tRNS(png, info, layout->paletteAlpha.data(), int(layout->paletteAlpha.size()), nullptr);
  png_write_info(png, info);
  // With headerOnly set, libpng writes neither the image data nor the end chunk. The caller
  // appends the partial data chunk after the structs are gone.
  if (layout->headerOnly) return true;
  // png_write_image runs the interlace passes itself, so the Adam7 case needs only the plain rows
  // here.
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

// Returns true only if the file opened, libpng finished without error, any partial chunk was
// appended, and fclose succeeded.
bool WritePngLayout(const std::string& path, const PngLayout& layout) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  // The info struct is made only when the write struct exists. If either is null, WritePngFrame is
  // never called and ok stays false.
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_bytep> rows;
  // The const_cast is needed because libpng takes non-const row pointers. The rows are only read
  // while writing.
  for (const auto& row : layout.rows) rows.push_back(const_cast<png_bytep>(row.data()));
  bool ok = info && WritePngFrame(png, info, file, &layout, rows.data());
  // Destroying the structs does not close the FILE, so the partial chunk can still be written
  // after it.
  png_destroy_write_struct(&png, &info);
  // The start of an image data chunk, which is where a reader has the whole header.
  static const png_byte kDataStart[24] = {0, 0, 0, 16, 'I', 'D', 'A', 'T'};
  // These bytes go straight after the header chunks. A reader therefore sees a data chunk begin
  // and the file end inside it.
  if (layout.headerOnly && std::fwrite(kDataStart, 1, sizeof kDataStart, file) != sizeof kDataStart) ok = false;
  // Checking fclose catches a buffered write that fails only when the buffer is flushed.
  return std::fclose(file) == 0 && ok;
}

// A file that cannot be opened yields an empty vector, because the stream iterator starts at end.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file is truncated on open, so writing a shorter prefix to the same path, as the truncation
// loop does, leaves no stale tail.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Each test runs with a fresh host and temporary folder. The destructor fails the test if host
// objects outlive the host, which catches leaked image references.
class HostImageTest : public ::testing::Test {
 protected:
  // liveBefore_ is declared before host_, so the count is taken before Create makes any object.
  HostImageTest() : liveBefore_(LiveObjects()), host_(Host::Create()) {}
  ~HostImageTest() override {
    // The host is released before counting. folder_ and host_ are destroyed only after this body
    // has run.
    host_.Reset();
    EXPECT_EQ(LiveObjects(), liveBefore_) << "host objects left alive";
  }

  // A new image made by the host's object service, as the plug-in makes one.
  ComPtr<Image> NewImage() {
    // If creation or the cast to IZsImage fails, the expectations record it and a null pointer
    // comes back. That is why callers ASSERT on the result.
    ComPtr<IUnknown> object;
    EXPECT_EQ(host_->Objects().CreateObject(&IID_IZsImage, &object), S_OK);
    ComPtr<IZsImage> image;
    if (object) {
      EXPECT_EQ(object.As(image), S_OK);
    }
    // This relies on every object made for IID_IZsImage being an Image.
    return ComPtr<Image>(static_cast<Image*>(image.Get()));
  }

  std::string Path(const std::string& name) const { return folder_.File(name); }
  // The path goes through the ANSI code page conversion on its way to a BSTR.
  static kola::ComBstr Bstr(const std::string& path) { return kola::ComBstr(kola::AnsiToWide(path)); }
  static HRESULT Load(Image* image, const std::string& path) { return image->Load(Bstr(path).Get()); }
  static HRESULT Save(Image* image, const std::string& path, LONG format = kZsImageFormatPng) {
    return image->Save(format, Bstr(path).Get());
  }
  // The names are sorted so that comparisons do not depend on directory order.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  long liveBefore_;
  ComPtr<Host> host_;
  kola_test::TempFolder folder_{"kola-image"};
};

// 3 × 2 pixels, every channel different, alpha from clear to opaque.
const std::vector<uint8_t> kPixels = {
    255, 0,   0,   255, 0,   255, 0,  128, 0,  0,  255, 0,
    10,  20,  30,  40,  50,  60,  70, 80,  90, 100, 110, 255,
};

// kPixels has alpha values of 0, 128 and 40, so dropped or premultiplied alpha would show up as
// different bytes.
TEST_F(HostImageTest, SavedPngLoadsBackTheSamePixels) {
  auto made = NewImage();
  ASSERT_TRUE(made);
  ASSERT_EQ(made->SetPixels(3, 2, kPixels), S_OK);
  // An image built from pixels has no source path; a successful Load sets one.
  EXPECT_TRUE(made->SourcePath().empty());
  const std::string path = Path("DiffuseBox01.png");
  ASSERT_EQ(Save(made.Get(), path), S_OK) << made->LastFailure();
  // The save must leave only its target in the folder, with no temporary sibling.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"DiffuseBox01.png"}) << "no temporary file left";

  auto loaded = NewImage();
  ASSERT_EQ(Load(loaded.Get(), path), S_OK) << loaded->LastFailure();
  EXPECT_EQ(loaded->Width(), 3);
  EXPECT_EQ(loaded->Height(), 2);
  EXPECT_EQ(std::vector<uint8_t>(loaded->Pixels().begin(), loaded->Pixels().end()), kPixels);
  EXPECT_EQ(loaded->SourcePath(), path);

  // Saving again over the file replaces it whole, and keeps the mode the user gave it.
  std::vector<uint8_t> red(4 * 5 * 4, 0);
  // 4 × 5 pixels is 80 bytes. Every fourth byte gets red and alpha set to 255, making opaque red.
  for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
  ASSERT_EQ(made->SetPixels(4, 5, red), S_OK);
  // The mode is set to 0600 before the second save, so the check after it shows that the
  // replacement kept that mode.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(Save(made.Get(), path), S_OK);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // Loading into an image that already holds 3 × 2 pixels must replace them with 4 × 5.
  ASSERT_EQ(Load(loaded.Get(), path), S_OK);
  EXPECT_EQ(loaded->Width(), 4);
  EXPECT_EQ(std::vector<uint8_t>(loaded->Pixels().begin(), loaded->Pixels().end()), red);
}

// In the 16-bit case, the samples 0x12AB, 0x34CD and 0xFF01 keep their high bytes 0x12, 0x34 and
// 0xFF. In the 1-bit case, 0b10100000 gives bits 1, 0, 1, which load as white, black, white.
TEST_F(HostImageTest, LoadsEveryColourKindAsRGBA) {
  const struct {
    const char* what;
    PngLayout layout;
    std::vector<uint8_t> rgba;
  } cases[] = {
      {"8-bit RGB", {2, 1, 8, PNG_COLOR_TYPE_RGB, 0, {}, {}, {{1, 2, 3, 4, 5, 6}}}, {1, 2, 3, 255, 4, 5, 6, 255}},
      {"8-bit RGBA", {1, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, 0, {}, {}, {{9, 8, 7, 6}}}, {9, 8, 7, 6}},
      {"16-bit RGB keeps the high byte",
       {1, 1, 16, PNG_COLOR_TYPE_RGB, 0, {}, {}, {{0x12, 0xAB, 0x34, 0xCD, 0xFF, 0x01}}},
       {0x12, 0x34, 0xFF, 255}},
      {"8-bit grey", {2, 1, 8, PNG_COLOR_TYPE_GRAY, 0, {}, {}, {{0, 200}}}, {0, 0, 0, 255, 200, 200, 200, 255}},
      {"1-bit grey", {3, 1, 1, PNG_COLOR_TYPE_GRAY, 0, {}, {}, {{0b10100000}}},
       {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"grey with alpha", {1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, 0, {}, {}, {{77, 33}}}, {77, 77, 77, 33}},
      {"palette", {2, 1, 8, PNG_COLOR_TYPE_PALETTE, 0, {{10, 20, 30}, {40, 50, 60}}, {}, {{1, 0}}},
       {40, 50, 60, 255, 10, 20, 30, 255}},
      {"4-bit palette with transparency", {2, 1, 4, PNG_COLOR_TYPE_PALETTE, 0, {{10, 20, 30}, {40, 50, 60}}, {0}, {{0x01}}},
       {10, 20, 30, 0, 40, 50, 60, 255}},
      {"interlaced",
       {3, 3, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7, {}, {}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
       {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 255, 5, 5, 5, 255, 6, 6, 6, 255,
        7, 7, 7, 255, 8, 8, 8, 255, 9, 9, 9, 255}},
  };
  // Every case reuses kind.png; opening with "wb" truncates the previous case's file.
  for (const auto& c : cases) {
    const std::string path = Path("kind.png");
    ASSERT_TRUE(WritePngLayout(path, c.layout)) << c.what;
    auto image = NewImage();
    ASSERT_EQ(Load(image.Get(), path), S_OK) << c.what << ": " << image->LastFailure();
    // The cast is needed because the layout's width is png_uint_32 while Width() returns LONG.
    EXPECT_EQ(image->Width(), LONG(c.layout.width)) << c.what;
    EXPECT_EQ(image->Height(), LONG(c.layout.height)) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(image->Pixels().begin(), image->Pixels().end()), c.rgba) << c.what;
  }
}

// A JPEG of 16 × 8 pixels: the left half one colour, the right half another.
kola_test::JpegLayout TwoHalves(int components, uint8_t left[3], uint8_t right[3]) {
  // Samples are row-major with components bytes per pixel. For grey layouts only colour[0] of each
  // half is used.
  kola_test::JpegLayout layout{16, 8, components, {}};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      const uint8_t* colour = x < 8 ? left : right;
      layout.samples.insert(layout.samples.end(), colour, colour + components);
    }
  }
  return layout;
}

TEST_F(HostImageTest, LoadsJpegFilesAsRGBA) {
  uint8_t red[3] = {230, 20, 20}, blue[3] = {30, 60, 200}, dark[3] = {40, 40, 40}, light[3] = {210, 210, 210};
  struct Case {
    const char* what;
    const char* name;
    kola_test::JpegLayout layout;
    uint8_t* left;
    uint8_t* right;
  } cases[] = {
      {"colour", "colour.jpg", TwoHalves(3, red, blue), red, blue},
      {"progressive", "progressive.jpeg", TwoHalves(3, red, blue), red, blue},
      // Told apart by its bytes, not its ending.
      {"grey named .png", "grey.png", TwoHalves(1, dark, light), dark, light},
  };
  // progressive is set after the array is built, so both colour cases share one TwoHalves call
  // shape.
  cases[1].layout.progressive = true;
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path(c.name);
    ASSERT_TRUE(WriteJpeg(path, c.layout));
    auto image = NewImage();
    ASSERT_EQ(Load(image.Get(), path), S_OK) << image->LastFailure();
    EXPECT_EQ(image->SourcePath(), path);
    ASSERT_EQ(image->Width(), 16);
    ASSERT_EQ(image->Height(), 8);
    ASSERT_EQ(image->Pixels().size(), 16u * 8 * 4);
    const int components = c.layout.components;
    // Away from the edge between the halves, where the colours blend; JPEG keeps them near.
    for (int y : {1, 6}) {
      for (int x : {2, 13}) {
        const uint8_t* got = &image->Pixels()[size_t(y * 16 + x) * 4];
        const uint8_t* want = x < 8 ? c.left : c.right;
        // A grey file must load with R, G and B each near its single sample. A tolerance of 6
        // allows for lossy coding.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[components == 1 ? 0 : i], 6) << x << "," << y;
        EXPECT_EQ(got[3], 255) << "opaque";
      }
    }
  }
}

// A failed load leaves the image with the pixels it had.
TEST_F(HostImageTest, RefusesMissingDamagedAndOversizedFiles) {
  WriteBytes(Path("garbage.png"), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', '\n'});
  WriteBytes(Path("empty.png"), {});
  // A 40000 × 1 header alone must be refused as out of memory, so no rows are written.
  ASSERT_TRUE(WritePngLayout(Path("wide.png"), {40000, 1, 8, PNG_COLOR_TYPE_RGB, 0, {}, {}, {}, true}));
  // 8192 × 8192 is 67,108,864 pixels, which is 268,435,456 bytes as RGBA.
  ASSERT_TRUE(WritePngLayout(Path("many.png"), {8192, 8192, 8, PNG_COLOR_TYPE_GRAY, 0, {}, {}, {}, true}));
  // A header whose image data is cut short.
  ASSERT_TRUE(WritePngLayout(Path("headeronly.png"), {2, 2, 8, PNG_COLOR_TYPE_RGB, 0, {}, {}, {}, true}));
  ASSERT_TRUE(WriteJpeg(Path("wide.jpg"), {40000, 1, 1, std::vector<uint8_t>(40000, 128)}));
  ASSERT_TRUE(WriteJpeg(Path("scans.jpg"), {8, 8, 1, std::vector<uint8_t>(64, 99), false, true}));
  ASSERT_TRUE(WriteJpeg(Path("good.jpg"), {8, 8, 3, std::vector<uint8_t>(192, 50)}));
  const std::vector<uint8_t> jpeg = ReadBytes(Path("good.jpg"));
  // This copy of a valid JPEG drops its last 20 bytes.
  WriteBytes(Path("cut.jpg"), std::vector<uint8_t>(jpeg.begin(), jpeg.end() - 20));
  // These bytes are only the JPEG start-of-image and end-of-image markers, with no frame between
  // them.
  WriteBytes(Path("marker.jpg"), {0xFF, 0xD8, 0xFF, 0xD9});
  fs::create_directory(Path("folder.png"));
  // A FIFO held open at both ends, with more than a signature's bytes in it: a load that
  // opened it as a file would take them (and with no writer it would wait for one).
  const std::string held = "no image in here";
  // Opening read-write makes this process both reader and writer. The open does not block, and the
  // bytes stay buffered in the pipe.
  ASSERT_EQ(::mkfifo(Path("fifo.png").c_str(), 0600), 0);
  const int fifo = ::open(Path("fifo.png").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  // The pipe now holds more bytes than a file signature, so a load that read from it would consume
  // some of them.
  ASSERT_EQ(::write(fifo, held.data(), held.size()), static_cast<ssize_t>(held.size()));

  const struct {
    const char* what;
    std::string path;
    HRESULT expected;
    const char* says = "";  // a part of the reason
  } cases[] = {
      {"missing file", Path("missing.png"), kImageFileNotFound},
      {"missing folder", Path("nowhere/missing.png"), kImageFileNotFound},
      {"empty path", "", E_INVALIDARG},
      {"not a PNG", Path("garbage.png"), E_FAIL},
      {"empty file", Path("empty.png"), E_FAIL},
      {"a folder", Path("folder.png"), E_FAIL},
      {"a FIFO", Path("fifo.png"), E_FAIL},
      {"a device", "/dev/null", E_FAIL},
      {"no rows", Path("headeronly.png"), E_FAIL},
      {"too wide", Path("wide.png"), E_OUTOFMEMORY},
      {"too many pixels", Path("many.png"), E_OUTOFMEMORY},
      {"JPEG cut short", Path("cut.jpg"), E_FAIL},
      {"JPEG of markers only", Path("marker.jpg"), E_FAIL, "no image"},
      {"JPEG too wide", Path("wide.jpg"), E_OUTOFMEMORY, "40000 by 1 pixels"},
      {"JPEG of too many scans", Path("scans.jpg"), E_FAIL, "more than 500 scans"},
  };
  // The image holds kPixels before the failing loads; every case checks it still does.
  auto image = NewImage();
  ASSERT_EQ(image->SetPixels(3, 2, kPixels), S_OK);
  std::vector<std::string> told;
  // The hook collects each reported reason. It is cleared at the end so later tests never call a
  // lambda that refers to this dead local.
  SetImageLoadNotice([&told](const std::string& reason) { told.push_back(reason); });
  for (const auto& c : cases) {
    told.clear();
    EXPECT_EQ(Load(image.Get(), c.path), c.expected) << c.what << ": " << image->LastFailure();
    EXPECT_FALSE(image->LastFailure().empty()) << c.what;
    // The reason must be reported exactly once, and it must equal LastFailure.
    EXPECT_EQ(told, std::vector<std::string>{image->LastFailure()}) << c.what << ": the reason is told once";
    if (!c.path.empty()) {
      EXPECT_NE(image->LastFailure().find(c.path), std::string::npos) << c.what;
    }
    // says defaults to "", and find("") returns 0, so this check passes for any case without a
    // phrase.
    EXPECT_NE(image->LastFailure().find(c.says), std::string::npos) << c.what << ": " << image->LastFailure();
    EXPECT_EQ(image->Width(), 3) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(image->Pixels().begin(), image->Pixels().end()), kPixels) << c.what;
  }
  // This asks for one more byte than was written. If the load never read, all of held comes back;
  // a failed read counts as nothing.
  std::string left(held.size() + 1, '\0');
  const ssize_t n = ::read(fifo, left.data(), left.size());
  EXPECT_EQ(left.substr(0, n < 0 ? 0 : static_cast<size_t>(n)), held) << "the load read from the FIFO";
  ::close(fifo);
  EXPECT_EQ(image->Load(nullptr), E_INVALIDARG);
  // A zero inside the path would otherwise name the good file before it.
  ASSERT_EQ(image->Save(kZsImageFormatPng, Bstr(Path("good.png")).Get()), S_OK);
  // A BSTR carries its length, so the zero and the "x" after it are part of the path; both Load
  // and Save must refuse it.
  const kola::ComBstr cut(kola::AnsiToWide(Path("good.png")) + u'\0' + u"x");
  EXPECT_EQ(image->Load(cut.Get()), E_INVALIDARG);
  EXPECT_EQ(image->Save(kZsImageFormatPng, cut.Get()), E_INVALIDARG);
  SetImageLoadNotice({});
}

// Every proper prefix must fail with E_FAIL, and every single inverted byte must either fail
// cleanly or give a consistent buffer.
TEST_F(HostImageTest, EveryTruncationFailsAndFlippedBytesDoNoHarm) {
  auto source = NewImage();
  std::vector<uint8_t> pixels(8 * 8 * 4);
  // i * 37 wraps modulo 256, which spreads the values across the whole byte range.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37);
  ASSERT_EQ(source->SetPixels(8, 8, pixels), S_OK);
  ASSERT_EQ(Save(source.Get(), Path("good.png")), S_OK);
  std::vector<uint8_t> samples(8 * 8 * 3);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 37);
  ASSERT_TRUE(WriteJpeg(Path("good.jpg"), {8, 8, 3, samples, true}));

  // A JPEG's size is not guarded by a checksum: a flipped byte there may ask for too much.
  for (const auto& [name, flipsMayOverrun] : {std::pair{"good.png", false}, std::pair{"good.jpg", true}}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = ReadBytes(Path(name));
    // Requiring more than 60 bytes ensures the loops cover the header and reach into the image
    // data.
    ASSERT_GT(bytes.size(), 60u);
    auto image = NewImage();
    ASSERT_EQ(image->SetPixels(3, 2, kPixels), S_OK);
    const std::string damaged = Path("damaged");
    for (size_t size = 0; size < bytes.size(); ++size) {
      WriteBytes(damaged, std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(size)));
      EXPECT_EQ(Load(image.Get(), damaged), E_FAIL) << "cut to " << size << " bytes";
    }
    // None of the truncated loads may have replaced the 3 × 2 pixels.
    EXPECT_EQ(image->Width(), 3);
    for (size_t at = 0; at < bytes.size(); ++at) {
      std::vector<uint8_t> flipped = bytes;
      flipped[at] ^= 0xFF;
      WriteBytes(damaged, flipped);
      const HRESULT hr = Load(image.Get(), damaged);
      if (FAILED(hr)) {
        // Only the JPEG may report out of memory, because an inverted size byte there can ask for
        // a huge image.
        EXPECT_TRUE(hr == E_FAIL || (flipsMayOverrun && hr == E_OUTOFMEMORY)) << "byte " << at << ": " << hr;
      } else {
        // A load that succeeds must leave a buffer that matches its reported size.
        EXPECT_EQ(image->Pixels().size(), size_t(image->Width()) * size_t(image->Height()) * 4) << "byte " << at;
      }
    }
  }
}

// A refused save writes nothing and leaves an existing target as it was.
TEST_F(HostImageTest, RefusedSavesLeaveNoFile) {
  const std::string existing = Path("existing.png");
  WriteBytes(existing, {'o', 'l', 'd'});
  const std::string readOnly = Path("read-only.png");
  WriteBytes(readOnly, {'o', 'l', 'd'});
  // Mode 0440 means the owner cannot write this file.
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read);
  fs::create_directory(Path("folder.png"));
  auto image = NewImage();
  // This image never gets pixels, so saving it is refused as unexpected.
  auto empty = NewImage();
  ASSERT_EQ(image->SetPixels(3, 2, kPixels), S_OK);
  const struct {
    const char* what;
    Image* image;
    LONG format;
    std::string path;
    HRESULT expected;
    const char* says = "";  // a part of the reason
  } cases[] = {
      {"format 2", image.Get(), 2, existing, E_INVALIDARG},
      {"format -1", image.Get(), -1, Path("new.png"), E_INVALIDARG},
      {"empty path", image.Get(), kZsImageFormatPng, "", E_INVALIDARG},
      {"no pixels", empty.Get(), kZsImageFormatPng, existing, E_UNEXPECTED},
      {"missing folder", image.Get(), kZsImageFormatPng, Path("nowhere/new.png"), E_FAIL},
      {"a folder in the way", image.Get(), kZsImageFormatPng, Path("folder.png"), E_FAIL},
      {"a read-only file", image.Get(), kZsImageFormatPng, readOnly, E_FAIL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Save(c.image, c.path, c.format), c.expected) << c.what;
    EXPECT_FALSE(c.image->LastFailure().empty()) << c.what;
  }
  EXPECT_EQ(image->Save(kZsImageFormatPng, nullptr), E_INVALIDARG);
  // This forces the next file replacement to fail at its flush step. The save must then fail and
  // leave both the old contents and no temporary file.
  kola::FailNextReplace(kola::ReplaceStep::kFlush);  // as a full disk would
  EXPECT_EQ(Save(image.Get(), existing), E_FAIL);
  // After all the refused saves, only the three files made by the test remain.
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"existing.png", "folder.png", "read-only.png"}));
  EXPECT_EQ(ReadBytes(existing), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(ReadBytes(readOnly), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_TRUE(fs::is_empty(Path("folder.png")));
}

TEST_F(HostImageTest, RefusesPixelsThatDoNotFit) {
  auto image = NewImage();
  ASSERT_EQ(image->SetPixels(3, 2, kPixels), S_OK);
  const std::vector<uint8_t> one(4, 1);
  // kPixels holds 24 values. 2 × 2 × 4 is 16 (too many values); 4 × 2 × 4 is 32 (too few).
  EXPECT_EQ(image->SetPixels(2, 2, kPixels), E_INVALIDARG) << "too many values";
  EXPECT_EQ(image->SetPixels(4, 2, kPixels), E_INVALIDARG) << "too few values";
  EXPECT_EQ(image->SetPixels(0, 1, {}), E_INVALIDARG);
  EXPECT_EQ(image->SetPixels(1, -1, one), E_INVALIDARG);
  // These sides are refused as out of memory before their size is compared with one's 4 values.
  EXPECT_EQ(image->SetPixels(INT32_MAX, INT32_MAX, one), E_OUTOFMEMORY);
  EXPECT_EQ(image->SetPixels(kMaxImageSide, kMaxImageSide, one), E_OUTOFMEMORY);
  // None of the refused calls may change the 3 × 2 image.
  EXPECT_EQ(image->Width(), 3);
  EXPECT_EQ(image->Height(), 2);
  EXPECT_EQ(std::vector<uint8_t>(image->Pixels().begin(), image->Pixels().end()), kPixels);
}

}  // namespace
