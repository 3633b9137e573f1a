#pragma once
// What kind of image a file holds, told from its first bytes, and its size read from the
// header alone. The content decides, not the name: a PNG saved as "photo.jpg" is a PNG, and
// a file that is none of the formats is never handed to a decoder. GIF, AVIF and icons are
// recognised for their size only: the web view draws them, and we never decode them.
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

// avif stands for the HEIF family (AVIF, HEIC), whose pictures are sized the same way.
enum class ImageFormat { jpeg, png, webp, bmp, gif, avif, ico };

// Enough leading bytes to tell the formats apart.
inline constexpr std::size_t image_signature_length = 12;

std::optional<ImageFormat> image_format_of(std::string_view leading_bytes);

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Reads only the header, through `fd` (positioned reads; the offset is left alone). Nothing
// when the header is cut short or unreadable. For a file holding several pictures (an icon's
// entries, an AVIF's items) the size is that of the one with the most pixels.
std::optional<ImageSize> probe_image_size(int fd, ImageFormat format);

// What a picture costs whoever draws it, read from its headers and frame descriptors only.
struct ImageMeasure {
  // The canvas: the logical screen of a GIF grown to take in every frame, which the web view
  // does too (a GIF whose screen says 1 × 1 may hold a 16000 × 16000 frame).
  ImageSize size;
  // Frames of an animation (GIF, animated PNG or WebP); 1 for a still picture.
  std::uint64_t frames = 1;
  // Bytes a decoder must hold however small the copy asked for, since it cannot decode in
  // passes of a few rows: the coefficients of a progressive JPEG, an interlaced PNG, a
  // WebP's content (and a lossless or animated one's canvas), a GIF's canvas. 0 when it
  // streams.
  std::uint64_t held_bytes = 0;
  std::uint64_t pixels() const { return std::uint64_t{size.width} * size.height; }
  std::uint64_t frame_pixels() const { return pixels() * frames; }
};

// Nothing when the header cannot be read. Walks every frame of a GIF to its end (or to where
// its stream breaks off, as a decoder would); other formats are read from their headers.
std::optional<ImageMeasure> measure_image(int fd, ImageFormat format);

// Whether the leading bytes of a file are an SVG document: optional byte-order mark, white
// space and XML prolog, and an <svg element within them.
bool looks_like_svg(std::string_view leading_bytes);

}  // namespace velmora
