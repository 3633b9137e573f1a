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

}  // namespace velmora
