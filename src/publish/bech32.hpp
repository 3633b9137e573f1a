#pragma once
// Bech32 (BIP 173 checksum, no length limit) as age writes its key texts: "age1..." for a
// public key and "AGE-SECRET-KEY-1..." for a secret key.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::bech32 {

struct Decoded {
  std::string prefix;  // as written (upper or lower case)
  std::vector<unsigned char> data;
};

// `prefix` in lower case, the data as 8-bit bytes; the text is in lower case.
std::string encode(std::string_view prefix, const std::vector<unsigned char>& data);

// Refuses mixed case, characters outside the alphabet, a bad checksum and non-zero padding.
std::optional<Decoded> decode(std::string_view text);

}  // namespace velmora::bech32
