#include "book/image_probe.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace velmora {
namespace {

bool read_at(int fd, std::uint64_t offset, unsigned char* out, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::uint32_t be16(const unsigned char* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t be32(const unsigned char* p) { return (be16(p) << 16) | be16(p + 2); }
std::uint32_t le16(const unsigned char* p) { return (std::uint32_t{p[1]} << 8) | p[0]; }
std::uint32_t le24(const unsigned char* p) { return (std::uint32_t{p[2]} << 16) | le16(p); }
std::uint32_t le32(const unsigned char* p) { return (le16(p + 2) << 16) | le16(p); }

std::optional<ImageSize> nonzero(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  return ImageSize{width, height};
}

std::optional<ImageSize> png_size(int fd) {
  unsigned char header[24];
  if (!read_at(fd, 0, header, sizeof header) || std::memcmp(header + 12, "IHDR", 4) != 0) return std::nullopt;
  return nonzero(be32(header + 16), be32(header + 20));
}

std::optional<ImageSize> webp_size(int fd) {
  unsigned char header[30];
  if (!read_at(fd, 0, header, sizeof header)) return std::nullopt;
  const unsigned char* chunk = header + 12;
  if (std::memcmp(chunk, "VP8 ", 4) == 0) {
    if (header[23] != 0x9d || header[24] != 0x01 || header[25] != 0x2a) return std::nullopt;
    return nonzero(le16(header + 26) & 0x3fff, le16(header + 28) & 0x3fff);
  }
  if (std::memcmp(chunk, "VP8L", 4) == 0) {
    if (header[20] != 0x2f) return std::nullopt;
    const std::uint32_t bits = le32(header + 21);
    return nonzero((bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
  }
  if (std::memcmp(chunk, "VP8X", 4) == 0) return nonzero(le24(header + 24) + 1, le24(header + 27) + 1);
  return std::nullopt;
}

std::optional<ImageSize> bmp_size(int fd) {
  unsigned char header[26];
  if (!read_at(fd, 0, header, sizeof header)) return std::nullopt;
  if (le32(header + 14) == 12) return nonzero(le16(header + 18), le16(header + 20));
  const auto width = static_cast<std::int32_t>(le32(header + 18));
  const auto height = static_cast<std::int32_t>(le32(header + 22));
  if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
  return nonzero(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(std::abs(height)));
}

// The logical screen: the web view draws every frame on a canvas of that size.
std::optional<ImageSize> gif_size(int fd) {
  unsigned char header[10];
  if (!read_at(fd, 0, header, sizeof header)) return std::nullopt;
  return nonzero(le16(header + 6), le16(header + 8));
}

ImageSize larger(ImageSize a, ImageSize b) {
  return std::uint64_t{a.width} * a.height >= std::uint64_t{b.width} * b.height ? a : b;
}

// Every entry of the directory, read where it lies: an entry stored as PNG has the size of
// its own header, whatever the directory says (it can say at most 256).
std::optional<ImageSize> ico_size(int fd) {
  unsigned char header[6];
  if (!read_at(fd, 0, header, sizeof header)) return std::nullopt;
  const std::uint32_t count = le16(header + 4);
  if (count == 0 || count > 256) return std::nullopt;
  std::optional<ImageSize> largest;
  for (std::uint32_t i = 0; i < count; ++i) {
    unsigned char entry[16];
    if (!read_at(fd, 6 + 16 * std::uint64_t{i}, entry, sizeof entry)) return std::nullopt;
    unsigned char data[24];
    if (!read_at(fd, le32(entry + 12), data, sizeof data)) return std::nullopt;
    std::optional<ImageSize> size;
    if (std::memcmp(data, "\x89PNG\r\n\x1A\n", 8) == 0) {
      size = nonzero(be32(data + 16), be32(data + 20));
    } else {
      const auto width = static_cast<std::int32_t>(le32(data + 4));
      const auto height = static_cast<std::int32_t>(le32(data + 8));  // the mask's rows included
      if (width > 0 && height != 0 && height != INT32_MIN) {
        size = nonzero(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(std::abs(height)) / 2);
      }
    }
    if (!size) return std::nullopt;
    largest = largest ? larger(*largest, *size) : *size;
  }
  return largest;
}

// An AVIF file is a tree of boxes; every picture it holds (the primary one, a grid's canvas,
// its tiles, an alpha plane) states its size in an "ispe" property inside meta/iprp/ipco.
constexpr std::uint64_t largest_read_meta = 1 << 20;

struct Box {
  std::uint64_t payload;  // offset of the content, past the header
  std::uint64_t end;
  char type[4];
};

// The box at `offset` in a buffer or file of `limit` bytes.
std::optional<Box> box_at(const unsigned char* header, std::uint64_t offset, std::uint64_t available,
                          std::uint64_t limit) {
  if (available < 8) return std::nullopt;
  std::uint64_t size = be32(header);
  std::uint64_t header_size = 8;
  if (size == 1) {
    if (available < 16) return std::nullopt;
    size = (std::uint64_t{be32(header + 8)} << 32) | be32(header + 12);
    header_size = 16;
  } else if (size == 0) {
    size = limit - offset;
  }
  if (size < header_size || offset + size > limit) return std::nullopt;
  Box box{offset + header_size, offset + size, {}};
  std::memcpy(box.type, header + 4, 4);
  return box;
}

std::optional<ImageSize> avif_size(int fd) {
  const off_t file_end = ::lseek(fd, 0, SEEK_END);
  if (file_end <= 0) return std::nullopt;
  const auto limit = static_cast<std::uint64_t>(file_end);
  // The top level, read box header by box header: the meta box may come after the pixels.
  std::optional<Box> meta;
  for (std::uint64_t offset = 0; offset < limit && !meta;) {
    unsigned char header[16] = {};
    const std::uint64_t available = std::min<std::uint64_t>(sizeof header, limit - offset);
    if (!read_at(fd, offset, header, available)) return std::nullopt;
    auto box = box_at(header, offset, available, limit);
    if (!box) return std::nullopt;
    if (std::memcmp(box->type, "meta", 4) == 0) meta = box;
    offset = box->end;
  }
  if (!meta || meta->end - meta->payload > largest_read_meta || meta->end - meta->payload < 4) return std::nullopt;
  std::string content(meta->end - meta->payload, '\0');
  if (!read_at(fd, meta->payload, reinterpret_cast<unsigned char*>(content.data()), content.size())) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());

  std::optional<ImageSize> largest;
  // Walks the children of [begin, end) in the meta box's content, into iprp and ipco.
  const auto walk = [&](auto&& self, std::uint64_t begin, std::uint64_t end, int depth) -> bool {
    for (std::uint64_t offset = begin; offset < end;) {
      auto box = box_at(bytes + offset, offset, end - offset, end);
      if (!box) return false;
      if (depth < 2 && (std::memcmp(box->type, depth == 0 ? "iprp" : "ipco", 4) == 0)) {
        if (!self(self, box->payload, box->end, depth + 1)) return false;
      } else if (depth == 2 && std::memcmp(box->type, "ispe", 4) == 0) {
        if (box->end - box->payload < 12) return false;
        auto size = nonzero(be32(bytes + box->payload + 4), be32(bytes + box->payload + 8));
        if (!size) return false;
        largest = largest ? larger(*largest, *size) : *size;
      }
      offset = box->end;
    }
    return true;
  };
  // The meta box is a full box: version and flags before its children.
  if (!walk(walk, 4, content.size(), 0)) return std::nullopt;
  return largest;
}

// Walks the markers to the first start-of-frame, reading each segment's length only, so
// large metadata segments before it cost nothing.
std::optional<ImageSize> jpeg_size(int fd) {
  std::uint64_t offset = 2;
  for (int segments = 0; segments < 1024; ++segments) {
    unsigned char marker[2];
    if (!read_at(fd, offset, marker, 2) || marker[0] != 0xFF) return std::nullopt;
    if (marker[1] == 0xFF) {  // fill byte
      offset += 1;
      continue;
    }
    offset += 2;
    const unsigned char m = marker[1];
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) continue;  // markers without a segment
    if (m == 0xD9 || m == 0xDA) return std::nullopt;      // end of image or scan before any frame
    unsigned char segment[7];
    if (!read_at(fd, offset, segment, 2)) return std::nullopt;
    const std::uint32_t length = be16(segment);
    if (length < 2) return std::nullopt;
    const bool start_of_frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (start_of_frame) {
      if (!read_at(fd, offset, segment, sizeof segment)) return std::nullopt;
      return nonzero(be16(segment + 5), be16(segment + 3));
    }
    offset += length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImageFormat> image_format_of(std::string_view bytes) {
  const auto starts_with = [&](std::string_view prefix, std::size_t at = 0) {
    return bytes.size() >= at + prefix.size() && bytes.compare(at, prefix.size(), prefix) == 0;
  };
  if (starts_with("\xFF\xD8\xFF")) return ImageFormat::jpeg;
  if (starts_with("\x89PNG\r\n\x1A\n")) return ImageFormat::png;
  if (starts_with("RIFF") && starts_with("WEBP", 8)) return ImageFormat::webp;
  if (starts_with("BM") && bytes.size() >= image_signature_length) return ImageFormat::bmp;
  if (starts_with("GIF87a") || starts_with("GIF89a")) return ImageFormat::gif;
  if (starts_with("ftyp", 4)) {
    // AVIF and its HEIF relatives, by the major brand.
    for (const std::string_view brand : {"avif", "avis", "mif1", "msf1", "heic", "heix"}) {
      if (starts_with(brand, 8)) return ImageFormat::avif;
    }
  }
  if (starts_with(std::string_view("\0\0\1\0", 4)) || starts_with(std::string_view("\0\0\2\0", 4))) {
    return ImageFormat::ico;
  }
  return std::nullopt;
}

std::optional<ImageSize> probe_image_size(int fd, ImageFormat format) {
  switch (format) {
    case ImageFormat::jpeg:
      return jpeg_size(fd);
    case ImageFormat::png:
      return png_size(fd);
    case ImageFormat::webp:
      return webp_size(fd);
    case ImageFormat::bmp:
      return bmp_size(fd);
    case ImageFormat::gif:
      return gif_size(fd);
    case ImageFormat::avif:
      return avif_size(fd);
    case ImageFormat::ico:
      return ico_size(fd);
  }
  return std::nullopt;
}

}  // namespace velmora
