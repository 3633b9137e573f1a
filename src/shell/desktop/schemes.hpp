#pragma once
// The two URL schemes the web view knows besides the web's own: the application's scheme,
// which serves the packed front end from memory, and the local-file scheme, which serves any
// file on the machine to the application's page (book images, thumbnails, covers).
#include <webkit2/webkit2.h>

#include <functional>
#include <span>

#include "shell/desktop/packed_assets.hpp"

namespace velmora {

inline constexpr const char* app_scheme = "velmora";

// Registers both schemes on the context and marks them secure, so the page keeps the
// facilities browsers reserve for secure origins (random UUIDs, the clipboard).
// Requests under the channel's transfer path go to `serve_transfer` instead of the assets.
void register_schemes(WebKitWebContext* context, std::span<const PackedAsset> assets,
                      std::function<void(WebKitURISchemeRequest*)> serve_transfer);

}  // namespace velmora
