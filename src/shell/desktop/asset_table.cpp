/*
 * Serves the packed front end. find_asset resolves a request path against the packed table by
 * exact keys through a fixed order of fallbacks, content_type_for maps a file's extension to a
 * header value, and unpack_asset inflates one Brotli stream into a buffer of its recorded size.
 */
#include "shell/desktop/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace velmora {
namespace {

// A linear scan in which the first asset with an equal key wins.
const PackedAsset* find_exact(std::span<const PackedAsset> assets, std::string_view key) {
  auto found = std::find_if(assets.begin(), assets.end(), [&](const PackedAsset& a) { return a.key == key; });
  return found == assets.end() ? nullptr : &*found;
}

std::string lowercase_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name, so "/a.b/c" has no extension, while
  // "/x.PNG" gives "png".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(path.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

const PackedAsset* find_asset(std::span<const PackedAsset> assets, std::string_view path) {
  // An empty path is taken as the root, which also keeps requested.back() below from reading an
  // empty string.
  const std::string requested(path.empty() ? "/" : path);
  if (const auto* a = find_exact(assets, requested)) return a;
  if (const auto* a = find_exact(assets, requested + ".html")) return a;
  // For "/guide" this tries "/guide/index.html"; for "/guide/" it tries the same key rather than
  // one with a doubled slash.
  const std::string folder_index = requested + (requested.back() == '/' ? "index.html" : "/index.html");
  if (const auto* a = find_exact(assets, folder_index)) return a;
  return find_exact(assets, "/index.html");
}

std::string content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> types{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"txt", "text/plain; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"bmp", "image/bmp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"eot", "application/vnd.ms-fontobject"},
      {"wasm", "application/wasm"},
  }};
  const std::string ext = lowercase_extension(path);
  for (const auto& [known, type] : types) {
    if (ext == known) return std::string(type);
  }
  return "application/octet-stream";
}

Result<std::string> unpack_asset(const PackedAsset& asset) {
  // The buffer is sized to the recorded unpacked size; a stream that fails to decode or yields
  // another length is reported as damaged.
  std::string out(asset.unpacked_size, '\0');
  size_t size = out.size();
  const auto status = BrotliDecoderDecompress(asset.packed_size, asset.data, &size, reinterpret_cast<uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != asset.unpacked_size) {
    return make_error("packed file " + std::string(asset.key) + " is damaged");
  }
  return out;
}

}  // namespace velmora
