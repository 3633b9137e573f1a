/*
 * Exercises the packed front-end table. find_asset picks which packed file answers a request path,
 * unpack_asset inflates a Brotli stream back to its declared size, and content_type_for names a
 * type from the extension. PackedFrontEnd lets each test state the files it serves as plain
 * readable strings.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/desktop/asset_table.hpp"

namespace velmora {
namespace {

// A small packed front end built the way the packer builds it.
class PackedFrontEnd {
 public:
  // Compresses each file at quality 5 into a buffer of Brotli's worst-case size plus some slack,
  // then trims the buffer to the size the encoder reports back.
  explicit PackedFrontEnd(std::vector<std::pair<std::string, std::string>> files) {
    for (auto& [key, content] : files) {
      std::string packed(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
      size_t size = packed.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                            reinterpret_cast<const uint8_t*>(content.data()), &size, reinterpret_cast<uint8_t*>(packed.data()));
      packed.resize(size);
      keys_.push_back(key);
      streams_.push_back(std::move(packed));
      sizes_.push_back(content.size());
    }
    // The entries are made only after every string is in place, because each holds a pointer into
    // streams_. Pointers taken while streams_ was still growing could be left dangling by its
    // reallocation. For the same reason the object must outlive the span that assets() returns.
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      assets_.push_back({keys_[i], reinterpret_cast<const unsigned char*>(streams_[i].data()), streams_[i].size(), sizes_[i]});
    }
  }
  std::span<const PackedAsset> assets() const { return assets_; }

 private:
  // Parallel vectors, where index i of each describes the same file; together they own the bytes
  // that assets_ points to.
  std::vector<std::string> keys_;
  std::vector<std::string> streams_;
  std::vector<std::size_t> sizes_;
  std::vector<PackedAsset> assets_;
};

TEST(AssetTable, LookupOrderServesTheSinglePageForAnyPath) {
  // The cases show the lookup order: the path as given, then the path with ".html" added, then the
  // folder's index.html, and finally /index.html. An empty path or "/" goes straight to
  // /index.html.
  const PackedFrontEnd front_end({{"/index.html", "<main page>"},
                                  {"/about.html", "<about>"},
                                  {"/about", "<about without extension>"},
                                  {"/guide/index.html", "<guide>"},
                                  {"/assets/index-abc.js", "js"},
                                  {"/logo.svg", "<svg/>"}});
  struct Case {
    const char* path;
    const char* served;
  } cases[] = {
      {"/index.html", "/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/about", "/about"},                 // unchanged path wins over ".html"
      {"/logo", "/index.html"},             // only ".html" is ever appended
      {"/guide", "/guide/index.html"},      // the folder's index.html
      {"/guide/", "/guide/index.html"},
      {"/assets/index-abc.js", "/assets/index-abc.js"},
      {"/assets/index-old.js", "/index.html"},  // not in the table
      {"/no/such/page", "/index.html"},
      {"/LOGO.SVG", "/index.html"},  // keys are case-sensitive
  };
  for (const auto& c : cases) {
    const PackedAsset* found = find_asset(front_end.assets(), c.path);
    ASSERT_NE(found, nullptr) << c.path;
    EXPECT_EQ(found->key, c.served) << c.path;
  }
  // Without /index.html in the table there is no last resort: "/about" still finds "/about.html",
  // but an unknown path gives nullptr.
  const PackedFrontEnd about_only({{std::string("/about.html"), std::string("<about>")}});
  EXPECT_EQ(find_asset(about_only.assets(), "/about")->key, "/about.html");
  EXPECT_EQ(find_asset(about_only.assets(), "/elsewhere"), nullptr);
}

TEST(AssetTable, UnpacksStreamsAndRefusesDamagedOnes) {
  std::string big;
  // About a megabyte of text, so one stream is far larger than the others. The accented character
  // in the page checks that multi-byte text comes back byte for byte.
  for (int i = 0; i < 100000; ++i) big += "line " + std::to_string(i) + "\n";
  const PackedFrontEnd front_end({{"/index.html", "<!doctype html>é"}, {"/big.js", big}, {"/empty.css", ""}});
  EXPECT_EQ(*unpack_asset(front_end.assets()[0]), "<!doctype html>é");
  EXPECT_EQ(*unpack_asset(front_end.assets()[1]), big);
  EXPECT_EQ(*unpack_asset(front_end.assets()[2]), "");

  // Halving packed_size cuts the stream short, and an unpacked_size one byte too large means the
  // stream ends before the declared size. Both must be refused rather than returned short.
  PackedAsset truncated = front_end.assets()[1];
  truncated.packed_size /= 2;
  EXPECT_FALSE(unpack_asset(truncated).ok());
  PackedAsset wrong_size = front_end.assets()[0];
  wrong_size.unpacked_size += 1;
  EXPECT_FALSE(unpack_asset(wrong_size).ok());
}

TEST(AssetTable, ContentTypesByExtension) {
  // The extension is taken from the last path component only, so "/home/a.b/README" has none
  // despite its folder's dot. It is matched without regard to case, so ".JPG" gives image/jpeg,
  // unlike the case-sensitive asset keys. Anything unknown is application/octet-stream.
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-x1.js", "text/javascript; charset=utf-8"},
      {"/assets/index-x1.css", "text/css; charset=utf-8"},
      {"/logo.svg", "image/svg+xml"},
      {"/assets/forkawesome-webfont-a.woff2", "font/woff2"},
      {"/assets/forkawesome-webfont-a.woff", "font/woff"},
      {"/assets/forkawesome-webfont-a.ttf", "font/ttf"},
      {"/assets/forkawesome-webfont-a.eot", "application/vnd.ms-fontobject"},
      {"/home/a/livre/images/Cover.JPG", "image/jpeg"},
      {"/home/a/livre/images/x.webp", "image/webp"},
      {"/home/a.b/README", "application/octet-stream"},
      {"/no-extension", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace velmora
