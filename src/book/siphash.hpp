#pragma once
// SipHash over a byte stream fed in pieces: the thumbnail cache names its entries with the
// 1-3 variant under two zero keys, so the names stay the same from one run to the next.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora {

class SipHasher {
 public:
  // `compression_rounds` and `finalization_rounds` select the variant (1 and 3, or 2 and 4).
  SipHasher(std::uint64_t key0, std::uint64_t key1, int compression_rounds, int finalization_rounds);

  void write(std::string_view bytes);
  void write_u32_le(std::uint32_t value);
  void write_u64_le(std::uint64_t value);
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t word);

  std::uint64_t v0_, v1_, v2_, v3_;
  int compression_rounds_;
  int finalization_rounds_;
  std::uint64_t tail_ = 0;      // bytes not yet forming a whole word, little-endian
  std::size_t tail_length_ = 0;
  std::uint64_t total_length_ = 0;
};

// SipHash-1-3 with both keys 0.
inline SipHasher sip13_zero_keys() { return SipHasher(0, 0, 1, 3); }

}  // namespace velmora
