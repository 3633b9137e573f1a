#pragma once
// Everything the application is built from, taken from what the build packed in.
#include <span>

#include "shell/desktop/app_config.hpp"
#include "shell/desktop/packed_assets.hpp"

namespace velmora {

struct AppContext {
  AppConfig config;
  std::span<const PackedAsset> assets;
  std::span<const unsigned char> icon_rgba;
};

}  // namespace velmora
