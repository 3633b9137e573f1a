#pragma once
// Thumbnails of the book's large pictures (moodboard, inspirations, covers): the web view is
// given a downscaled copy kept in a per-user cache instead of a 20-megapixel photograph. An
// entry is named by a hash of the source's path, size, modification time and the requested
// size, so it is reused as long as the picture does not change, without reading its content.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmora {

// Pictures of this many bytes or fewer are shown as they are, unless they have too many pixels.
inline constexpr std::uint64_t largest_unthumbnailed_bytes = 300 * 1024;

// The web view holds every picture it draws decoded, four bytes a pixel, whatever the file's
// size: a 48 KB PNG of 20000 × 20000 is 1.6 GB once drawn. A picture with more pixels than
// this (16 MB decoded) never reaches the page as it is, however small its file.
inline constexpr std::uint64_t largest_unthumbnailed_pixels = 2048 * 2048;

// The box of the rendition shown where the page asks for a picture itself rather than for a
// thumbnail (the full-size viewer, portraits, covers): within the pixels above.
inline constexpr std::uint32_t direct_view_box = 2048;

// Beyond this a picture is refused rather than decoded: a small hostile file may declare a
// huge size, and the decode must not take the memory of an application holding unsaved
// text. Well above the frames of today's largest cameras.
inline constexpr std::uint64_t largest_decoded_pixels = 120'000'000;

// 16 lower-case hexadecimal digits of SipHash-1-3 (both keys 0) over the path's components,
// a word of their lengths, the size, the modification time in seconds and `max_size`.
std::string thumbnail_cache_key(std::string_view source_path, std::uint64_t size_bytes, std::uint64_t modified_seconds,
                                std::uint32_t max_size);

// The path to show for `source_path` in a `max_size` × `max_size` box: the source itself when
// it already fits, or has few pixels and a small file, or is not a JPEG, PNG, WebP or BMP
// picture; otherwise a cache entry in `cache_folder`, built when missing. Only the four
// formats' decoders ever run. A picture too large to decode, or with too many pixels to be
// shown and in a format we do not decode (GIF), is refused: "Image trop grande : W × H pixels".
Result<std::string> thumbnail_path(const std::filesystem::path& cache_folder, const std::string& source_path,
                                   std::uint32_t max_size);

}  // namespace velmora
