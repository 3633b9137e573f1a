#pragma once
// Windows bitmaps decoded in-process. The image library reads BMP only through its catch-all
// loader, which also accepts formats that can run code; this small decoder keeps BMP support
// without it. Uncompressed and bit-field bitmaps are read; run-length ones are refused.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace velmora {

struct DecodedBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bands = 3;  // RGB, or RGBA when the file carries an alpha mask
  std::vector<std::uint8_t> pixels;  // rows top to bottom, 8 bits per band
};

// Checks the header and that the file holds every row it declares before allocating
// anything, so a short file cannot claim a huge picture; refuses more than `max_pixels`.
Result<DecodedBitmap> decode_bmp(std::string_view file, std::uint64_t max_pixels);

// The same picture read through `fd` a band of rows at a time and shrunk while it is read:
// each `shrink` × `shrink` block of pixels becomes their mean (the last row and column of
// blocks take what is left). Only the shrunk picture is ever held, so a bitmap of 10000 ×
// 10000 costs its thumbnail's memory, not 300 MB.
Result<DecodedBitmap> decode_bmp_shrunk(int fd, std::uint32_t shrink, std::uint64_t max_pixels);

}  // namespace velmora
