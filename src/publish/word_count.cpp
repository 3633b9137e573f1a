#include "publish/word_count.hpp"

#include <array>

namespace velmora {
namespace {

constexpr std::array<bool, 256> ascii_space_table() {
  std::array<bool, 256> table{};
  for (int c = 9; c <= 13; ++c) table[c] = true;
  table[' '] = true;
  return table;
}

constexpr std::array<bool, 256> kAsciiSpace = ascii_space_table();

// Length in bytes of the white-space character that starts at `i`, or 0. Only lead bytes
// 0xC2, 0xE1, 0xE2, 0xE3 and 0xEF begin one; every other byte is part of a word.
std::size_t space_length(const unsigned char* bytes, std::size_t i, std::size_t size) {
  const unsigned char c = bytes[i];
  if (c < 0x80) return kAsciiSpace[c] ? 1 : 0;
  if (c == 0xC2) return i + 1 < size && bytes[i + 1] == 0xA0 ? 2 : 0;  // U+00A0
  if (i + 2 >= size) return 0;
  const unsigned char b1 = bytes[i + 1];
  const unsigned char b2 = bytes[i + 2];
  switch (c) {
    case 0xE1:  // U+1680
      return b1 == 0x9A && b2 == 0x80 ? 3 : 0;
    case 0xE2:  // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
      if (b1 == 0x80) return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
      return b1 == 0x81 && b2 == 0x9F ? 3 : 0;
    case 0xE3:  // U+3000
      return b1 == 0x80 && b2 == 0x80 ? 3 : 0;
    case 0xEF:  // U+FEFF
      return b1 == 0xBB && b2 == 0xBF ? 3 : 0;
    default:
      return 0;
  }
}

}  // namespace

std::size_t count_history_words(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t count = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < size;) {
    const std::size_t space = space_length(bytes, i, size);
    if (space > 0) {
      in_word = false;
      i += space;
    } else {
      count += in_word ? 0 : 1;
      in_word = true;
      ++i;
    }
  }
  return count;
}

}  // namespace velmora
