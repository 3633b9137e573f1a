#include "book/bmp_decoder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {
namespace {

void put_le(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// A 40-byte-header bitmap: `height` negative stores the rows top to bottom.
std::string bitmap(std::int32_t width, std::int32_t height, int bits, const std::string& palette, const std::string& rows) {
  std::string bytes(54, '\0');
  bytes[0] = 'B';
  bytes[1] = 'M';
  put_le(bytes, 10, static_cast<std::uint32_t>(54 + palette.size()), 4);
  put_le(bytes, 14, 40, 4);
  put_le(bytes, 18, static_cast<std::uint32_t>(width), 4);
  put_le(bytes, 22, static_cast<std::uint32_t>(height), 4);
  put_le(bytes, 26, 1, 2);
  put_le(bytes, 28, static_cast<std::uint32_t>(bits), 2);
  return bytes + palette + rows;
}

TEST(DecodeBmp, RowOrderPaletteAndPadding) {
  // Two rows of two pixels; each row padded to four bytes. Pixels are stored as B, G, R.
  const std::string red_green("\x00\x00\xff" "\x00\xff\x00" "\x00\x00", 8);
  const std::string blue_white("\xff\x00\x00" "\xff\xff\xff" "\x00\x00", 8);
  // A two-colour palette (B, G, R, unused) and one byte per row: bits 10 then 01.
  const std::string black_white("\x00\x00\x00\x00" "\xff\xff\xff\x00", 8);
  struct Case {
    const char* description;
    std::string file;
    std::vector<std::uint8_t> pixels;  // RGB, top row first
  } cases[] = {
      {"bottom-up 24-bit", bitmap(2, 2, 24, "", blue_white + red_green),
       {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}},
      {"top-down 24-bit", bitmap(2, -2, 24, "", blue_white + red_green),
       {0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0}},
      {"1-bit palette", bitmap(2, 2, 1, black_white, std::string("\x40\0\0\0\x80\0\0\0", 8)),
       {255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    auto decoded = decode_bmp(c.file, 1000);
    ASSERT_TRUE(decoded.ok()) << c.description << ": " << decoded.error();
    EXPECT_EQ(decoded->width, 2u);
    EXPECT_EQ(decoded->height, 2u);
    EXPECT_EQ(decoded->bands, 3);
    EXPECT_EQ(decoded->pixels, c.pixels) << c.description;
  }

  EXPECT_EQ(decode_bmp(bitmap(2, 2, 24, "", red_green), 1000).error(), "BMP illisible : données tronquées");
  EXPECT_EQ(decode_bmp(bitmap(40, 30, 24, "", ""), 1000).error(), "Image trop grande : 40 × 30 pixels");
}

}  // namespace
}  // namespace velmora
