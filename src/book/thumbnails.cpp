#include "book/thumbnails.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>

#include "book/bmp_decoder.hpp"
#include "book/folders.hpp"
#include "book/image_probe.hpp"
#include "book/siphash.hpp"
#include "util/file_io.hpp"
#include "util/system_error.hpp"
#include "util/utf8.hpp"

namespace velmora {
namespace fs = std::filesystem;

namespace {

Error missing_image(int error_number) { return make_error("Image introuvable : " + system_error_text(error_number)); }

std::string_view file_name_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The rule for pictures with few pixels (or none we could read): a large file with the
// extension of a format we thumbnail.
bool qualifies(std::string_view path, const struct stat& info) {
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) <= largest_unthumbnailed_bytes) return false;
  const std::string_view name = file_name_of(path);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string extension(name.substr(dot + 1));
  if (!is_valid_utf8(extension)) return false;
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 5> known = {"jpg", "jpeg", "png", "webp", "bmp"};
  return std::find(known.begin(), known.end(), extension) != known.end();
}

std::uint64_t modified_seconds(const struct stat& info) {
  return info.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(info.st_mtim.tv_sec) : 0;
}

bool fits(std::uint64_t width, std::uint64_t height, std::uint32_t max_size) {
  return width <= max_size && height <= max_size;
}

// ---- the image library ---------------------------------------------------------------

// The library's pending error text, taken (and cleared) for this failure.
Error image_library_error() {
  char* text = vips_error_buffer_copy();
  std::string message = text ? text : "";
  g_free(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  if (message.empty()) message = "Erreur de la bibliothèque d'images";
  return make_error(message);
}

Result<void> start_image_library() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    if (VIPS_INIT("velmora") != 0) {
      failure = image_library_error().text;
      return;
    }
    // A cached operation would keep files open and could answer for a picture changed since.
    vips_cache_set_max(0);
  });
  if (!failure.empty()) return make_error(failure);
  return {};
}

class ImageRef {
 public:
  ImageRef() = default;
  explicit ImageRef(VipsImage* image) : image_(image) {}
  ImageRef(ImageRef&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
  ImageRef& operator=(ImageRef&& other) noexcept {
    std::swap(image_, other.image_);
    return *this;
  }
  ~ImageRef() {
    if (image_) g_object_unref(image_);
  }
  VipsImage* get() const { return image_; }
  // For the library's output arguments.
  VipsImage** out() {
    if (image_) g_object_unref(image_);
    image_ = nullptr;
    return &image_;
  }

 private:
  VipsImage* image_ = nullptr;
};

const char* expected_loader(ImageFormat format) {
  switch (format) {
    case ImageFormat::jpeg:
      return "VipsForeignLoadJpegFile";
    case ImageFormat::png:
      return "VipsForeignLoadPngFile";
    case ImageFormat::webp:
      return "VipsForeignLoadWebpFile";
    case ImageFormat::bmp:
    case ImageFormat::gif:
    case ImageFormat::avif:
    case ImageFormat::ico:
      break;
  }
  return nullptr;
}

// The formats whose decoders we run; the web view draws others (GIF, AVIF, icons) itself.
bool decoded_here(ImageFormat format) {
  return format == ImageFormat::jpeg || format == ImageFormat::png || format == ImageFormat::webp ||
         format == ImageFormat::bmp;
}

Error too_large(std::uint64_t width, std::uint64_t height) {
  return make_error("Image trop grande : " + std::to_string(width) + " × " + std::to_string(height) + " pixels");
}

// The scaled picture, or nothing when the decoded picture already fits (the header probe
// had failed): a thumbnail is never larger than its source.
using Scaled = std::optional<ImageRef>;

Result<Scaled> scale_with_library_loader(const std::string& source, ImageFormat format, std::optional<ImageSize> probed,
                                         int box, std::uint32_t max_size) {
  // The library picks its loader from the content too; make sure it is the one we checked,
  // never its catch-all loaders.
  const char* loader = vips_foreign_find_load(source.c_str());
  if (loader == nullptr) return image_library_error();
  if (std::string_view(loader) != expected_loader(format)) return make_error("Format d'image non pris en charge");

  if (!probed) {
    // Our probe could not walk the header; the decoder's own header read decides.
    ImageRef header(vips_image_new_from_file(source.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!header.get()) return image_library_error();
    probed = ImageSize{static_cast<std::uint32_t>(header.get()->Xsize), static_cast<std::uint32_t>(header.get()->Ysize)};
  }
  const std::uint64_t width = probed->width, height = probed->height;
  if (fits(width, height, max_size)) return Scaled{};
  if (width * height > largest_decoded_pixels) return too_large(width, height);

  Scaled scaled{std::in_place};
  // Shrink-on-load: JPEG and WebP decode straight at a fraction of their size.
  if (vips_thumbnail(source.c_str(), scaled->out(), box, "height", box, "size", VIPS_SIZE_DOWN, nullptr) != 0) {
    return image_library_error();
  }
  return scaled;
}

Result<Scaled> scale_bitmap(const std::string& source, std::optional<ImageSize> probed, int box, std::uint32_t max_size) {
  // Bitmaps are read whole: refuse a picture or a file too large for that before reading.
  if (probed && std::uint64_t{probed->width} * probed->height > largest_decoded_pixels) {
    return too_large(probed->width, probed->height);
  }
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0) return make_error(last_system_error_text());
  constexpr std::uint64_t largest_bitmap_file = largest_decoded_pixels * 4 + (1 << 20);
  if (static_cast<std::uint64_t>(info.st_size) > largest_bitmap_file) {
    return make_error("Image trop grande : " + std::to_string(info.st_size) + " octets");
  }
  auto file = read_file(source);
  if (!file) return std::move(file).take_error();
  auto bitmap = decode_bmp(*file, largest_decoded_pixels);
  if (!bitmap) return std::move(bitmap).take_error();
  if (fits(bitmap->width, bitmap->height, max_size)) return Scaled{};
  ImageRef image(vips_image_new_from_memory(bitmap->pixels.data(), bitmap->pixels.size(), static_cast<int>(bitmap->width),
                                            static_cast<int>(bitmap->height), bitmap->bands, VIPS_FORMAT_UCHAR));
  if (!image.get()) return image_library_error();
  image.get()->Type = VIPS_INTERPRETATION_sRGB;
  Scaled scaled{std::in_place};
  if (vips_thumbnail_image(image.get(), scaled->out(), box, "height", box, "size", VIPS_SIZE_DOWN, nullptr) != 0) {
    return image_library_error();
  }
  // The decoded pixels die with this call: compute the small picture now.
  ImageRef computed(vips_image_copy_memory(scaled->get()));
  if (!computed.get()) return image_library_error();
  return Scaled{std::move(computed)};
}

struct Encoded {
  std::string bytes;
  const char* extension;
};

// Opaque pictures become 8-bit RGB JPEG (small entries); pictures with an alpha channel
// become PNG so their transparency survives.
Result<Encoded> encode(VipsImage* image) {
  void* buffer = nullptr;
  std::size_t length = 0;
  const char* extension = nullptr;
  if (vips_image_hasalpha(image)) {
    if (vips_pngsave_buffer(image, &buffer, &length, "strip", TRUE, nullptr) != 0) return image_library_error();
    extension = ".png";
  } else {
    ImageRef rgb;
    if (vips_colourspace(image, rgb.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0) return image_library_error();
    if (rgb.get()->BandFmt != VIPS_FORMAT_UCHAR) {
      ImageRef eight_bit;
      if (vips_cast_uchar(rgb.get(), eight_bit.out(), nullptr) != 0) return image_library_error();
      rgb = std::move(eight_bit);
    }
    if (vips_jpegsave_buffer(rgb.get(), &buffer, &length, "strip", TRUE, nullptr) != 0) return image_library_error();
    extension = ".jpg";
  }
  Encoded encoded{std::string(static_cast<const char*>(buffer), length), extension};
  g_free(buffer);
  return encoded;
}

// Builds the entry `<key>.jpg` or `<key>.png`; nothing when the source already fits.
Result<std::optional<fs::path>> build_entry(const fs::path& cache_folder, const std::string& source,
                                            std::optional<ImageSize> probed, std::uint32_t max_size,
                                            const std::string& key) {
  if (auto started = start_image_library(); !started) return std::move(started).take_error();
  // Buffers the library keeps per thread are freed on the way out: pool threads live long.
  struct ThreadBuffers {
    ~ThreadBuffers() { vips_thread_shutdown(); }
  } release_thread_buffers;

  std::optional<ImageFormat> format;
  {
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return make_error(last_system_error_text());
    char leading[image_signature_length];
    const ssize_t n = ::pread(fd, leading, sizeof leading, 0);
    const int read_error = errno;
    ::close(fd);
    if (n < 0) return make_error(system_error_text(read_error));
    format = image_format_of(std::string_view(leading, static_cast<std::size_t>(n)));
  }
  if (!format || !decoded_here(*format)) return make_error("Format d'image non pris en charge");

  const int box = static_cast<int>(std::clamp<std::uint32_t>(max_size, 1, VIPS_MAX_COORD));
  auto scaled = *format == ImageFormat::bmp ? scale_bitmap(source, probed, box, max_size)
                                            : scale_with_library_loader(source, *format, probed, box, max_size);
  if (!scaled) return std::move(scaled).take_error();
  if (!scaled->has_value()) return std::optional<fs::path>{};

  auto encoded = encode((*scaled)->get());
  if (!encoded) return std::move(encoded).take_error();

  if (auto made = make_folder_tree(cache_folder); !made) return std::move(made).take_error();
  // A unique temporary file renamed into place: two builds of one key never share a file,
  // and a reader never sees a half-written entry.
  const fs::path entry = cache_folder / (key + encoded->extension);
  if (auto written = write_file_atomically(entry, encoded->bytes); !written) return std::move(written).take_error();
  return std::optional<fs::path>{entry};
}

}  // namespace

std::string thumbnail_cache_key(std::string_view source_path, std::uint64_t size_bytes, std::uint64_t modified_seconds,
                                std::uint32_t max_size) {
  SipHasher hasher = sip13_zero_keys();
  std::uint64_t lengths = 0;
  std::size_t start = 0;
  while (start <= source_path.size()) {
    const std::size_t end = std::min(source_path.find('/', start), source_path.size());
    const std::string_view component = source_path.substr(start, end - start);
    if (!component.empty() && component != ".") {
      hasher.write(component);
      lengths = std::rotr(lengths + component.size(), 2);
    }
    start = end + 1;
  }
  hasher.write_u64_le(lengths);
  hasher.write_u64_le(size_bytes);
  hasher.write_u64_le(modified_seconds);
  hasher.write_u32_le(max_size);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hasher.finish()));
  return text;
}

Result<std::string> thumbnail_path(const fs::path& cache_folder, const std::string& source_path,
                                   std::uint32_t max_size) {
  struct stat info {};
  if (::stat(source_path.c_str(), &info) != 0) return missing_image(errno);
  if (!S_ISREG(info.st_mode)) return source_path;

  // The header alone says how many pixels the picture has; the content decides the format,
  // as it does for the web view. A probe that fails is no error.
  std::optional<ImageFormat> format;
  std::optional<ImageSize> probed;
  if (const int fd = ::open(source_path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    char leading[image_signature_length];
    const ssize_t n = ::pread(fd, leading, sizeof leading, 0);
    if (n > 0) {
      format = image_format_of(std::string_view(leading, static_cast<std::size_t>(n)));
      if (format) probed = probe_image_size(fd, *format);
    }
    ::close(fd);
  }
  if (probed) {
    if (fits(probed->width, probed->height, max_size)) return source_path;
    const std::uint64_t pixels = std::uint64_t{probed->width} * probed->height;
    if (pixels <= largest_unthumbnailed_pixels) {
      if (!qualifies(source_path, info)) return source_path;
    } else if (!decoded_here(*format)) {
      // Too many pixels to be drawn as it is, and a format we do not decode.
      return too_large(probed->width, probed->height);
    }
  } else if (format == ImageFormat::avif || format == ImageFormat::ico) {
    // The web view would draw it at a size nobody has read.
    return make_error("Format d'image non pris en charge");
  } else if (!format || *format == ImageFormat::gif) {
    if (!qualifies(source_path, info)) return source_path;
  }
  // A known format whose header our probe could not walk goes on: the decoder's own header
  // read decides whether it fits, and refuses it when it is too large.

  if (::stat(source_path.c_str(), &info) != 0) return missing_image(errno);
  const std::string key =
      thumbnail_cache_key(source_path, static_cast<std::uint64_t>(info.st_size), modified_seconds(info), max_size);
  for (const char* extension : {".jpg", ".png"}) {
    const fs::path entry = cache_folder / (key + extension);
    if (is_regular_file_at(entry)) return to_valid_utf8(entry.native());
  }

  auto built = build_entry(cache_folder, source_path, probed, max_size, key);
  if (!built) return std::move(built).take_error();
  if (!built->has_value()) return source_path;
  return to_valid_utf8((*built)->native());
}

}  // namespace velmora
