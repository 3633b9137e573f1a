#pragma once
// What the build packs into the executable (tools/asset-packer writes the definitions): the
// front end's files as brotli streams keyed by URL path, the built-in configuration and the
// raw window icon.
#include <cstddef>
#include <span>
#include <string_view>

namespace velmora {

struct PackedAsset {
  std::string_view key;  // the URL path, such as "/index.html"
  const unsigned char* data;
  std::size_t packed_size;
  std::size_t unpacked_size;
};

std::span<const PackedAsset> packed_assets();
std::string_view packed_config_json();
// 64 x 64 pixels, 4 bytes each (red, green, blue, alpha), rows top to bottom.
std::span<const unsigned char> window_icon_rgba();

}  // namespace velmora
