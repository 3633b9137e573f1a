/*
 * Compares paths component by component rather than as text. Both helpers first reduce a path to
 * the components that name something, so repeated or trailing separators never change a result.
 */
#include "publish/text_tools.hpp"

#include <vector>

namespace velmora {
namespace {

// The components that name something: no empty trailing name, no "." after the first.
std::vector<std::filesystem::path> meaningful_components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts;
  for (const auto& part : path) {
    if (part.empty()) continue;
    // A leading "." is kept, so "./a" does not lie under "a".
    if (part == "." && !parts.empty()) continue;
    parts.push_back(part);
  }
  return parts;
}

}  // namespace

std::optional<std::filesystem::path> path_below(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto inner = meaningful_components(path);
  const auto outer = meaningful_components(folder);
  // A folder with more components cannot hold the path, and this check keeps the index loop below
  // inside `inner`.
  if (outer.size() > inner.size()) return std::nullopt;
  for (std::size_t i = 0; i < outer.size(); ++i) {
    if (inner[i] != outer[i]) return std::nullopt;
  }
  std::filesystem::path rest;
  for (std::size_t i = outer.size(); i < inner.size(); ++i) rest /= inner[i];
  return rest;
}

std::optional<std::string> last_component(const std::filesystem::path& path) {
  const auto parts = meaningful_components(path);
  if (parts.empty()) return std::nullopt;
  const auto& last = parts.back();
  if (last == "." || last == ".." || last == last.root_directory() || last.has_root_directory()) return std::nullopt;
  return last.string();
}

}  // namespace velmora
