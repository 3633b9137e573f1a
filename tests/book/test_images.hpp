#pragma once
// Pictures made on the spot for the thumbnail tests: noisy enough that the files are large
// in bytes, with a red left half and a blue right half so a test can tell which way up a
// thumbnail stands.
#include <vips/vips.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"
#include "util/process.hpp"

namespace velmora::testing {

inline void start_vips_for_tests() {
  static const bool started = VIPS_INIT("velmora-tests") == 0;
  if (!started) throw std::runtime_error("libvips did not start");
}

struct Rgb {
  int r, g, b;
  int alpha;  // -1 without an alpha band
};

// The pixel of a picture at (x, y), averaged over its bands' first three.
inline Rgb pixel_at(const std::filesystem::path& file, int x, int y) {
  start_vips_for_tests();
  VipsImage* image = vips_image_new_from_file(file.c_str(), nullptr);
  if (!image) throw std::runtime_error("cannot open " + file.string());
  double* values = nullptr;
  int count = 0;
  if (vips_getpoint(image, &values, &count, x, y, nullptr) != 0) throw std::runtime_error("getpoint");
  Rgb rgb{static_cast<int>(values[0]), count > 1 ? static_cast<int>(values[1]) : 0,
          count > 2 ? static_cast<int>(values[2]) : 0, count > 3 ? static_cast<int>(values[3]) : -1};
  g_free(values);
  g_object_unref(image);
  return rgb;
}

struct PictureInfo {
  int width = 0;
  int height = 0;
  int bands = 0;
  std::string loader;
};

inline PictureInfo picture_info(const std::filesystem::path& file) {
  start_vips_for_tests();
  VipsImage* image = vips_image_new_from_file(file.c_str(), nullptr);
  if (!image) throw std::runtime_error("cannot open " + file.string());
  const char* loader = nullptr;
  vips_image_get_string(image, "vips-loader", &loader);
  PictureInfo info{image->Xsize, image->Ysize, image->Bands, loader ? loader : ""};
  g_object_unref(image);
  return info;
}

enum class Kind { jpeg, png, webp };

// Writes a width × height picture with `bands` bands (3: RGB, 4: RGBA with a transparent
// lower-right quarter); `orientation` other than 1 is stored as the EXIF tag of a JPEG.
inline void write_picture(const std::filesystem::path& file, Kind kind, int width, int height, int bands = 3,
                          int orientation = 1) {
  start_vips_for_tests();
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * bands);
  std::uint32_t state = 0x9E3779B9u ^ static_cast<std::uint32_t>(width * 31 + height);
  std::size_t at = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const int noise = static_cast<int>(state % 48);
      const bool left = x < width / 2;
      pixels[at++] = static_cast<std::uint8_t>(left ? 200 + noise : noise);
      pixels[at++] = static_cast<std::uint8_t>(noise);
      pixels[at++] = static_cast<std::uint8_t>(left ? noise : 200 + noise);
      if (bands == 4) pixels[at++] = (x > width / 2 && y > height / 2) ? 0 : 255;
    }
  }
  VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, bands, VIPS_FORMAT_UCHAR);
  if (!image) throw std::runtime_error("new_from_memory");
  image->Type = VIPS_INTERPRETATION_sRGB;
  if (orientation != 1) vips_image_set_int(image, "orientation", orientation);
  int rc = 0;
  switch (kind) {
    case Kind::jpeg:
      rc = vips_jpegsave(image, file.c_str(), "Q", 92, nullptr);
      break;
    case Kind::png:
      rc = vips_pngsave(image, file.c_str(), "compression", 1, nullptr);
      break;
    case Kind::webp:
      rc = vips_webpsave(image, file.c_str(), "Q", 90, nullptr);
      break;
  }
  g_object_unref(image);
  if (rc != 0) throw std::runtime_error(std::string("save failed: ") + vips_error_buffer());
}

// Converts a picture with ImageMagick (an encoder independent of ours), for BMP variants.
inline void convert_picture(const std::vector<std::string>& arguments) {
  ProcessRequest request;
  request.argv = {"convert"};
  request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
  auto ran = run_process(request);
  if (!ran || !ran->success()) throw std::runtime_error("convert failed: " + (ran ? ran->stderr_text : ran.error()));
}

}  // namespace velmora::testing
