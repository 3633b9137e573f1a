#include "book/thumbnails.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "book/siphash.hpp"
#include "support/command_harness.hpp"
#include "support/temp_folder.hpp"
#include "test_images.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::Kind;
using testing::TempFolder;

std::uint64_t hash_with(SipHasher hasher, std::string_view message) {
  hasher.write(message);
  return hasher.finish();
}

std::string bytes_up_to(int n) {
  std::string bytes;
  for (int i = 0; i < n; ++i) bytes += static_cast<char>(i);
  return bytes;
}

TEST(SipHash, MatchesPublishedAndIndependentVectors) {
  // SipHash-2-4 under the key 00..0f, from the algorithm's paper and reference vectors.
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  EXPECT_EQ(hash_with(SipHasher(k0, k1, 2, 4), ""), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(hash_with(SipHasher(k0, k1, 2, 4), bytes_up_to(15)), 0xa129ca6149be45e5ULL);

  // SipHash-1-3 under zero keys, as CPython 3.11 computes bytes hashes with PYTHONHASHSEED=0.
  struct Case {
    std::string message;
    std::uint64_t expected;
  } cases[] = {
      {bytes_up_to(1), 0x68a914128e01e473ULL},  {bytes_up_to(7), 0x2f098ab0c751325aULL},
      {bytes_up_to(8), 0xead411e67ebe2eeaULL},  {bytes_up_to(9), 0x75927f9d95124362ULL},
      {bytes_up_to(15), 0xf30eb725bb91c9eaULL}, {bytes_up_to(16), 0x8972188433a5c5b7ULL},
      {bytes_up_to(63), 0x385d3e39e5f37359ULL}, {"abc", 0xc03bc3a0042630f2ULL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hash_with(sip13_zero_keys(), c.message), c.expected) << c.message.size() << " bytes";
    // Fed in uneven pieces, the stream hashes the same.
    SipHasher pieces = sip13_zero_keys();
    for (std::size_t at = 0; at < c.message.size(); at += 3) pieces.write(std::string_view(c.message).substr(at, 3));
    EXPECT_EQ(pieces.finish(), c.expected) << c.message.size() << " bytes in pieces";
  }
}

TEST(ThumbnailCacheKey, IsBitExact) {
  // Expected values computed independently (CPython's SipHash-1-3 over the same byte stream).
  struct Case {
    std::string path;
    std::uint64_t size;
    std::uint64_t seconds;
    std::uint32_t max_size;
    std::string key;
  } cases[] = {
      {"/home/autrice/roman/images/photo.jpg", 5242880, 1767225600, 1600, "bbfff79b7bd41b3a"},
      {"//home/./autrice/roman//images/photo.jpg", 5242880, 1767225600, 1600, "bbfff79b7bd41b3a"},
      {"/home/autrice/roman/images/photo.jpg", 5242880, 1767225601, 1600, "0b2ca2289e11a7da"},
      {"images/été.png", 307201, 0, 800, "645bc23803c721a4"},
  };
  for (const auto& c : cases) EXPECT_EQ(thumbnail_cache_key(c.path, c.size, c.seconds, c.max_size), c.key) << c.path;
}

class Thumbnails : public ::testing::Test {
 protected:
  TempFolder dir;
  fs::path cache() const { return dir / "cache"; }
  std::string at(const std::string& name) const { return (dir / name).string(); }

  std::vector<std::string> cache_entries() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(cache(), ec)) names.push_back(entry.path().filename().string());
    return names;
  }

  std::string expected_entry(const std::string& source, std::uint32_t max_size, const std::string& extension) const {
    struct stat info {};
    ::stat(source.c_str(), &info);
    return (cache() / (thumbnail_cache_key(source, static_cast<std::uint64_t>(info.st_size),
                                           static_cast<std::uint64_t>(info.st_mtim.tv_sec), max_size) +
                       extension))
        .string();
  }
};

std::string file_bytes(const fs::path& path) { return testing::slurp(path); }

void write_bytes(const fs::path& path, const std::string& bytes) { testing::put(path, bytes); }

std::string padded(std::string bytes, std::size_t size) {
  bytes.resize(std::max(size, bytes.size()), '\0');
  return bytes;
}

void put_be32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
}

void put_le32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A real small PNG whose header now declares another size (with a valid checksum).
std::string png_declaring(const fs::path& scratch, std::uint32_t width, std::uint32_t height) {
  testing::write_picture(scratch, Kind::png, 16, 16);
  std::string bytes = file_bytes(scratch);
  put_be32(bytes, 16, width);
  put_be32(bytes, 20, height);
  put_be32(bytes, 29, crc32(std::string_view(bytes).substr(12, 17)));
  return bytes;
}

// A real small JPEG whose frame header now declares another size.
std::string jpeg_declaring(const fs::path& scratch, std::uint16_t width, std::uint16_t height) {
  testing::write_picture(scratch, Kind::jpeg, 16, 16);
  std::string bytes = file_bytes(scratch);
  const auto frame = bytes.find("\xFF\xC0");
  bytes[frame + 5] = static_cast<char>(height >> 8);
  bytes[frame + 6] = static_cast<char>(height & 0xff);
  bytes[frame + 7] = static_cast<char>(width >> 8);
  bytes[frame + 8] = static_cast<char>(width & 0xff);
  return bytes;
}

// The 54-byte header of an uncompressed 24-bit bitmap (bottom-up), without its pixels.
std::string bmp_header(std::uint32_t width, std::uint32_t height, std::uint32_t compression = 0) {
  std::string bytes(54, '\0');
  bytes[0] = 'B';
  bytes[1] = 'M';
  put_le32(bytes, 10, 54);
  put_le32(bytes, 14, 40);
  put_le32(bytes, 18, width);
  put_le32(bytes, 22, height);
  bytes[26] = 1;
  bytes[28] = 24;
  put_le32(bytes, 30, compression);
  return bytes;
}

// Junk before a marker: decoders skip it with a warning, our header walk gives up.
std::string with_junk_before_tables(std::string jpeg) {
  jpeg.insert(jpeg.find("\xFF\xDB"), "\x00\x00\x00", 3);
  return jpeg;
}

TEST_F(Thumbnails, PicturesThatNeedNoThumbnailAreShownAsTheyAre) {
  // Header of a 2048 × 2048 PNG in a file of 200 KiB: few enough pixels and too small in
  // bytes to be opened.
  write_bytes(dir / "small.png", padded(png_declaring(dir / "scratch.png", 2048, 2048), 200 * 1024));
  write_bytes(dir / "limit.jpg", padded(jpeg_declaring(dir / "scratch.jpg", 2000, 1500), 307200));
  testing::write_picture(dir / "fits.png", Kind::png, 800, 600);
  write_bytes(dir / "noext", padded(png_declaring(dir / "scratch.png", 2000, 1500), 400 * 1024));
  // A picture that fits whose header our probe cannot walk (junk before a marker, which the
  // decoder tolerates): found to fit once decoded, and still not upscaled nor cached.
  testing::write_picture(dir / "scratch.jpg", Kind::jpeg, 900, 700);
  write_bytes(dir / "unprobed.jpg", padded(with_junk_before_tables(file_bytes(dir / "scratch.jpg")), 400 * 1024));

  ASSERT_GT(fs::file_size(dir / "fits.png"), 307200u);
  for (const char* name : {"small.png", "limit.jpg", "fits.png", "noext", "unprobed.jpg"}) {
    auto shown = thumbnail_path(cache(), at(name), 1600);
    ASSERT_TRUE(shown.ok()) << name << ": " << shown.error();
    EXPECT_EQ(*shown, at(name)) << name;
  }
  EXPECT_THAT(cache_entries(), ::testing::IsEmpty());
}

// A picture's weight in the web view is its pixels, not its file: a plain 4000 × 3000 picture
// is a few kilobytes on disk and 48 MB once drawn.
TEST_F(Thumbnails, PixelsNotBytesDecideWhatIsShownAsItIs) {
  testing::convert_picture({"-size", "4000x3000", "xc:steelblue", at("plain.png")});
  testing::convert_picture({"-size", "4000x3000", "xc:steelblue", at("plain.jpg")});
  testing::convert_picture({"-size", "4000x3000", "xc:steelblue", "PNG:" + at("plain-without-extension")});
  for (const char* name : {"plain.png", "plain.jpg", "plain-without-extension"}) {
    ASSERT_LT(fs::file_size(dir / name), largest_unthumbnailed_bytes) << name;
    auto shown = thumbnail_path(cache(), at(name), 1600);
    ASSERT_TRUE(shown.ok()) << name << ": " << shown.error();
    EXPECT_EQ(fs::path(*shown).parent_path(), cache()) << name;
    EXPECT_EQ(testing::picture_info(*shown).width, 1600) << name;
  }
  // The box a caller asks for still decides below the limit: a small file of few pixels that
  // does not fit is shown as it is.
  testing::convert_picture({"-size", "2000x1500", "xc:steelblue", at("few-pixels.png")});
  EXPECT_EQ(*thumbnail_path(cache(), at("few-pixels.png"), 1600), at("few-pixels.png"));
}

std::string be32_bytes(std::uint32_t value) {
  std::string bytes(4, '\0');
  put_be32(bytes, 0, value);
  return bytes;
}

std::string le_bytes(std::uint32_t value, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  return bytes;
}

// An ISO box: its size, its type and its content.
std::string box(const char* type, const std::string& content) { return be32_bytes(8 + content.size()) + type + content; }

// The boxes of an AVIF file down to the size of each picture it holds (the pixels do not
// matter to the size).
std::string avif_declaring(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> sizes) {
  std::string properties;
  for (const auto& [width, height] : sizes) properties += box("ispe", std::string(4, '\0') + be32_bytes(width) + be32_bytes(height));
  const std::string meta = box("meta", std::string(4, '\0') + box("hdlr", std::string(24, '\0')) +
                                           box("iprp", box("ipco", properties)));
  return box("ftyp", "avif" + std::string(4, '\0') + "mif1avif") + meta + box("mdat", std::string(64, '\1'));
}

// An icon whose first entry is a small bitmap and whose second is a PNG of the given size.
std::string icon_with_png(const fs::path& scratch, std::uint32_t width, std::uint32_t height) {
  const std::string png = png_declaring(scratch, width, height);
  std::string dib(40, '\0');
  put_le32(dib, 0, 40);
  put_le32(dib, 4, 16);
  put_le32(dib, 8, 32);
  const std::uint32_t first = 6 + 2 * 16;
  const std::uint32_t second = first + static_cast<std::uint32_t>(dib.size());
  std::string ico = le_bytes(0, 2) + le_bytes(1, 2) + le_bytes(2, 2);
  ico += std::string("\x10\x10\0\0", 4) + le_bytes(1, 2) + le_bytes(32, 2) + le_bytes(dib.size(), 4) + le_bytes(first, 4);
  ico += std::string(4, '\0') + le_bytes(1, 2) + le_bytes(32, 2) + le_bytes(png.size(), 4) + le_bytes(second, 4);
  return ico + dib + png;
}

// The web view draws GIF, AVIF and icon pictures itself and we never decode them: one with more
// pixels than may reach the page is refused, whatever its extension, before anything reads
// its frames; one whose size cannot be read is refused too, but a GIF's old rule stays.
TEST_F(Thumbnails, PicturesTheWebViewDrawsItselfAreMeasuredAndRefusedWhenTooLarge) {
  std::string gif = "GIF89a" + le_bytes(20000, 2) + le_bytes(20000, 2) + std::string(3, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;  // nullptr: shown as it is
  } cases[] = {
      {"bomb.gif", gif, "Image trop grande : 20000 × 20000 pixels"},
      {"bomb-gif.png", gif, "Image trop grande : 20000 × 20000 pixels"},
      {"bomb.avif", avif_declaring({{512, 512}, {20000, 20000}}), "Image trop grande : 20000 × 20000 pixels"},
      {"small.avif", avif_declaring({{1200, 800}, {600, 400}}), nullptr},
      {"broken.avif", avif_declaring({}).substr(0, 40), "Format d'image non pris en charge"},
      {"bomb.ico", icon_with_png(dir / "s.png", 20000, 20000), "Image trop grande : 20000 × 20000 pixels"},
      {"small.ico", icon_with_png(dir / "s.png", 48, 48), nullptr},
  };
  for (const auto& c : cases) {
    write_bytes(dir / c.name, c.bytes);
    auto shown = thumbnail_path(cache(), at(c.name), 1600);
    if (c.error == nullptr) {
      ASSERT_TRUE(shown.ok()) << c.name << ": " << shown.error();
      EXPECT_EQ(*shown, at(c.name));
    } else {
      ASSERT_FALSE(shown.ok()) << c.name << " gave " << *shown;
      EXPECT_EQ(shown.error(), c.error) << c.name;
    }
  }
  // Real files made by another program.
  testing::convert_picture({"-size", "32x32", "xc:red", at("real.ico")});
  EXPECT_EQ(*thumbnail_path(cache(), at("real.ico"), 16), at("real.ico"));
  testing::convert_picture({"-size", "300x200", "xc:red", at("real.avif")});
  EXPECT_EQ(*thumbnail_path(cache(), at("real.avif"), 100), at("real.avif"));
  testing::convert_picture({"-size", "3000x2000", "xc:red", at("large.avif")});
  EXPECT_EQ(thumbnail_path(cache(), at("large.avif"), 1600).error(), "Image trop grande : 3000 × 2000 pixels");
  EXPECT_THAT(cache_entries(), ::testing::IsEmpty());
}

TEST_F(Thumbnails, LargeJpegGivesABoundedEntryThatIsReusedUntilTheSourceChanges) {
  const std::string source = at("photo.JPG");
  testing::write_picture(source, Kind::jpeg, 4000, 3000);
  ASSERT_GT(fs::file_size(source), 307200u);

  auto first = thumbnail_path(cache(), source, 1600);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, expected_entry(source, 1600, ".jpg"));
  const auto info = testing::picture_info(*first);
  EXPECT_EQ(info.width, 1600);
  EXPECT_EQ(info.height, 1200);
  EXPECT_EQ(info.bands, 3);
  EXPECT_EQ(info.loader, "jpegload");
  struct stat built {};
  ::stat(first->c_str(), &built);

  auto again = thumbnail_path(cache(), source, 1600);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *first);
  struct stat reused {};
  ::stat(again->c_str(), &reused);
  EXPECT_EQ(reused.st_ino, built.st_ino) << "a cache hit must not rebuild the entry";

  // Another requested size and a newer modification time each give their own entry.
  auto smaller = thumbnail_path(cache(), source, 400);
  ASSERT_TRUE(smaller.ok());
  EXPECT_EQ(testing::picture_info(*smaller).width, 400);
  fs::last_write_time(source, fs::last_write_time(source) + std::chrono::seconds(5));
  auto touched = thumbnail_path(cache(), source, 1600);
  ASSERT_TRUE(touched.ok());
  EXPECT_NE(*touched, *first);
  EXPECT_TRUE(fs::exists(*first)) << "old entries stay";
  EXPECT_EQ(cache_entries().size(), 3u) << "no temporary file is left behind";
}

TEST_F(Thumbnails, TransparencyKeepsPngAndTheContentDecidesTheFormat) {
  testing::write_picture(dir / "calque.png", Kind::png, 2400, 1800, 4);
  fs::copy_file(dir / "calque.png", dir / "calque-mislabelled.jpg");
  for (const char* name : {"calque.png", "calque-mislabelled.jpg"}) {
    auto shown = thumbnail_path(cache(), at(name), 1600);
    ASSERT_TRUE(shown.ok()) << name << ": " << shown.error();
    EXPECT_EQ(*shown, expected_entry(at(name), 1600, ".png")) << name;
    const auto info = testing::picture_info(*shown);
    EXPECT_EQ(info.width, 1600);
    EXPECT_EQ(info.height, 1200);
    EXPECT_EQ(info.bands, 4);
    EXPECT_EQ(testing::pixel_at(*shown, 1500, 1100).alpha, 0) << name;
    EXPECT_EQ(testing::pixel_at(*shown, 100, 100).alpha, 255) << name;
  }
}

TEST_F(Thumbnails, SidewaysPhotoStandsUpright) {
  // Stored 2400 × 1600 with the red half on the left, tagged "rotate 90° clockwise to view".
  const std::string source = at("portrait.jpg");
  testing::write_picture(source, Kind::jpeg, 2400, 1600, 3, 6);
  auto shown = thumbnail_path(cache(), source, 1600);
  ASSERT_TRUE(shown.ok()) << shown.error();
  const auto info = testing::picture_info(*shown);
  EXPECT_EQ(info.width, 1067);
  EXPECT_EQ(info.height, 1600);
  const auto top = testing::pixel_at(*shown, info.width / 2, 50);
  const auto bottom = testing::pixel_at(*shown, info.width / 2, info.height - 50);
  EXPECT_GT(top.r, 150);
  EXPECT_LT(top.b, 100);
  EXPECT_GT(bottom.b, 150);
  EXPECT_LT(bottom.r, 100);
}

TEST_F(Thumbnails, WebpAndEveryBitmapLayoutDecodeTheRightWayRound) {
  testing::write_picture(dir / "source.png", Kind::png, 2000, 1500);
  testing::write_picture(dir / "source-alpha.png", Kind::png, 2000, 1500, 4);
  testing::write_picture(dir / "photo.webp", Kind::webp, 2000, 1500);
  const std::string png = at("source.png");
  testing::convert_picture({png, at("v5.bmp")});
  testing::convert_picture({png, "BMP3:" + at("v3.bmp")});
  testing::convert_picture({png, "BMP2:" + at("core.bmp")});
  testing::convert_picture({png, "-type", "Palette", "-compress", "none", "BMP3:" + at("palette.bmp")});
  testing::convert_picture({png, "-define", "bmp:subtype=RGB565", at("rgb565.bmp")});
  testing::convert_picture({at("source-alpha.png"), at("alpha.bmp")});

  struct Case {
    const char* name;
    const char* extension;
    bool alpha;
  } cases[] = {
      {"photo.webp", ".jpg", false}, {"v5.bmp", ".jpg", false},     {"v3.bmp", ".jpg", false},
      {"core.bmp", ".jpg", false},   {"palette.bmp", ".jpg", false}, {"rgb565.bmp", ".jpg", false},
      {"alpha.bmp", ".png", true},
  };
  for (const auto& c : cases) {
    ASSERT_GT(fs::file_size(dir / c.name), 307200u) << c.name;
    auto shown = thumbnail_path(cache(), at(c.name), 800);
    ASSERT_TRUE(shown.ok()) << c.name << ": " << shown.error();
    EXPECT_EQ(*shown, expected_entry(at(c.name), 800, c.extension)) << c.name;
    const auto info = testing::picture_info(*shown);
    EXPECT_EQ(info.width, 800) << c.name;
    EXPECT_EQ(info.height, 600) << c.name;
    const auto left = testing::pixel_at(*shown, 100, 50);
    const auto right = testing::pixel_at(*shown, 700, 50);
    EXPECT_GT(left.r, 150) << c.name;
    EXPECT_LT(left.b, 100) << c.name;
    EXPECT_GT(right.b, 150) << c.name;
    EXPECT_LT(right.r, 100) << c.name;
    if (c.alpha) {
      EXPECT_EQ(testing::pixel_at(*shown, 750, 550).alpha, 0) << c.name;
      EXPECT_EQ(testing::pixel_at(*shown, 50, 550).alpha, 255) << c.name;
    }
  }
}

TEST_F(Thumbnails, HostileOrUnknownFilesAreRefusedBeforeAnyDecode) {
  const std::size_t size = 400 * 1024;
  std::string truncated_bmp = bmp_header(5000, 5000);
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"bomb.png", padded(png_declaring(dir / "s.png", 60000, 60000), size), "Image trop grande : 60000 × 60000 pixels"},
      {"bomb.jpg", padded(jpeg_declaring(dir / "s.jpg", 60000, 60000), size), "Image trop grande : 60000 × 60000 pixels"},
      {"bomb-unprobed.jpg", padded(with_junk_before_tables(jpeg_declaring(dir / "s.jpg", 60000, 50000)), size),
       "Image trop grande : 60000 × 50000 pixels"},
      {"bomb.bmp", padded(bmp_header(30000, 30000), size), "Image trop grande : 30000 × 30000 pixels"},
      {"short.bmp", padded(bmp_header(5000, 5000), size), "BMP illisible : données tronquées"},
      {"rle.bmp", padded(bmp_header(2000, 2000, 1), size), "BMP illisible : compression non prise en charge"},
      {"notes.jpg", padded("Il était une fois", size), "Format d'image non pris en charge"},
  };
  for (const auto& c : cases) {
    write_bytes(dir / c.name, c.bytes);
    auto shown = thumbnail_path(cache(), at(c.name), 1600);
    ASSERT_FALSE(shown.ok()) << c.name << " gave " << *shown;
    EXPECT_EQ(shown.error(), c.error) << c.name;
  }
  EXPECT_THAT(cache_entries(), ::testing::IsEmpty());
}

TEST_F(Thumbnails, CommandAnswersFromTheApplicationCacheFolder) {
  testing::CommandHarness harness(AppEnvironment{dir / "app-cache"});
  testing::write_picture(dir / "cover.webp", Kind::webp, 3000, 2000);
  const std::string source = at("cover.webp");

  // Many requests for one picture at once: each answers the one whole entry.
  constexpr int requests = 6;
  std::vector<Reply> replies;
  for (int i = 0; i < requests; ++i) {
    ASSERT_TRUE(harness.handler().handle("image_thumbnail", Json{{"path", source}, {"maxSize", 1600}},
                                         [&](Reply r) { replies.push_back(std::move(r)); }));
  }
  ASSERT_TRUE(harness.loop().run_until([&] { return replies.size() == requests; }));
  const fs::path folder = dir / "app-cache" / "thumbnails";
  for (const auto& reply : replies) {
    ASSERT_FALSE(reply.is_error()) << reply.error;
    EXPECT_EQ(reply.value, replies.front().value);
  }
  EXPECT_EQ(fs::path(replies.front().value.get<std::string>()).parent_path(), folder);
  EXPECT_EQ(testing::picture_info(replies.front().value.get<std::string>()).width, 1600);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  EXPECT_EQ(harness.call("image_thumbnail", Json{{"path", at("missing.jpg")}, {"maxSize", 1600}}).error,
            "Image introuvable : No such file or directory (os error 2)");
}

// ---- what the page would read or decode without bound ---------------------------------

// An SVG whose every level uses the one below ten times: 10^10 rectangles from 3 KB.
std::string nested_use_svg(int levels) {
  std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='100' height='100'>"
      "<defs><rect id='l0' width='1' height='1' fill='red'/>";
  for (int level = 1; level < levels; ++level) {
    svg += "<g id='l" + std::to_string(level) + "'>";
    for (int k = 0; k < 10; ++k) svg += "<use xlink:href='#l" + std::to_string(level - 1) + "' x='" + std::to_string(k) + "'/>";
    svg += "</g>";
  }
  return svg + "</defs><use xlink:href='#l" + std::to_string(levels - 1) + "'/></svg>";
}

// Nine levels of entities, each ten of the one below: a gigabyte of text from 600 bytes.
std::string billion_laughs_svg() {
  std::string svg = "<?xml version='1.0'?>\n<!DOCTYPE svg [\n<!ENTITY a 'lollollollollollollollollollol'>\n";
  for (char entity = 'b'; entity <= 'i'; ++entity) {
    svg += std::string("<!ENTITY ") + entity + " '";
    for (int k = 0; k < 10; ++k) svg += std::string("&") + static_cast<char>(entity - 1) + ";";
    svg += "'>\n";
  }
  return svg + "]>\n<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'><text y='20'>&i;</text></svg>\n";
}

// A GIF whose logical screen says 1 × 1 and whose one frame is `width` × `height`.
std::string gif_with_frame(std::uint32_t width, std::uint32_t height) {
  std::string gif = "GIF89a" + le_bytes(1, 2) + le_bytes(1, 2) + std::string("\x80\0\0", 3) + std::string(6, '\0');
  gif += "\x2C" + le_bytes(0, 4) + le_bytes(width, 2) + le_bytes(height, 2) + std::string(1, '\0');
  return gif + std::string("\x02\x02\x4C\x01\x00\x3B", 6);
}

// A file of `size` bytes that begins with `start`; the rest is a hole, no disk space.
void write_sparse(const fs::path& path, const std::string& start, std::uint64_t size) {
  write_bytes(path, start);
  fs::resize_file(path, size);
}

std::string base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t chunk = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(chunk >> 18) & 63];
    out += alphabet[(chunk >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[chunk & 63] : '=';
  }
  return out;
}

std::string svg_embedding(const std::string& png) {
  return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='200' height='100'>"
         "<image width='200' height='100' xlink:href='data:image/png;base64," + base64(png) + "'/></svg>";
}

// Each of these, linked from a book, took the web view's process to gigabytes or froze the
// window: none is ever shown as it is. Refused with the reason the page shows, or replaced
// by a bounded copy.
TEST_F(Thumbnails, PicturesThePageCannotHoldAreRefusedOrCopiedNeverShownAsTheyAre) {
  fs::create_symlink("/dev/zero", dir / "zero.png");
  ASSERT_EQ(::mkfifo(at("pipe.png").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.png");
  write_bytes(dir / "nested.svg", nested_use_svg(11));
  write_bytes(dir / "laughs.svg", billion_laughs_svg());
  write_bytes(dir / "frame.gif", gif_with_frame(16000, 16000));
  write_bytes(dir / "frame-as.png", gif_with_frame(16000, 16000));
  write_bytes(dir / "empty.gif", padded("GIF89a", 400 * 1024));
  write_bytes(dir / "gif-as.webp", padded("GIF89a", 400 * 1024));
  write_bytes(dir / "cut.png", padded("<svg xmlns='http://www.w3.org/2000/svg'>", 400 * 1024));
  write_bytes(dir / "s.png", "");
  testing::write_picture(dir / "s.png", Kind::png, 16, 16);
  write_bytes(dir / "bomb-inside.svg", svg_embedding(png_declaring(dir / "s2.png", 20000, 20000)));
  ASSERT_LT(fs::file_size(dir / "nested.svg"), 4000u);
  ASSERT_LT(fs::file_size(dir / "laughs.svg"), 1000u);

  const std::string not_a_file = "Image illisible : ce n'est pas un fichier ordinaire";
  const std::string svg_refused = "Dessin SVG refusé : ";
  struct Case {
    const char* name;
    std::string error;  // the whole reason, or its beginning when it ends in a space
  } cases[] = {
      {"zero.png", not_a_file},
      {"pipe.png", not_a_file},
      {"folder.png", not_a_file},
      // Stopped by the drawing library's bound on references, or by its time on a loaded machine.
      {"nested.svg", "Dessin SVG "},
      {"laughs.svg", svg_refused},
      {"frame.gif", "Image trop grande : 16000 × 16000 pixels"},
      {"frame-as.png", "Image trop grande : 16000 × 16000 pixels"},
      {"empty.gif", "gifload_source: "},
      {"gif-as.webp", "gifload_source: "},
      {"cut.png", svg_refused},
      {"bomb-inside.svg", "Dessin SVG refusé : images intégrées trop grandes"},
  };
  for (const auto& c : cases) {
    auto shown = thumbnail_path(cache(), at(c.name), direct_view_box);
    ASSERT_FALSE(shown.ok()) << c.name << " gave " << *shown;
    if (c.error.ends_with(" ")) {
      EXPECT_THAT(shown.error(), ::testing::StartsWith(c.error)) << c.name;
    } else {
      EXPECT_EQ(shown.error(), c.error) << c.name;
    }
  }
  EXPECT_THAT(cache_entries(), ::testing::IsEmpty());

  // One pixel followed by a gigabyte (half a gigabyte for WebP): a copy of the one pixel.
  testing::write_picture(dir / "pixel.png", Kind::png, 1, 1);
  write_sparse(dir / "heavy.png", file_bytes(dir / "pixel.png"), 1ull << 30);
  testing::write_picture(dir / "pixel.webp", Kind::webp, 1, 1);
  write_sparse(dir / "heavy.webp", file_bytes(dir / "pixel.webp"), 500ull << 20);
  // Its size read by the decoder only, our header walk giving up.
  testing::write_picture(dir / "pixel.jpg", Kind::jpeg, 1, 1);
  write_sparse(dir / "heavy-unprobed.jpg", with_junk_before_tables(file_bytes(dir / "pixel.jpg")), 100ull << 20);
  for (const char* name : {"heavy.png", "heavy.webp", "heavy-unprobed.jpg"}) {
    auto shown = thumbnail_path(cache(), at(name), direct_view_box);
    ASSERT_TRUE(shown.ok()) << name << ": " << shown.error();
    EXPECT_EQ(fs::path(*shown).parent_path(), cache()) << name;
    EXPECT_LT(fs::file_size(*shown), 4096u) << name;
    EXPECT_EQ(testing::picture_info(*shown).width, 1) << name;
  }
}

std::string read_all(int fd) {
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return bytes;
}

// The shell streams what it is handed open: the picture or its copy, from its first byte,
// and only what was measured.
TEST_F(Thumbnails, WhatIsStreamedIsTheFileThatWasMeasured) {
  testing::write_picture(dir / "fits.png", Kind::png, 300, 200);
  testing::write_picture(dir / "pixel.png", Kind::png, 1, 1);
  write_sparse(dir / "heavy.png", file_bytes(dir / "pixel.png"), 1ull << 30);
  fs::create_symlink("/dev/zero", dir / "zero.png");

  auto fits = picture_to_show(cache(), at("fits.png"), direct_view_box);
  ASSERT_TRUE(fits.ok()) << fits.error();
  EXPECT_EQ(fits->path, at("fits.png"));
  EXPECT_EQ(read_all(fits->fd), file_bytes(dir / "fits.png"));

  // Asked twice: once built, once found in the cache.
  for (int k = 0; k < 2; ++k) {
    auto heavy = picture_to_show(cache(), at("heavy.png"), direct_view_box);
    ASSERT_TRUE(heavy.ok()) << heavy.error();
    EXPECT_EQ(fs::path(heavy->path).parent_path(), cache());
    EXPECT_EQ(read_all(heavy->fd), file_bytes(heavy->path));
  }
  EXPECT_EQ(picture_to_show(cache(), at("zero.png"), direct_view_box).error(),
            "Image illisible : ce n'est pas un fichier ordinaire");
}

// A drawing is drawn here, at most at the size asked, and never shown as it is.
TEST_F(Thumbnails, DrawingsAreRasterisedWithinTheBox) {
  write_bytes(dir / "flag.svg",
              "<?xml version='1.0'?>\n<svg xmlns='http://www.w3.org/2000/svg' width='8000' height='6000'>"
              "<rect width='4000' height='6000' fill='#f00'/><rect x='4000' width='4000' height='6000' fill='#00f'/></svg>");
  write_bytes(dir / "small.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'><rect width='40' height='20' fill='#0f0'/></svg>");
  testing::write_picture(dir / "photo.png", Kind::png, 200, 100);
  write_bytes(dir / "framed.svg", svg_embedding(file_bytes(dir / "photo.png")));

  auto flag = thumbnail_path(cache(), at("flag.svg"), 1600);
  ASSERT_TRUE(flag.ok()) << flag.error();
  EXPECT_EQ(fs::path(*flag).parent_path(), cache());
  EXPECT_EQ(testing::picture_info(*flag).width, 1600);
  EXPECT_EQ(testing::picture_info(*flag).height, 1200);
  EXPECT_GT(testing::pixel_at(*flag, 100, 600).r, 200);
  EXPECT_GT(testing::pixel_at(*flag, 1500, 600).b, 200);
  // A second request finds the entry.
  EXPECT_EQ(*thumbnail_path(cache(), at("flag.svg"), 1600), *flag);

  for (const char* name : {"small.svg", "framed.svg"}) {
    auto shown = thumbnail_path(cache(), at(name), 1600);
    ASSERT_TRUE(shown.ok()) << name << ": " << shown.error();
    EXPECT_EQ(fs::path(*shown).parent_path(), cache()) << name;
  }
  EXPECT_EQ(testing::picture_info(*thumbnail_path(cache(), at("small.svg"), 1600)).width, 40);
  EXPECT_EQ(testing::picture_info(*thumbnail_path(cache(), at("framed.svg"), 1600)).width, 200);

  write_sparse(dir / "heavy.svg", "<svg xmlns='http://www.w3.org/2000/svg'>", largest_svg_bytes + 1);
  EXPECT_EQ(thumbnail_path(cache(), at("heavy.svg"), 1600).error(),
            "Dessin SVG trop lourd : " + std::to_string(largest_svg_bytes + 1) + " octets");

  // Thousands of large blurred shapes: minutes of drawing, stopped at its time.
  std::string slow =
      "<svg xmlns='http://www.w3.org/2000/svg' width='2000' height='2000'><defs><filter id='b' x='-50%' y='-50%' "
      "width='200%' height='200%'><feGaussianBlur stdDeviation='80'/></filter></defs>";
  for (int k = 0; k < 3000; ++k) {
    slow += "<circle cx='" + std::to_string(k * 37 % 2000) + "' cy='" + std::to_string(k * 91 % 2000) +
            "' r='300' fill='#" + std::to_string(100000 + k) + "' filter='url(#b)'/>";
  }
  write_bytes(dir / "slow.svg", slow + "</svg>");
  EXPECT_EQ(thumbnail_path(cache(), at("slow.svg"), 1600).error(),
            "Dessin SVG trop long à tracer (plus de " + std::to_string(svg_render_seconds) + " s)");
}

// Animations reach the page as they are only when all their frames together are few pixels;
// a progressive JPEG is refused when its coefficients alone would outweigh what one decode
// may hold, however small the copy asked for.
TEST_F(Thumbnails, AnimationsAndProgressivePicturesAreBoundedByWhatTheyHold) {
  testing::convert_picture({"-size", "600x400", "xc:red", "xc:blue", "xc:green", at("short.gif")});
  EXPECT_EQ(*thumbnail_path(cache(), at("short.gif"), direct_view_box), at("short.gif"));
  // 40 frames of 1200 × 800: 38 million pixels over all frames.
  std::vector<std::string> frames = {"-size", "1200x800"};
  for (int k = 0; k < 40; ++k) frames.push_back(k % 2 ? "xc:red" : "xc:blue");
  frames.push_back(at("long.gif"));
  testing::convert_picture(frames);
  auto still = thumbnail_path(cache(), at("long.gif"), direct_view_box);
  ASSERT_TRUE(still.ok()) << still.error();
  EXPECT_EQ(fs::path(*still).parent_path(), cache());
  EXPECT_EQ(testing::picture_info(*still).width, 1200);
  EXPECT_EQ(testing::picture_info(*still).height, 800);

  testing::convert_picture({"-size", "3000x2000", "gradient:red-blue", "-interlace", "JPEG", at("progressive.jpg")});
  auto small = thumbnail_path(cache(), at("progressive.jpg"), 800);
  ASSERT_TRUE(small.ok()) << small.error();
  EXPECT_EQ(testing::picture_info(*small).width, 800);
  std::string huge = file_bytes(dir / "progressive.jpg");
  const auto frame = huge.find("\xFF\xC2");
  ASSERT_NE(frame, std::string::npos);
  for (const int at_byte : {5, 7}) {
    huge[frame + at_byte] = static_cast<char>(10950 >> 8);
    huge[frame + at_byte + 1] = static_cast<char>(10950 & 0xff);
  }
  write_bytes(dir / "huge-progressive.jpg", huge);
  EXPECT_EQ(thumbnail_path(cache(), at("huge-progressive.jpg"), 800).error(), "Image trop grande : 10950 × 10950 pixels");
}

// Resident memory at its highest so far in this process, in bytes.
std::uint64_t peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// Six pictures of 10950 × 10950 (360 MB each once decoded) asked for at once: bitmaps, a
// JPEG, a PNG and a WebP. The decodes wait their turn and each holds only its shrunk copy,
// so the process grows by a small part of one picture.
TEST_F(Thumbnails, LargePicturesAskedTogetherHoldOnlyTheirCopies) {
  constexpr std::uint32_t side = 10950;
  const std::uint64_t stride = (side * 3 + 3) / 4 * 4;
  std::vector<std::string> names;
  for (int k = 0; k < 3; ++k) {
    // Black pixels in a hole of the file: no disk space, all of it read.
    names.push_back("large" + std::to_string(k) + ".bmp");
    write_sparse(dir / names.back(), bmp_header(side, side), 54 + stride * side);
  }
  for (const char* name : {"large.jpg", "large.png", "large.webp"}) {
    // Made by another program, whose memory is not this one's.
    ProcessRequest request;
    request.argv = {"vips", "black", at(name), std::to_string(side), std::to_string(side), "--bands", "3"};
    auto made = run_process(request);
    ASSERT_TRUE(made && made->success()) << name << ": " << (made ? made->stderr_text : made.error());
    names.push_back(name);
  }
  testing::start_vips_for_tests();
  const std::uint64_t before = peak_resident_bytes();
  std::vector<Result<std::string>> shown(names.size(), make_error(""));
  std::vector<std::thread> askers;
  for (std::size_t k = 0; k < names.size(); ++k) {
    askers.emplace_back([&, k] { shown[k] = thumbnail_path(cache(), at(names[k]), direct_view_box); });
  }
  for (auto& asker : askers) asker.join();
  const std::uint64_t grown = peak_resident_bytes() - before;
  for (std::size_t k = 0; k < names.size(); ++k) {
    ASSERT_TRUE(shown[k].ok()) << names[k] << ": " << shown[k].error();
    EXPECT_EQ(testing::picture_info(*shown[k]).width, static_cast<int>(direct_view_box)) << names[k];
  }
  EXPECT_LT(grown, 120ull << 20) << "grew by " << (grown >> 20) << " MiB";
}

}  // namespace
}  // namespace velmora
