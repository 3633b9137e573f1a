#include "publish/text_tools.hpp"

#include <vector>

namespace velmora {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the character starting at `i` (valid UTF-8) and gives its length in bytes.
char32_t decode_at(std::string_view text, std::size_t i, std::size_t& length) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = b(0);
  if (lead < 0x80) return length = 1, lead;
  if (lead < 0xE0) return length = 2, ((lead & 0x1F) << 6) | (b(1) & 0x3F);
  if (lead < 0xF0) return length = 3, ((lead & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  return length = 4, ((lead & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

// The components that name something: no empty trailing name, no "." after the first.
std::vector<std::filesystem::path> meaningful_components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts;
  for (const auto& part : path) {
    if (part.empty()) continue;
    if (part == "." && !parts.empty()) continue;
    parts.push_back(part);
  }
  return parts;
}

}  // namespace

std::string_view trim_white_space_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t length = 1;
    if (!is_white_space(decode_at(text, start, length))) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 1;
    if (!is_white_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  return trim_white_space_end(text.substr(begin));
}

std::optional<std::filesystem::path> path_below(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto inner = meaningful_components(path);
  const auto outer = meaningful_components(folder);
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
