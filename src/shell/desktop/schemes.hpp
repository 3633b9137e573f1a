#pragma once
// The two URL schemes the web view knows besides the web's own: the application's scheme,
// which serves the packed front end from memory, and the local-file scheme, which serves any
// file on the machine to the application's page (book images, thumbnails, covers).
#include <webkit2/webkit2.h>

#include <functional>
#include <span>
#include <string>

#include "book/thumbnails.hpp"
#include "util/result.hpp"

#include "shell/desktop/packed_assets.hpp"

namespace velmora {

inline constexpr const char* app_scheme = "velmora";

// Registers both schemes on the context and marks them secure, so the page keeps the
// facilities browsers reserve for secure origins (random UUIDs, the clipboard).
// Requests under the channel's transfer path go to `serve_transfer` instead of the assets.
//
// `shown_file` opens the file served for a local path (the path itself, or a bounded rendition
// of a picture the page may not draw as it is) or refuses it; it runs on a worker thread,
// since it may read and scale a large picture.
using ShownFile = std::function<Result<ShownPicture>(const std::string& path)>;
//
// The application's pages are served with `page_policy` as their content security policy
// (none when empty).
void register_schemes(WebKitWebContext* context, std::span<const PackedAsset> assets,
                      std::function<void(WebKitURISchemeRequest*)> serve_transfer, ShownFile shown_file,
                      std::string page_policy);

}  // namespace velmora
