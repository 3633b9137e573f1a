/*
 * Decodes Windows bitmaps into 8-bit RGB or RGBA rows stored top to bottom. read_layout parses the
 * header, the masks and the palette, and checks that every declared row lies inside the file
 * before any pixel buffer is sized. decode then fetches one stored row at a time through a Bytes
 * source, which is either the file in memory or pread on a descriptor, and converts it with
 * decode_row. When shrink exceeds 1, rows are summed into per-block totals and each output row is
 * written once its block's last input row arrives. A fourth band whose alpha is zero everywhere is
 * dropped at the end.
 */
#include "book/bmp_decoder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>

#include "util/system_error.hpp"

namespace velmora {
namespace {

// Compression codes as stored in the header field at offset 30.
constexpr std::uint32_t uncompressed = 0;
constexpr std::uint32_t bit_fields = 3;
constexpr std::uint32_t alpha_bit_fields = 6;

// Little-endian reads; callers have already checked that the bytes lie inside the buffer.
std::uint32_t le16(const unsigned char* p) { return (std::uint32_t{p[1]} << 8) | p[0]; }
std::uint32_t le32(const unsigned char* p) { return (le16(p + 2) << 16) | le16(p); }

// One colour channel described by a bit mask, widened to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  // shift is the position of the lowest set bit and bits the number of set bits: mask 0x7C00 gives
  // shift 10 and bits 5.
  explicit Channel(std::uint32_t m = 0) : mask(m) {
    if (mask == 0) return;
    shift = std::countr_zero(mask);
    bits = std::popcount(mask);
  }
  // With 8 or more bits the top 8 are kept; narrower fields are scaled to 0..255 with rounding, so
  // 5-bit raw 31 gives (7905+15)/31 = 255 and raw 16 gives 4095/31 = 132.
  std::uint8_t read(std::uint32_t value) const {
    if (bits == 0) return 0;
    const std::uint32_t raw = (value & mask) >> shift;
    if (bits >= 8) return static_cast<std::uint8_t>(raw >> (bits - 8));
    return static_cast<std::uint8_t>((raw * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1));
  }
};

Error refused(const char* why) { return make_error(std::string("BMP illisible : ") + why); }

// Where the rows of a bitmap come from: the file in memory, or read through a descriptor.
class Bytes {
 public:
  virtual ~Bytes() = default;
  virtual std::uint64_t size() const = 0;
  // `length` bytes at `offset`, which the caller checked lie within size().
  virtual Result<const unsigned char*> at(std::uint64_t offset, std::size_t length) = 0;
};

class MemoryBytes final : public Bytes {
 public:
  explicit MemoryBytes(std::string_view file) : file_(file) {}
  std::uint64_t size() const override { return file_.size(); }
  // Returns a pointer into the viewed file without copying; length goes unused because the caller
  // checked the range against size().
  Result<const unsigned char*> at(std::uint64_t offset, std::size_t) override {
    return reinterpret_cast<const unsigned char*>(file_.data()) + offset;
  }

 private:
  std::string_view file_;
};

class FileBytes final : public Bytes {
 public:
  FileBytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t size() const override { return size_; }
  // Each call reuses buffer_, so the returned pointer holds only until the next call. Reads loop
  // until length bytes arrive, retry on EINTR, and report truncation if the file ends first.
  Result<const unsigned char*> at(std::uint64_t offset, std::size_t length) override {
    buffer_.resize(length);
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(fd_, buffer_.data() + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return make_error(last_system_error_text());
      if (n == 0) return refused("données tronquées");
      done += static_cast<std::size_t>(n);
    }
    return buffer_.data();
  }

 private:
  int fd_;
  std::uint64_t size_;
  std::vector<unsigned char> buffer_;
};

// What the header says: the picture's size, how its pixels are stored and its palette.
struct Layout {
  std::uint32_t width = 0, height = 0;
  bool bottom_up = true;
  std::uint32_t bits_per_pixel = 0;
  std::uint64_t pixel_offset = 0;
  std::uint64_t stride = 0;
  Channel red, green, blue, alpha;
  std::vector<std::uint8_t> palette;  // RGB triples
};

// The largest header with its masks and a full palette fits in this many bytes.
constexpr std::size_t header_read_length = 14 + 124 + 16 + 256 * 4;

Result<Layout> read_layout(Bytes& bytes, std::uint64_t max_pixels) {
  const std::uint64_t available = bytes.size();
  // Reads at most header_read_length bytes, which covers the largest header, its masks and a full
  // palette; a shorter file is read whole.
  const std::size_t head_length = static_cast<std::size_t>(std::min<std::uint64_t>(available, header_read_length));
  auto head_bytes = bytes.at(0, head_length);
  if (!head_bytes) return std::move(head_bytes).take_error();
  const std::string head(reinterpret_cast<const char*>(*head_bytes), head_length);
  const auto* data = reinterpret_cast<const unsigned char*>(head.data());
  // 26 bytes is the 14-byte file header plus the 12-byte core header, the smallest accepted.
  if (head.size() < 26 || head[0] != 'B' || head[1] != 'M') return refused("en-tête tronqué");
  Layout layout;
  layout.pixel_offset = le32(data + 10);
  const std::uint32_t header_size = le32(data + 14);

  std::int64_t width = 0, height = 0;
  std::uint32_t compression = uncompressed, colours_used = 0;
  // By default the palette follows the info header directly.
  std::uint64_t palette_offset = 14 + std::uint64_t{header_size};
  int palette_entry_size = 4;
  // The 12-byte core header has unsigned 16-bit dimensions and 3-byte palette entries.
  if (header_size == 12) {
    width = le16(data + 18);
    height = le16(data + 20);
    layout.bits_per_pixel = le16(data + 24);
    palette_entry_size = 3;
  } else if (header_size >= 40 && head.size() >= 54) {
    width = static_cast<std::int32_t>(le32(data + 18));
    height = static_cast<std::int32_t>(le32(data + 22));
    layout.bits_per_pixel = le16(data + 28);
    compression = le32(data + 30);
    colours_used = le32(data + 46);
  } else {
    return refused("en-tête inconnu");
  }
  // A positive height means rows are stored bottom row first; a negative one means top row first.
  layout.bottom_up = height > 0;
  height = std::llabs(height);
  if (width <= 0 || height <= 0) return refused("dimensions nulles");
  // Both factors are below 2^32, so the product fits in 64 bits; the picture is refused here,
  // before anything is allocated for it.
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > max_pixels) {
    return make_error("Image trop grande : " + std::to_string(width) + " × " + std::to_string(height) + " pixels");
  }
  layout.width = static_cast<std::uint32_t>(width);
  layout.height = static_cast<std::uint32_t>(height);

  const std::uint32_t bits_per_pixel = layout.bits_per_pixel;
  if (compression == bit_fields || compression == alpha_bit_fields) {
    if (bits_per_pixel != 16 && bits_per_pixel != 32) return refused("champs de bits sans 16 ou 32 bits");
    // Masks sit inside the larger headers, or right after the 40-byte one.
    const std::uint64_t masks_at = 54;
    // The alpha mask is read when the header is large enough to hold it (56 bytes or more) or when
    // the compression says alpha bit fields.
    const int mask_count = header_size >= 56 || compression == alpha_bit_fields ? 4 : 3;
    if (head.size() < masks_at + 4 * mask_count) return refused("masques tronqués");
    layout.red = Channel(le32(data + masks_at));
    layout.green = Channel(le32(data + masks_at + 4));
    layout.blue = Channel(le32(data + masks_at + 8));
    if (mask_count == 4) layout.alpha = Channel(le32(data + masks_at + 12));
    // After a 40-byte header the masks sit between header and palette, which pushes the palette
    // back 12 or 16 bytes.
    if (header_size == 40) palette_offset += 4 * (mask_count);
  } else if (compression != uncompressed) {
    return refused("compression non prise en charge");
  } else if (bits_per_pixel == 16) {
    layout.red = Channel(0x7C00);
    layout.green = Channel(0x03E0);
    layout.blue = Channel(0x001F);
  } else if (bits_per_pixel == 32) {
    layout.red = Channel(0x00FF0000);
    layout.green = Channel(0x0000FF00);
    layout.blue = Channel(0x000000FF);
  } else if (bits_per_pixel != 1 && bits_per_pixel != 4 && bits_per_pixel != 8 && bits_per_pixel != 24) {
    return refused("profondeur de couleur non prise en charge");
  }

  // The palette is sized for all 2^bpp entries, so every index the pixel data can hold maps to an
  // entry. Entries beyond colours_used stay black: at 4 bpp with 6 colours, 48 bytes are kept and
  // entries 6 to 15 are zero. Stored blue-green-red entries are turned into RGB.
  if (bits_per_pixel <= 8) {
    const std::uint32_t full = 1u << bits_per_pixel;
    const std::uint32_t count = colours_used == 0 || colours_used > full ? full : colours_used;
    if (palette_offset + std::uint64_t{count} * palette_entry_size > head.size()) return refused("palette tronquée");
    layout.palette.resize(std::size_t{full} * 3, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
      const unsigned char* entry = data + palette_offset + std::uint64_t{i} * palette_entry_size;
      layout.palette[i * 3] = entry[2];
      layout.palette[i * 3 + 1] = entry[1];
      layout.palette[i * 3 + 2] = entry[0];
    }
  }

  // Rows are padded to a multiple of 4 bytes: width 3 at 24 bpp gives (72+31)/32*4 = 12.
  layout.stride = (std::uint64_t{layout.width} * bits_per_pixel + 31) / 32 * 4;
  // The offset is checked first so that the subtraction cannot wrap below zero.
  if (layout.pixel_offset > available ||
      layout.stride * std::uint64_t{layout.height} > available - layout.pixel_offset) {
    return refused("données tronquées");
  }
  return layout;
}

// Writes the pixels of one stored row as 8-bit RGB or RGBA into `out`.
void decode_row(const Layout& layout, const unsigned char* row, int bands, std::uint8_t* out, bool& any_alpha) {
  const std::uint32_t bits_per_pixel = layout.bits_per_pixel;
  for (std::uint32_t x = 0; x < layout.width; ++x, out += bands) {
    if (bits_per_pixel <= 8) {
      const std::uint32_t bit = x * bits_per_pixel;
      const std::uint32_t index = (row[bit / 8] >> (8 - bits_per_pixel - bit % 8)) & ((1u << bits_per_pixel) - 1);
      out[0] = layout.palette[index * 3];
      out[1] = layout.palette[index * 3 + 1];
      out[2] = layout.palette[index * 3 + 2];
    } else if (bits_per_pixel == 24) {
      // 24-bit pixels are stored blue, green, red.
      out[0] = row[x * 3 + 2];
      out[1] = row[x * 3 + 1];
      out[2] = row[x * 3];
    } else {
      const std::uint32_t value = bits_per_pixel == 16 ? le16(row + x * 2) : le32(row + x * 4);
      out[0] = layout.red.read(value);
      out[1] = layout.green.read(value);
      out[2] = layout.blue.read(value);
      if (bands == 4) {
        out[3] = layout.alpha.read(value);
        any_alpha |= out[3] != 0;
      }
    }
  }
}

// A shrink of 0 is treated as 1. Output sizes round up, so width 10 with shrink 4 gives 3 columns.
Result<DecodedBitmap> decode(Bytes& bytes, std::uint32_t shrink, std::uint64_t max_pixels) {
  auto read = read_layout(bytes, max_pixels);
  if (!read) return std::move(read).take_error();
  const Layout& layout = *read;
  shrink = std::max<std::uint32_t>(shrink, 1);

  DecodedBitmap bitmap;
  bitmap.width = (layout.width + shrink - 1) / shrink;
  bitmap.height = (layout.height + shrink - 1) / shrink;
  // A fourth band appears only when an alpha mask was read.
  bitmap.bands = layout.alpha.mask != 0 ? 4 : 3;
  const int bands = bitmap.bands;
  const std::size_t out_stride = std::size_t(bitmap.width) * bands;
  bitmap.pixels.resize(out_stride * bitmap.height);

  std::vector<std::uint8_t> row_pixels(std::size_t(layout.width) * bands);
  // Holds one running total per band of a single output row and is reset as each block row is
  // written out.
  std::vector<std::uint32_t> sums(shrink == 1 ? 0 : out_stride);
  bool any_alpha = false;
  for (std::uint32_t y = 0; y < layout.height; ++y) {
    // Read in picture order (a bottom-up bitmap stores its last row first), one row at a
    // time, so each output row is finished in turn.
    const std::uint32_t stored_row = layout.bottom_up ? layout.height - 1 - y : y;
    // Each row is fetched at its own offset, so a FileBytes source holds a single stored row at a
    // time.
    auto row = bytes.at(layout.pixel_offset + layout.stride * stored_row, static_cast<std::size_t>(layout.stride));
    if (!row) return std::move(row).take_error();
    if (shrink == 1) {
      decode_row(layout, *row, bands, bitmap.pixels.data() + out_stride * y, any_alpha);
      continue;
    }
    decode_row(layout, *row, bands, row_pixels.data(), any_alpha);
    for (std::uint32_t x = 0; x < layout.width; ++x) {
      std::uint32_t* sum = sums.data() + std::size_t(x / shrink) * bands;
      for (int band = 0; band < bands; ++band) sum[band] += row_pixels[std::size_t(x) * bands + band];
    }
    // A block ends every shrink rows or at the picture's last row.
    const bool last_of_block = (y + 1) % shrink == 0 || y + 1 == layout.height;
    if (!last_of_block) continue;
    // The last block may be partial: height 10 with shrink 4 gives rows = 9%4+1 = 2 at y = 9.
    const std::uint32_t rows = y % shrink + 1;
    std::uint8_t* out = bitmap.pixels.data() + out_stride * (y / shrink);
    for (std::uint32_t ox = 0; ox < bitmap.width; ++ox) {
      // The last column block takes the leftover width: width 10, shrink 4 and ox 2 give min(4, 2)
      // = 2, so that mean divides by rows × 2 and adds count/2 to round.
      const std::uint32_t columns = std::min(shrink, layout.width - ox * shrink);
      const std::uint32_t count = rows * columns;
      for (int band = 0; band < bands; ++band) {
        std::uint32_t& sum = sums[std::size_t(ox) * bands + band];
        out[std::size_t(ox) * bands + band] = static_cast<std::uint8_t>((sum + count / 2) / count);
        sum = 0;
      }
    }
  }
  // Compaction runs forward in place, since the write at i*3+band never lands past the read at
  // i*4+band of the same pixel, nor on a later pixel's data.
  if (bands == 4 && !any_alpha) {
    // Writers that declare an alpha mask but leave it all zero mean an opaque picture.
    for (std::size_t i = 0, n = std::size_t(bitmap.width) * bitmap.height; i < n; ++i) {
      for (int band = 0; band < 3; ++band) bitmap.pixels[i * 3 + band] = bitmap.pixels[i * 4 + band];
    }
    bitmap.bands = 3;
    bitmap.pixels.resize(std::size_t(bitmap.width) * bitmap.height * 3);
  }
  return bitmap;
}

}  // namespace

// The whole file is already in memory, and the picture is decoded at full size.
Result<DecodedBitmap> decode_bmp(std::string_view file, std::uint64_t max_pixels) {
  MemoryBytes bytes(file);
  return decode(bytes, 1, max_pixels);
}

Result<DecodedBitmap> decode_bmp_shrunk(int fd, std::uint32_t shrink, std::uint64_t max_pixels) {
  struct stat info {};
  // The size reported by fstat bounds every header and row check that follows.
  if (::fstat(fd, &info) != 0) return make_error(last_system_error_text());
  FileBytes bytes(fd, static_cast<std::uint64_t>(info.st_size));
  return decode(bytes, shrink, max_pixels);
}

}  // namespace velmora
