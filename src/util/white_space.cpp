#include "util/white_space.hpp"

#include <cstdint>

namespace velmora {
namespace {

bool is_ascii_white_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// Decodes the character that starts at `at`; `length` receives its byte count. A byte that
// does not start a well-formed sequence reads as itself with length 1, which is never white.
char32_t decode_at(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t count = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (count == 0 || at + count > text.size()) {
    length = 1;
    return 0xFFFFFFFF;
  }
  char32_t c = count == 1 ? lead : lead & (0x7F >> count);
  for (std::size_t i = 1; i < count; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      length = 1;
      return 0xFFFFFFFF;
    }
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  length = count;
  return c;
}

}  // namespace

std::string_view trim_white_space_end(std::string_view text) {
  while (!text.empty()) {
    const auto last = static_cast<std::uint8_t>(text.back());
    if (last < 0x80) {  // ASCII needs no decoding
      if (!is_ascii_white_space(last)) break;
      text.remove_suffix(1);
      continue;
    }
    // Step back to the start of the last character before decoding it.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, start, length)) || start + length != text.size()) break;
    text.remove_suffix(length);
  }
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const auto first = static_cast<std::uint8_t>(text.front());
    if (first < 0x80) {
      if (!is_ascii_white_space(first)) break;
      text.remove_prefix(1);
      continue;
    }
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, 0, length))) break;
    text.remove_prefix(length);
  }
  return trim_white_space_end(text);
}

}  // namespace velmora
