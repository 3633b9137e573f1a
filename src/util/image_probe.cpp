#include "util/image_probe.hpp"

#include <unistd.h>

#include <algorithm>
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

// ---- measures beyond the size ---------------------------------------------------------

// Reads a file forward through a buffer: a GIF's frames are walked sub-block by sub-block.
class ForwardReader {
 public:
  ForwardReader(int fd, std::uint64_t offset) : fd_(fd), offset_(offset) {}
  // The next byte, or -1 at the end of the file or on a read error.
  int next() {
    if (at_ == filled_) {
      const ssize_t n = ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(offset_));
      if (n < 0 && errno == EINTR) return next();
      if (n <= 0) return -1;
      offset_ += static_cast<std::uint64_t>(n);
      filled_ = static_cast<std::size_t>(n);
      at_ = 0;
    }
    return buffer_[at_++];
  }
  bool read(unsigned char* out, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
      const int c = next();
      if (c < 0) return false;
      out[i] = static_cast<unsigned char>(c);
    }
    return true;
  }
  bool skip(std::uint64_t length) {
    const std::uint64_t buffered = filled_ - at_;
    if (length <= buffered) {
      at_ += static_cast<std::size_t>(length);
      return true;
    }
    offset_ += length - buffered;
    at_ = filled_ = 0;
    return true;
  }
  // Skips data sub-blocks up to their terminator; false when the file ends first.
  bool skip_sub_blocks() {
    for (;;) {
      const int length = next();
      if (length < 0) return false;
      if (length == 0) return true;
      skip(static_cast<std::uint64_t>(length));
    }
  }

 private:
  int fd_;
  std::uint64_t offset_;
  std::array<unsigned char, 1 << 16> buffer_{};
  std::size_t filled_ = 0;
  std::size_t at_ = 0;
};

// Far more frames than any real animation; past it the walk stops counting.
constexpr std::uint64_t most_counted_frames = 1'000'000;

std::optional<ImageMeasure> gif_measure(int fd) {
  unsigned char header[13];
  if (!read_at(fd, 0, header, sizeof header)) return std::nullopt;
  std::uint32_t width = le16(header + 6), height = le16(header + 8);
  ForwardReader reader(fd, sizeof header);
  if (header[10] & 0x80) reader.skip(3u << ((header[10] & 7) + 1));
  std::uint64_t frames = 0;
  // Up to the trailer, or to where the stream breaks off: what a decoder draws.
  while (frames < most_counted_frames) {
    const int block = reader.next();
    if (block == 0x21) {
      if (reader.next() < 0 || !reader.skip_sub_blocks()) break;
    } else if (block == 0x2C) {
      unsigned char descriptor[9];
      if (!reader.read(descriptor, sizeof descriptor)) break;
      width = std::max(width, le16(descriptor) + le16(descriptor + 4));
      height = std::max(height, le16(descriptor + 2) + le16(descriptor + 6));
      ++frames;
      if (descriptor[8] & 0x80) reader.skip(3u << ((descriptor[8] & 7) + 1));
      if (reader.next() < 0 || !reader.skip_sub_blocks()) break;
    } else {
      break;  // the trailer, the end of the file, or a broken stream
    }
  }
  auto size = nonzero(width, height);
  if (!size) return std::nullopt;
  ImageMeasure measure{*size, std::max<std::uint64_t>(frames, 1), 0};
  // The decoder draws every frame on a canvas of four bytes a pixel, and keeps the last one.
  measure.held_bytes = measure.pixels() * 8;
  return measure;
}

// The chunks before the pixels: an animated PNG says there how many frames it has.
std::optional<ImageMeasure> png_measure(int fd) {
  unsigned char header[33];
  if (!read_at(fd, 0, header, sizeof header) || std::memcmp(header + 12, "IHDR", 4) != 0) return std::nullopt;
  auto size = nonzero(be32(header + 16), be32(header + 20));
  if (!size) return std::nullopt;
  ImageMeasure measure{*size, 1, 0};
  const bool interlaced = header[28] != 0;
  const std::uint64_t bytes_per_pixel = header[24] == 16 ? 8 : 4;
  // Interlaced rows arrive in seven passes over the whole picture: it is decoded whole.
  if (interlaced) measure.held_bytes = measure.pixels() * bytes_per_pixel;
  std::uint64_t offset = 8 + 8 + be32(header + 8) + 4;
  for (int chunks = 0; chunks < 256; ++chunks) {
    unsigned char chunk[12];
    if (!read_at(fd, offset, chunk, sizeof chunk)) break;
    if (std::memcmp(chunk + 4, "IDAT", 4) == 0) break;
    if (std::memcmp(chunk + 4, "acTL", 4) == 0) {
      measure.frames = std::clamp<std::uint64_t>(be32(chunk + 8), 1, most_counted_frames);
      break;
    }
    offset += 12 + std::uint64_t{be32(chunk)};
  }
  return measure;
}

// A WebP's content is read whole before anything is decoded; a lossy picture then decodes a
// few rows at a time at the size asked, while a lossless one, its alpha plane and an
// animation's canvas are held whole.
std::optional<ImageMeasure> webp_measure(int fd) {
  auto size = webp_size(fd);
  if (!size) return std::nullopt;
  ImageMeasure measure{*size, 1, 0};
  unsigned char header[21];
  if (!read_at(fd, 0, header, sizeof header)) return std::nullopt;
  // The decoder reads the whole of the file's content into memory before it decodes a row.
  const std::uint64_t content = std::uint64_t{le32(header + 4)} + 8;
  if (std::memcmp(header + 12, "VP8L", 4) == 0) measure.held_bytes = measure.pixels() * 4;
  if (std::memcmp(header + 12, "VP8X", 4) != 0) {
    measure.held_bytes += content;
    return measure;
  }
  const bool animated = header[20] & 0x02;
  std::uint64_t frames = 0;
  std::uint64_t offset = 12 + 8 + 10;
  for (std::uint64_t chunks = 0; chunks < most_counted_frames; ++chunks) {
    unsigned char chunk[8];
    if (!read_at(fd, offset, chunk, sizeof chunk)) break;
    if (std::memcmp(chunk, "ANMF", 4) == 0) ++frames;
    if (std::memcmp(chunk, "VP8L", 4) == 0) measure.held_bytes = measure.pixels() * 4;
    if (std::memcmp(chunk, "ALPH", 4) == 0) measure.held_bytes += measure.pixels();
    const std::uint64_t length = le32(chunk + 4);
    offset += 8 + length + (length & 1);
  }
  if (animated) {
    measure.frames = std::max<std::uint64_t>(frames, 1);
    measure.held_bytes = measure.pixels() * 8;
  }
  measure.held_bytes += content;
  return measure;
}

// A progressive JPEG keeps every coefficient of the picture until its last scan: two bytes
// per coefficient, 64 per block of each component at its sampling.
std::optional<ImageMeasure> jpeg_measure(int fd) {
  std::uint64_t offset = 2;
  for (int segments = 0; segments < 1024; ++segments) {
    unsigned char marker[2];
    if (!read_at(fd, offset, marker, 2) || marker[0] != 0xFF) return std::nullopt;
    if (marker[1] == 0xFF) {
      offset += 1;
      continue;
    }
    offset += 2;
    const unsigned char m = marker[1];
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) continue;
    if (m == 0xD9 || m == 0xDA) return std::nullopt;
    unsigned char length_bytes[2];
    if (!read_at(fd, offset, length_bytes, 2)) return std::nullopt;
    const std::uint32_t length = be16(length_bytes);
    if (length < 2) return std::nullopt;
    const bool start_of_frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (!start_of_frame) {
      offset += length;
      continue;
    }
    unsigned char frame[8 + 3 * 255];
    if (length < 8 || !read_at(fd, offset, frame, std::min<std::size_t>(length, sizeof frame))) return std::nullopt;
    auto size = nonzero(be16(frame + 5), be16(frame + 3));
    if (!size) return std::nullopt;
    ImageMeasure measure{*size, 1, 0};
    const bool progressive = m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE;
    const std::uint32_t components = frame[7];
    if (progressive && components > 0 && length >= 8 + 3 * components) {
      std::uint32_t most_h = 1, most_v = 1;
      for (std::uint32_t c = 0; c < components; ++c) {
        most_h = std::max<std::uint32_t>(most_h, frame[9 + 3 * c] >> 4);
        most_v = std::max<std::uint32_t>(most_v, frame[9 + 3 * c] & 15);
      }
      for (std::uint32_t c = 0; c < components; ++c) {
        const std::uint64_t h = std::max(1, frame[9 + 3 * c] >> 4), v = std::max(1, frame[9 + 3 * c] & 15);
        const std::uint64_t columns = (size->width * h + most_h - 1) / most_h, rows = (size->height * v + most_v - 1) / most_v;
        measure.held_bytes += ((columns + 7) / 8) * ((rows + 7) / 8) * 128;
      }
    }
    return measure;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImageMeasure> measure_image(int fd, ImageFormat format) {
  switch (format) {
    case ImageFormat::gif:
      return gif_measure(fd);
    case ImageFormat::png:
      return png_measure(fd);
    case ImageFormat::webp:
      return webp_measure(fd);
    case ImageFormat::jpeg:
      return jpeg_measure(fd);
    case ImageFormat::bmp:
    case ImageFormat::avif:
    case ImageFormat::ico:
      break;
  }
  auto size = probe_image_size(fd, format);
  if (!size) return std::nullopt;
  return ImageMeasure{*size, 1, 0};
}

bool looks_like_svg(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  const auto start = bytes.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || bytes[start] != '<') return false;
  return bytes.find("<svg", start) != std::string_view::npos;
}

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
