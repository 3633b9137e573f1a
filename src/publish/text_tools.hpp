#pragma once
// Small path helpers shared by the export and history modules.
#include "util/white_space.hpp"
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// `path` with the leading components of `folder` removed, component by component (repeated
// and trailing separators and inner "." do not count), or nothing when `path` does not lie
// under `folder`. A path equal to the folder gives the empty path.
std::optional<std::filesystem::path> path_below(const std::filesystem::path& path, const std::filesystem::path& folder);

// The last component of `path` as a name ("/a/b/" gives "b"), or nothing for a root, ".",
// ".." or an empty path.
std::optional<std::string> last_component(const std::filesystem::path& path);

}  // namespace velmora
