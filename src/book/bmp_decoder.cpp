#include "book/bmp_decoder.hpp"

#include <bit>
#include <cstdlib>

namespace velmora {
namespace {

constexpr std::uint32_t uncompressed = 0;
constexpr std::uint32_t bit_fields = 3;
constexpr std::uint32_t alpha_bit_fields = 6;

std::uint32_t le16(const unsigned char* p) { return (std::uint32_t{p[1]} << 8) | p[0]; }
std::uint32_t le32(const unsigned char* p) { return (le16(p + 2) << 16) | le16(p); }

// One colour channel described by a bit mask, widened to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit Channel(std::uint32_t m = 0) : mask(m) {
    if (mask == 0) return;
    shift = std::countr_zero(mask);
    bits = std::popcount(mask);
  }
  std::uint8_t read(std::uint32_t value) const {
    if (bits == 0) return 0;
    const std::uint32_t raw = (value & mask) >> shift;
    if (bits >= 8) return static_cast<std::uint8_t>(raw >> (bits - 8));
    return static_cast<std::uint8_t>((raw * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1));
  }
};

Error refused(const char* why) { return make_error(std::string("BMP illisible : ") + why); }

}  // namespace

Result<DecodedBitmap> decode_bmp(std::string_view file, std::uint64_t max_pixels) {
  const auto* data = reinterpret_cast<const unsigned char*>(file.data());
  if (file.size() < 26 || file[0] != 'B' || file[1] != 'M') return refused("en-tête tronqué");
  const std::uint64_t pixel_offset = le32(data + 10);
  const std::uint32_t header_size = le32(data + 14);

  std::int64_t width = 0, height = 0;
  std::uint32_t bits_per_pixel = 0, compression = uncompressed, colours_used = 0;
  std::uint64_t palette_offset = 14 + std::uint64_t{header_size};
  int palette_entry_size = 4;
  if (header_size == 12) {
    width = le16(data + 18);
    height = le16(data + 20);
    bits_per_pixel = le16(data + 24);
    palette_entry_size = 3;
  } else if (header_size >= 40 && file.size() >= 54) {
    width = static_cast<std::int32_t>(le32(data + 18));
    height = static_cast<std::int32_t>(le32(data + 22));
    bits_per_pixel = le16(data + 28);
    compression = le32(data + 30);
    colours_used = le32(data + 46);
  } else {
    return refused("en-tête inconnu");
  }
  const bool bottom_up = height > 0;
  height = std::llabs(height);
  if (width <= 0 || height <= 0) return refused("dimensions nulles");
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > max_pixels) {
    return make_error("Image trop grande : " + std::to_string(width) + " × " + std::to_string(height) + " pixels");
  }

  Channel red, green, blue, alpha;
  if (compression == bit_fields || compression == alpha_bit_fields) {
    if (bits_per_pixel != 16 && bits_per_pixel != 32) return refused("champs de bits sans 16 ou 32 bits");
    // Masks sit inside the larger headers, or right after the 40-byte one.
    const std::uint64_t masks_at = 54;
    const int mask_count = header_size >= 56 || compression == alpha_bit_fields ? 4 : 3;
    if (file.size() < masks_at + 4 * mask_count) return refused("masques tronqués");
    red = Channel(le32(data + masks_at));
    green = Channel(le32(data + masks_at + 4));
    blue = Channel(le32(data + masks_at + 8));
    if (mask_count == 4) alpha = Channel(le32(data + masks_at + 12));
    if (header_size == 40) palette_offset += 4 * (mask_count);
  } else if (compression != uncompressed) {
    return refused("compression non prise en charge");
  } else if (bits_per_pixel == 16) {
    red = Channel(0x7C00);
    green = Channel(0x03E0);
    blue = Channel(0x001F);
  } else if (bits_per_pixel == 32) {
    red = Channel(0x00FF0000);
    green = Channel(0x0000FF00);
    blue = Channel(0x000000FF);
  } else if (bits_per_pixel != 1 && bits_per_pixel != 4 && bits_per_pixel != 8 && bits_per_pixel != 24) {
    return refused("profondeur de couleur non prise en charge");
  }

  std::vector<std::uint8_t> palette;  // RGB triples
  if (bits_per_pixel <= 8) {
    const std::uint32_t full = 1u << bits_per_pixel;
    const std::uint32_t count = colours_used == 0 || colours_used > full ? full : colours_used;
    if (palette_offset + std::uint64_t{count} * palette_entry_size > file.size()) return refused("palette tronquée");
    palette.resize(std::size_t{full} * 3, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
      const unsigned char* entry = data + palette_offset + std::uint64_t{i} * palette_entry_size;
      palette[i * 3] = entry[2];
      palette[i * 3 + 1] = entry[1];
      palette[i * 3 + 2] = entry[0];
    }
  }

  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits_per_pixel + 31) / 32 * 4;
  if (pixel_offset > file.size() || stride * static_cast<std::uint64_t>(height) > file.size() - pixel_offset) {
    return refused("données tronquées");
  }

  DecodedBitmap bitmap;
  bitmap.width = static_cast<std::uint32_t>(width);
  bitmap.height = static_cast<std::uint32_t>(height);
  bitmap.bands = alpha.mask != 0 ? 4 : 3;
  const std::size_t out_stride = std::size_t(bitmap.width) * bitmap.bands;
  bitmap.pixels.resize(out_stride * bitmap.height);

  bool any_alpha = false;
  for (std::uint32_t y = 0; y < bitmap.height; ++y) {
    const std::uint32_t source_row = bottom_up ? bitmap.height - 1 - y : y;
    const unsigned char* row = data + pixel_offset + stride * source_row;
    std::uint8_t* out = bitmap.pixels.data() + out_stride * y;
    for (std::uint32_t x = 0; x < bitmap.width; ++x, out += bitmap.bands) {
      if (bits_per_pixel <= 8) {
        const std::uint32_t bit = x * bits_per_pixel;
        const std::uint32_t index = (row[bit / 8] >> (8 - bits_per_pixel - bit % 8)) & ((1u << bits_per_pixel) - 1);
        out[0] = palette[index * 3];
        out[1] = palette[index * 3 + 1];
        out[2] = palette[index * 3 + 2];
      } else if (bits_per_pixel == 24) {
        out[0] = row[x * 3 + 2];
        out[1] = row[x * 3 + 1];
        out[2] = row[x * 3];
      } else {
        const std::uint32_t value = bits_per_pixel == 16 ? le16(row + x * 2) : le32(row + x * 4);
        out[0] = red.read(value);
        out[1] = green.read(value);
        out[2] = blue.read(value);
        if (bitmap.bands == 4) {
          out[3] = alpha.read(value);
          any_alpha |= out[3] != 0;
        }
      }
    }
  }
  if (bitmap.bands == 4 && !any_alpha) {
    // Writers that declare an alpha mask but leave it all zero mean an opaque picture.
    for (std::size_t i = 0, n = std::size_t(bitmap.width) * bitmap.height; i < n; ++i) {
      for (int band = 0; band < 3; ++band) bitmap.pixels[i * 3 + band] = bitmap.pixels[i * 4 + band];
    }
    bitmap.bands = 3;
    bitmap.pixels.resize(std::size_t(bitmap.width) * bitmap.height * 3);
  }
  return bitmap;
}

}  // namespace velmora
