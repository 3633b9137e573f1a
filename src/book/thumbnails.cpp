#include "book/thumbnails.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <semaphore>
#include <utility>

#include "book/bmp_decoder.hpp"
#include "book/folders.hpp"
#include "book/siphash.hpp"
#include "util/file_io.hpp"
#include "util/image_probe.hpp"
#include "util/process.hpp"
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
    // Each decode's pipeline runs on two threads: few buffers held per decode, and cores
    // left to the window.
    vips_concurrency_set(2);
    // Pixel buffers go back to the system when freed. Otherwise the C library raises its
    // threshold after the first large buffer is freed and keeps the next ones in its heaps,
    // one per thread, so the memory of every decode ever made stays with the process.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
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
      return "VipsForeignLoadJpegSource";
    case ImageFormat::png:
      return "VipsForeignLoadPngSource";
    case ImageFormat::webp:
      return "VipsForeignLoadWebpSource";
    case ImageFormat::gif:
      return "VipsForeignLoadNsgifSource";
    case ImageFormat::bmp:
    case ImageFormat::avif:
    case ImageFormat::ico:
      break;
  }
  return nullptr;
}

// The formats whose decoders we run; the web view draws the others (AVIF, icons) itself,
// and only when they were measured small enough.
bool decoded_here(ImageFormat format) {
  return format == ImageFormat::jpeg || format == ImageFormat::png || format == ImageFormat::webp ||
         format == ImageFormat::bmp || format == ImageFormat::gif;
}

Error too_large(std::uint64_t width, std::uint64_t height) {
  return make_error("Image trop grande : " + std::to_string(width) + " × " + std::to_string(height) + " pixels");
}

Error not_a_file() { return make_error("Image illisible : ce n'est pas un fichier ordinaire"); }

Error unsupported() { return make_error("Format d'image non pris en charge"); }

std::uint64_t justified_bytes(const ImageMeasure& measure) {
  return metadata_allowance_bytes + measure.frame_pixels() * bytes_per_justified_pixel;
}

// Whether the page may draw the picture from its own file: few pixels, over all its frames,
// and no more bytes than they justify.
bool shown_as_it_is(const ImageMeasure& measure, std::uint64_t size_bytes) {
  return measure.pixels() <= largest_unthumbnailed_pixels && measure.frame_pixels() <= largest_shown_frame_pixels &&
         size_bytes <= justified_bytes(measure);
}

class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Decodes wait here for their turn, whichever thread asks.
std::counting_semaphore<decodes_at_once>& decode_turns() {
  static std::counting_semaphore<decodes_at_once> turns(decodes_at_once);
  return turns;
}

std::counting_semaphore<decodes_at_once>& drawing_turns() {
  static std::counting_semaphore<decodes_at_once> turns(decodes_at_once);
  return turns;
}

// The scaled picture, or nothing when the decoded picture already fits (the header probe
// had failed): a thumbnail is never larger than its source.
using Scaled = std::optional<ImageRef>;

// The library reads the very file that was measured, through its descriptor, never the path
// again (it could name another file by now).
class SourceRef {
 public:
  explicit SourceRef(int fd) : source_(vips_source_new_from_descriptor(fd)) {}
  SourceRef(const SourceRef&) = delete;
  SourceRef& operator=(const SourceRef&) = delete;
  ~SourceRef() {
    if (source_) g_object_unref(source_);
  }
  VipsSource* get() const { return source_; }

 private:
  VipsSource* source_;
};

// A picture whose bytes its pixels do not justify is copied even when it fits the box.
Result<Scaled> scale_with_library_loader(int fd, std::uint64_t size_bytes, ImageFormat format,
                                         std::optional<ImageMeasure> measure, int box, std::uint32_t max_size,
                                         bool copy_when_fits) {
  SourceRef source(fd);
  if (!source.get()) return image_library_error();
  // The library picks its loader from the content too; make sure it is the one we checked,
  // never its catch-all loaders.
  const char* loader = vips_foreign_find_load_source(source.get());
  if (loader == nullptr) return image_library_error();
  if (std::string_view(loader) != expected_loader(format)) return unsupported();

  if (!measure) {
    // Our probe could not walk the header; the decoder's own header read decides.
    ImageRef header(vips_image_new_from_source(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!header.get()) return image_library_error();
    measure = ImageMeasure{{static_cast<std::uint32_t>(header.get()->Xsize), static_cast<std::uint32_t>(header.get()->Ysize)}};
    int interlaced = 0;
    if (vips_image_get_typeof(header.get(), "interlaced") && vips_image_get_int(header.get(), "interlaced", &interlaced) == 0 &&
        interlaced) {
      measure->held_bytes = measure->pixels() * 8;
    }
    copy_when_fits = copy_when_fits || !shown_as_it_is(*measure, size_bytes);
  }
  const std::uint64_t width = measure->size.width, height = measure->size.height;
  if (fits(width, height, max_size) && !copy_when_fits) return Scaled{};
  if (measure->pixels() > largest_decoded_pixels || measure->held_bytes > largest_held_decode_bytes) {
    return too_large(width, height);
  }

  Scaled scaled{std::in_place};
  // Shrink-on-load: JPEG and WebP decode straight at a fraction of their size; PNG and GIF
  // stream a few rows at a time.
  if (vips_thumbnail_source(source.get(), scaled->out(), box, "height", box, "size", VIPS_SIZE_DOWN, nullptr) != 0) {
    return image_library_error();
  }
  return scaled;
}

// The whole-number shrink that leaves a picture still at least as large as the box.
std::uint32_t shrink_for(std::uint64_t width, std::uint64_t height, std::uint32_t box) {
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, std::max(width, height) / std::max<std::uint32_t>(box, 1)));
}

Result<Scaled> scale_bitmap(int fd, std::uint64_t size_bytes, std::optional<ImageMeasure> measure, int box,
                            std::uint32_t max_size, bool copy_when_fits) {
  if (measure && measure->pixels() > largest_decoded_pixels) return too_large(measure->size.width, measure->size.height);
  // Read a row at a time and shrunk as it is read: only the shrunk copy is held.
  const std::uint32_t shrink = measure ? shrink_for(measure->size.width, measure->size.height, static_cast<std::uint32_t>(box)) : 1;
  auto bitmap = decode_bmp_shrunk(fd, shrink, largest_decoded_pixels);
  if (!bitmap) return std::move(bitmap).take_error();
  if (!measure) copy_when_fits = copy_when_fits || !shown_as_it_is(ImageMeasure{{bitmap->width, bitmap->height}}, size_bytes);
  if (shrink == 1 && fits(bitmap->width, bitmap->height, max_size) && !copy_when_fits) return Scaled{};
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

// ---- drawings ---------------------------------------------------------------------------

Error svg_refused(std::string why) { return make_error("Dessin SVG refusé : " + std::move(why)); }

// The drawing library's own words, without the names of the layers they went through
// ("svgload_buffer: ", "glib: "): its last line says what was wrong.
Error svg_library_refused() {
  std::string text = image_library_error().text;
  if (const auto line = text.rfind('\n'); line != std::string::npos) text.erase(0, line + 1);
  for (const std::string_view layer : {"svgload_buffer: ", "glib: "}) {
    if (text.starts_with(layer)) text.erase(0, layer.size());
  }
  return svg_refused(text);
}

bool is_base64_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=' || c == '-' || c == '_';
}

std::string decode_base64(std::string_view text) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+' || c == '-') value = 62;
    else if (c == '/' || c == '_') value = 63;
    else continue;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  return out;
}

// The drawing library decodes every picture a drawing embeds at its full size, before any
// scaling: each must be a picture measured here, and all of them together within the pixels
// the page may hold of one picture. Links to files are not followed at all (the drawing is
// read from memory, with no folder to resolve them against).
Result<void> check_embedded_pictures(std::string_view svg) {
  std::uint64_t pixels = 0;
  for (std::size_t at = 0; (at = svg.find("data:", at)) != std::string_view::npos; at += 5) {
    // The start of an address: in an attribute or a style's url(), not a word in the text.
    if (at > 0 && !std::strchr("\"'( \t\r\n", svg[at - 1])) continue;
    const std::size_t comma = svg.find(',', at);
    if (comma == std::string_view::npos) return svg_refused("image intégrée illisible");
    const std::string_view media = svg.substr(at + 5, comma - at - 5);
    if (media.find(";base64") == std::string_view::npos) return svg_refused("image intégrée illisible");
    std::size_t end = comma + 1;
    while (end < svg.size() && (is_base64_character(svg[end]) || std::isspace(static_cast<unsigned char>(svg[end])))) ++end;
    const std::string picture = decode_base64(svg.substr(comma + 1, end - comma - 1));
    const int fd = ::memfd_create("velmora-embedded", MFD_CLOEXEC);
    if (fd < 0) return make_error(last_system_error_text());
    OpenFile file(fd);
    if (auto written = write_all(fd, picture); !written) return std::move(written).take_error();
    const auto format = image_format_of(picture);
    const auto measure = format ? measure_image(fd, *format) : std::nullopt;
    if (!measure || *format == ImageFormat::avif || *format == ImageFormat::ico) {
      return svg_refused("image intégrée dans un format non pris en charge");
    }
    pixels += measure->frame_pixels();
    if (pixels > largest_unthumbnailed_pixels) return svg_refused("images intégrées trop grandes");
  }
  return {};
}

Result<Scaled> rasterise_svg(int fd, std::uint64_t size_bytes, int box) {
  if (size_bytes > largest_svg_bytes) return make_error("Dessin SVG trop lourd : " + std::to_string(size_bytes) + " octets");
  std::string svg(size_bytes, '\0');
  std::size_t done = 0;
  while (done < svg.size()) {
    const ssize_t n = ::pread(fd, svg.data() + done, svg.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(last_system_error_text());
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  svg.resize(done);
  if (auto checked = check_embedded_pictures(svg); !checked) return std::move(checked).take_error();

  // The header first: the drawing's own size, which decides the size it is drawn at. Reading
  // it builds the document, whose elements the library bounds; drawing is what may not end.
  ImageRef header;
  if (vips_svgload_buffer(svg.data(), svg.size(), header.out(), nullptr) != 0) return svg_library_refused();
  const double width = header.get()->Xsize, height = header.get()->Ysize;
  const double scale = std::min({1.0, box / width, box / height});
  const auto side = [&](double length) { return std::to_string(std::max(1L, std::lround(length * scale))); };

  // Drawn by another process, held to its time and memory: a drawing that references a
  // group ten times at each of many levels, or blurs thousands of shapes, is stopped
  // whatever it holds. It reads the drawing from its input, so it has no folder to follow
  // links into.
  ProcessRequest request;
  request.argv = {"prlimit",
                  "--cpu=" + std::to_string(svg_render_seconds) + ":" + std::to_string(svg_render_seconds + 1),
                  "--as=" + std::to_string(svg_render_memory_bytes),
                  "--",
                  "rsvg-convert",
                  "--width",
                  side(width),
                  "--height",
                  side(height),
                  "--keep-aspect-ratio",
                  "--format",
                  "png"};
  request.stdin_data = std::move(svg);
  request.time_limit = std::chrono::seconds(svg_render_seconds * 3 / 2);
  auto drawn = run_process(request);
  if (!drawn) return svg_refused(drawn.error());
  const bool out_of_time = drawn->stopped_at_limit || drawn->term_signal == SIGXCPU || drawn->term_signal == SIGKILL;
  if (out_of_time) return make_error("Dessin SVG trop long à tracer (plus de " + std::to_string(svg_render_seconds) + " s)");
  if (!drawn->success()) {
    std::string why = drawn->stderr_text;
    // Its own words, without the line's preamble: "Error rendering SVG stdin: ".
    if (const auto colon = why.find("stdin: "); colon != std::string::npos) why.erase(0, colon + 7);
    while (!why.empty() && std::isspace(static_cast<unsigned char>(why.back()))) why.pop_back();
    if (why.empty()) why = "le traceur s'est arrêté (" + std::to_string(drawn->term_signal) + ")";
    return svg_refused(why);
  }
  ImageRef picture;
  if (vips_pngload_buffer(drawn->stdout_text.data(), drawn->stdout_text.size(), picture.out(), nullptr) != 0) {
    return svg_library_refused();
  }
  ImageRef computed(vips_image_copy_memory(picture.get()));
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

// What was read of the source before any decode.
struct Source {
  const std::string& path;
  int fd;
  std::uint64_t size_bytes;
  std::optional<ImageFormat> format;  // nothing: an SVG drawing
  std::optional<ImageMeasure> measure;
  bool copy_when_fits;
};

// Builds the entry `<key>.jpg` or `<key>.png`; nothing when the source already fits.
Result<std::optional<fs::path>> build_entry(const fs::path& cache_folder, const Source& source, std::uint32_t max_size,
                                            const std::string& key) {
  if (auto started = start_image_library(); !started) return std::move(started).take_error();
  // Buffers the library keeps per thread are freed on the way out: pool threads live long.
  struct ThreadBuffers {
    ~ThreadBuffers() { vips_thread_shutdown(); }
  } release_thread_buffers;

  // A picture waits for its turn to be decoded here; a drawing is drawn by another process,
  // whose memory is not ours, and waits for a turn of its own, so a drawing that takes its
  // whole time holds up no picture.
  auto& turns = source.format ? decode_turns() : drawing_turns();
  turns.acquire();
  struct Turn {
    std::counting_semaphore<decodes_at_once>& turns;
    ~Turn() { turns.release(); }
  } turn{turns};
  // Warnings of an earlier decode must not become this one's error text.
  vips_error_clear();

  const int box = static_cast<int>(std::clamp<std::uint32_t>(max_size, 1, VIPS_MAX_COORD));
  Result<Scaled> scaled = Scaled{};
  if (!source.format) {
    scaled = rasterise_svg(source.fd, source.size_bytes, box);
  } else if (*source.format == ImageFormat::bmp) {
    scaled = scale_bitmap(source.fd, source.size_bytes, source.measure, box, max_size, source.copy_when_fits);
  } else {
    scaled = scale_with_library_loader(source.fd, source.size_bytes, *source.format, source.measure, box, max_size,
                                       source.copy_when_fits);
  }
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

// Enough leading bytes to find an SVG document's root element past its prolog.
constexpr std::size_t leading_read_length = 4096;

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

namespace {

// The picture itself, its descriptor handed on when asked: the very file that was measured.
ShownPicture source_itself(const std::string& source_path, int fd, bool with_file) {
  ShownPicture shown{source_path, -1};
  if (with_file && ::lseek(fd, 0, SEEK_SET) == 0) shown.fd = ::dup(fd);
  return shown;
}

// A cache entry, opened when asked.
ShownPicture entry_itself(const fs::path& entry, bool with_file) {
  ShownPicture shown{to_valid_utf8(entry.native()), -1};
  if (with_file) shown.fd = ::open(entry.c_str(), O_RDONLY | O_CLOEXEC);
  return shown;
}

Result<ShownPicture> decide(const fs::path& cache_folder, const std::string& source_path, std::uint32_t max_size,
                            bool with_file) {
  // Opened once and measured through that descriptor; never blocking (a named pipe).
  OpenFile file(::open(source_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return missing_image(errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return missing_image(errno);
  // A link to /dev/zero, a pipe, a folder: nothing the page may read to its end.
  if (!S_ISREG(info.st_mode)) return not_a_file();

  // The header alone says how many pixels the picture has, over all its frames; the content
  // decides the format, as it does for the web view.
  std::string leading(leading_read_length, '\0');
  const ssize_t n = ::pread(file.get(), leading.data(), leading.size(), 0);
  leading.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  const std::optional<ImageFormat> format = image_format_of(leading);
  // A drawing is never shown as it is: the web view's engine follows every reference.
  if (!format && !looks_like_svg(leading)) return unsupported();
  const std::optional<ImageMeasure> measure = format ? measure_image(file.get(), *format) : std::nullopt;

  bool copy_when_fits = false;
  if (format && measure) {
    const bool few_pixels = measure->pixels() <= largest_unthumbnailed_pixels &&
                            measure->frame_pixels() <= largest_shown_frame_pixels;
    if (shown_as_it_is(*measure, static_cast<std::uint64_t>(info.st_size))) {
      if (fits(measure->size.width, measure->size.height, max_size)) return source_itself(source_path, file.get(), with_file);
      if (!qualifies(source_path, info)) return source_itself(source_path, file.get(), with_file);
    } else if (!decoded_here(*format)) {
      if (!few_pixels) return too_large(measure->size.width, measure->size.height);
      return make_error("Image trop lourde : " + std::to_string(info.st_size) + " octets pour " +
                        std::to_string(measure->size.width) + " × " + std::to_string(measure->size.height) + " pixels");
    } else {
      // Too many pixels, frames or bytes to be drawn as it is: a bounded copy, whatever the box.
      copy_when_fits = true;
    }
  } else if (format && !decoded_here(*format)) {
    // The web view would draw it at a size nobody has read.
    return unsupported();
  }
  // A known format whose header our probe could not walk goes on: the decoder's own header
  // read decides whether it fits, and refuses it when it is too large.

  const std::string key =
      thumbnail_cache_key(source_path, static_cast<std::uint64_t>(info.st_size), modified_seconds(info), max_size);
  for (const char* extension : {".jpg", ".png"}) {
    const fs::path entry = cache_folder / (key + extension);
    if (is_regular_file_at(entry)) return entry_itself(entry, with_file);
  }

  const Source source{source_path, file.get(), static_cast<std::uint64_t>(info.st_size), format, measure, copy_when_fits};
  auto built = build_entry(cache_folder, source, max_size, key);
  if (!built) return std::move(built).take_error();
  if (!built->has_value()) return source_itself(source_path, file.get(), with_file);
  return entry_itself(**built, with_file);
}

}  // namespace

Result<std::string> thumbnail_path(const fs::path& cache_folder, const std::string& source_path,
                                   std::uint32_t max_size) {
  auto shown = decide(cache_folder, source_path, max_size, false);
  if (!shown) return std::move(shown).take_error();
  return std::move(shown->path);
}

Result<ShownPicture> picture_to_show(const fs::path& cache_folder, const std::string& source_path, std::uint32_t max_size) {
  auto shown = decide(cache_folder, source_path, max_size, true);
  if (!shown) return std::move(shown).take_error();
  if (shown->fd < 0) return make_error("Image introuvable : " + last_system_error_text());
  return shown;
}

}  // namespace velmora
