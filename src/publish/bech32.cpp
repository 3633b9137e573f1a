/*
 * Converts between bytes and Bech32 text. `encode` regroups the bytes into 5-bit values, appends a
 * six-value checksum computed by `polymod` over the expanded prefix, the values and six zeros,
 * then maps every value through the alphabet. `decode` reverses this: it checks case, the
 * separator and the alphabet, requires `polymod` over the prefix and all values to give 1, then
 * regroups the remaining values back into bytes.
 */
#include "publish/bech32.hpp"

#include <cstdint>

namespace velmora::bech32 {
namespace {

constexpr std::string_view alphabet = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

std::uint32_t polymod(const std::vector<unsigned char>& values) {
  static constexpr std::uint32_t generator[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
  std::uint32_t checksum = 1;
  for (unsigned char value : values) {
    // The checksum's top five bits are shifted out, and each set bit folds in one generator value.
    const std::uint32_t top = checksum >> 25;
    checksum = ((checksum & 0x1ffffff) << 5) ^ value;
    for (int i = 0; i < 5; ++i) {
      if ((top >> i) & 1) checksum ^= generator[i];
    }
  }
  return checksum;
}

// Each character gives its high three bits, then a 0 separator, then its low five bits, so the
// whole prefix is checksummed. For example, 'a' (0x61) gives 3 in the first half and 1 in the
// second.
std::vector<unsigned char> expand_prefix(std::string_view prefix) {
  std::vector<unsigned char> out;
  out.reserve(prefix.size() * 2 + 1);
  for (char c : prefix) out.push_back(static_cast<unsigned char>(c) >> 5);
  out.push_back(0);
  for (char c : prefix) out.push_back(static_cast<unsigned char>(c) & 31);
  return out;
}

// Regroups bits; `pad` adds the last partial group (encoding), otherwise a partial group must
// be short and zero (decoding).
std::optional<std::vector<unsigned char>> regroup(const std::vector<unsigned char>& in, int from, int to, bool pad) {
  std::vector<unsigned char> out;
  unsigned accumulator = 0;
  int bits = 0;
  const unsigned mask = (1u << to) - 1;
  for (unsigned char value : in) {
    if ((value >> from) != 0) return std::nullopt;
    accumulator = (accumulator << from) | value;
    bits += from;
    while (bits >= to) {
      bits -= to;
      out.push_back(static_cast<unsigned char>((accumulator >> bits) & mask));
    }
  }
  if (pad) {
    if (bits > 0) out.push_back(static_cast<unsigned char>((accumulator << (to - bits)) & mask));
  } else if (bits >= from || ((accumulator << (to - bits)) & mask) != 0) {
    return std::nullopt;
  }
  return out;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string encode(std::string_view prefix, const std::vector<unsigned char>& data) {
  // With 8-bit input and padding on, `regroup` always returns a value.
  std::vector<unsigned char> values = *regroup(data, 8, 5, true);
  std::vector<unsigned char> checked = expand_prefix(prefix);
  checked.insert(checked.end(), values.begin(), values.end());
  checked.insert(checked.end(), 6, 0);
  // The xor with 1 makes `decode`'s `polymod` over the whole text come out as 1.
  const std::uint32_t checksum = polymod(checked) ^ 1;
  // The values run from the high bits to the low: the first takes bits 25 to 29.
  for (int i = 0; i < 6; ++i) values.push_back(static_cast<unsigned char>((checksum >> (5 * (5 - i))) & 31));

  std::string text(prefix);
  text += '1';
  for (unsigned char v : values) text += alphabet[v];
  return text;
}

std::optional<Decoded> decode(std::string_view text) {
  bool has_lower = false, has_upper = false;
  for (char c : text) {
    if (c < 33 || c > 126) return std::nullopt;
    has_lower |= (c >= 'a' && c <= 'z');
    has_upper |= (c >= 'A' && c <= 'Z');
  }
  if (has_lower && has_upper) return std::nullopt;

  const std::size_t separator = text.rfind('1');
  // `rfind` is used because '1' may also appear in the prefix. The checks require a non-empty
  // prefix and at least six checksum characters.
  if (separator == std::string_view::npos || separator == 0 || separator + 7 > text.size()) return std::nullopt;

  std::string prefix_lower;
  for (char c : text.substr(0, separator)) prefix_lower += lower(c);
  std::vector<unsigned char> values;
  for (char c : text.substr(separator + 1)) {
    const std::size_t at = alphabet.find(lower(c));
    if (at == std::string_view::npos) return std::nullopt;
    values.push_back(static_cast<unsigned char>(at));
  }
  // The checksum uses the lower-case prefix, so upper-case texts check the same.
  std::vector<unsigned char> checked = expand_prefix(prefix_lower);
  checked.insert(checked.end(), values.begin(), values.end());
  if (polymod(checked) != 1) return std::nullopt;

  values.resize(values.size() - 6);
  auto bytes = regroup(values, 5, 8, false);
  if (!bytes) return std::nullopt;
  return Decoded{std::string(text.substr(0, separator)), std::move(*bytes)};
}

}  // namespace velmora::bech32
