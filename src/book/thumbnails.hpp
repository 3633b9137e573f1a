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

// The page is handed a picture's own file only when its pixels can justify its size: an
// uncompressed frame of 16-bit RGBA is 8 bytes a pixel, and the allowance holds any
// metadata. A 1 × 1 PNG followed by a gigabyte goes through a bounded copy instead; the web
// view would hold the whole file in memory before it reads a pixel.
inline constexpr std::uint64_t bytes_per_justified_pixel = 8;
inline constexpr std::uint64_t metadata_allowance_bytes = 1 << 20;

// An animation reaches the page as it is only with at most this many pixels over all its
// frames (the web view may hold every frame decoded); beyond, its first frame is copied.
inline constexpr std::uint64_t largest_shown_frame_pixels = 8 * largest_unthumbnailed_pixels;

// What one decode may hold whatever the size asked for: the coefficients of a progressive
// JPEG, an interlaced PNG, a lossless WebP, a GIF's canvas. A picture that needs more is
// refused as too large; one that streams (baseline JPEG, plain PNG, lossy WebP, bitmaps)
// holds only its shrunk copy.
inline constexpr std::uint64_t largest_held_decode_bytes = 192ull << 20;

// Pictures decoded at once, whoever asks (the page's thumbnails, the shell's renditions):
// with the bound above, what all decodes hold together stays bounded too. One: the
// process's peak is then that of its largest decode, and a decode takes a second or two
// even for a picture of 10950 × 10950. Drawings are drawn one at a time too, apart.
inline constexpr int decodes_at_once = 1;

// Drawings are rasterised from files of at most this size, by a process given at most this
// processor time and memory; the drawing library bounds the elements a file may reference.
inline constexpr std::uint64_t largest_svg_bytes = 4 << 20;
inline constexpr int svg_render_seconds = 10;
inline constexpr std::uint64_t svg_render_memory_bytes = 1ull << 30;

// 16 lower-case hexadecimal digits of SipHash-1-3 (both keys 0) over the path's components,
// a word of their lengths, the size, the modification time in seconds and `max_size`.
std::string thumbnail_cache_key(std::string_view source_path, std::uint64_t size_bytes, std::uint64_t modified_seconds,
                                std::uint32_t max_size);

// The path to show for `source_path` in a `max_size` × `max_size` box: the source itself only
// when it is a regular file holding a picture measured here (every frame of an animation),
// with few enough pixels for its bytes and for the page, and it already fits (or has few
// pixels and a small file); otherwise a cache entry in `cache_folder`, built when missing
// (JPEG, PNG, WebP, BMP, the first frame of a GIF, an SVG drawing rasterised). Refused, with
// the reason as the error: anything not a regular file, a format not measured here, a
// picture too large to decode ("Image trop grande : W × H pixels"), a drawing that cannot be
// rasterised within its bounds.
Result<std::string> thumbnail_path(const std::filesystem::path& cache_folder, const std::string& source_path,
                                   std::uint32_t max_size);

// What is streamed to the page when it asks for a picture itself: the path thumbnail_path
// gives, and a descriptor open on that very file, the one measured (a file swapped in under
// the picture's name meanwhile is never what is read). The caller owns the descriptor.
struct ShownPicture {
  std::string path;
  int fd = -1;
};
Result<ShownPicture> picture_to_show(const std::filesystem::path& cache_folder, const std::string& source_path,
                                     std::uint32_t max_size);

}  // namespace velmora
