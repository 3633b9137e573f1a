/*
 * Decodes the percent-encoded paths of local-file requests and accepts only results that are
 * absolute paths.
 */
#include "shell/desktop/local_file_url.hpp"

namespace velmora {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape needs two following characters, so a trailing "%" or "%4" fails. "a%20b" decodes
    // to "a b", and '+' stays a plus.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char decoded = static_cast<char>(high * 16 + low);
    if (decoded == '\0') return std::nullopt;
    out += decoded;
    i += 2;
  }
  return out;
}

std::optional<std::string> local_file_path(std::string_view encoded_path) {
  auto path = percent_decode(encoded_path);
  // The check runs after decoding, so "%2Fetc" is accepted as "/etc"; an empty path is refused.
  if (!path || path->empty() || path->front() != '/') return std::nullopt;
  return path;
}

}  // namespace velmora
