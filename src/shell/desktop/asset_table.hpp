#pragma once
// The packed front end as the page's requests see it: the lookup that lets the single-page
// front end answer any path, the content type of each file, and the unpacking of a stream.
#include <span>
#include <string>
#include <string_view>

#include "shell/desktop/packed_assets.hpp"
#include "util/result.hpp"

namespace velmora {

// Looks the decoded request path up unchanged, then with ".html" appended, then as the
// folder's "index.html", and falls back to "/index.html"; nullptr only when even that is absent.
const PackedAsset* find_asset(std::span<const PackedAsset> assets, std::string_view path);

// The Content-Type header for a file, by its extension ("application/octet-stream" when unknown).
std::string content_type_for(std::string_view path);

Result<std::string> unpack_asset(const PackedAsset& asset);

}  // namespace velmora
