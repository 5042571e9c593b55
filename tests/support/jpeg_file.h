// JPEG files for the image tests, made with libjpeg's compressor.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// libjpeg's header needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace kola_test {

struct JpegLayout {
  int width = 1, height = 1;
  int components = 3;             // 3: RGB samples; 1: grey
  std::vector<uint8_t> samples;   // rows from the top, `components` samples a pixel
  bool progressive = false;
  // Every coefficient in a scan of its own, refined one bit at a time: a valid progressive
  // file of over 600 scans.
  bool everyBitAScan = false;
};

// libjpeg's default error handler ends the process; a layout of the right size gives it no
// cause to.
inline bool WriteJpeg(const std::string& path, const JpegLayout& layout) {
  if (layout.samples.size() != size_t(layout.width) * size_t(layout.height) * size_t(layout.components)) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = JDIMENSION(layout.width);
  info.image_height = JDIMENSION(layout.height);
  info.input_components = layout.components;
  info.in_color_space = layout.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  if (layout.progressive) jpeg_simple_progression(&info);
  std::vector<jpeg_scan_info> scans;
  if (layout.everyBitAScan && layout.components == 1) {
    scans.push_back({1, {0}, 0, 0, 0, 0});
    for (int k = 1; k < 64; ++k) {
      scans.push_back({1, {0}, k, k, 0, 9});
      for (int bit = 9; bit > 0; --bit) scans.push_back({1, {0}, k, k, bit, bit - 1});
    }
    info.scan_info = scans.data();
    info.num_scans = int(scans.size());
  }
  jpeg_start_compress(&info, TRUE);
  const size_t rowBytes = size_t(layout.width) * size_t(layout.components);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(layout.samples.data() + info.next_scanline * rowBytes);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return std::fclose(file) == 0;
}

}  // namespace kola_test
