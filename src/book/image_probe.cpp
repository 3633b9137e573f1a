#include "book/image_probe.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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
  }
  return std::nullopt;
}

}  // namespace velmora
