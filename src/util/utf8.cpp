#include "util/utf8.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace velmora {
namespace {

// Length of the well-formed sequence starting at `i`, or 0 when it is ill-formed
// (overlong forms, surrogates and values past U+10FFFF count as ill-formed).
std::size_t sequence_length(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = byte(i);
  const std::size_t left = s.size() - i;
  const auto cont = [&](std::size_t k) { return (byte(i + k) & 0xC0) == 0x80; };
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return left >= 2 && cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3) return 0;
    const std::uint8_t b1 = byte(i + 1);
    if (b0 == 0xE0 && b1 < 0xA0) return 0;
    if (b0 == 0xED && b1 > 0x9F) return 0;
    return cont(1) && cont(2) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4) return 0;
    const std::uint8_t b1 = byte(i + 1);
    if (b0 == 0xF0 && b1 < 0x90) return 0;
    if (b0 == 0xF4 && b1 > 0x8F) return 0;
    return cont(1) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // ASCII runs are the common case in a manuscript: skip them quickly, a word at a time.
    // A word with a non-ASCII byte still skips the ASCII bytes ahead of it at once (accented
    // letters come every few words in most languages).
    std::uint64_t word;
    if (i + 8 <= bytes.size()) {
      std::memcpy(&word, bytes.data() + i, 8);
      const std::uint64_t high = word & 0x8080808080808080ull;
      if (high == 0) {
        i += 8;
        continue;
      }
      if constexpr (std::endian::native == std::endian::little) i += static_cast<std::size_t>(std::countr_zero(high)) / 8;
    }
    const auto b0 = static_cast<std::uint8_t>(bytes[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    // The accented letters of Latin scripts (two bytes) and most punctuation (three bytes, not
    // E0 or ED, which have narrower second bytes) are checked here without the general case.
    if (b0 >= 0xC2 && b0 <= 0xDF && i + 1 < bytes.size() && (static_cast<std::uint8_t>(bytes[i + 1]) & 0xC0) == 0x80) {
      i += 2;
      continue;
    }
    if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && i + 2 < bytes.size() && (static_cast<std::uint8_t>(bytes[i + 1]) & 0xC0) == 0x80 &&
        (static_cast<std::uint8_t>(bytes[i + 2]) & 0xC0) == 0x80) {
      i += 3;
      continue;
    }
    const std::size_t n = sequence_length(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    // Copy ASCII runs eight bytes at a time: most of any text is ASCII.
    std::size_t run = i;
    while (run + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + run, 8);
      if (word & 0x8080808080808080ull) break;
      run += 8;
    }
    while (run < bytes.size() && static_cast<std::uint8_t>(bytes[run]) < 0x80) ++run;
    out.append(bytes.substr(i, run - i));
    i = run;
    if (i >= bytes.size()) break;
    const std::size_t n = sequence_length(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++units;  // one per code point...
    if (c >= 0xF0) ++units;           // ...and a second for those outside the BMP
  }
  return units;
}

}  // namespace velmora
