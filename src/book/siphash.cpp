/*
 * Computes SipHash over bytes fed in pieces. The constructor mixes the two keys into four state
 * words. write packs bytes little-endian into a tail word and compresses each whole eight bytes.
 * finish works on a copy, so more bytes may still be written afterwards, and each call hashes
 * everything written so far.
 */
#include "book/siphash.hpp"

#include <bit>

namespace velmora {
namespace {

struct State {
  std::uint64_t& v0;
  std::uint64_t& v1;
  std::uint64_t& v2;
  std::uint64_t& v3;
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

}  // namespace

SipHasher::SipHasher(std::uint64_t key0, std::uint64_t key1, int compression_rounds, int finalization_rounds)
    : v0_(key0 ^ 0x736f6d6570736575ULL),
      v1_(key1 ^ 0x646f72616e646f6dULL),
      v2_(key0 ^ 0x6c7967656e657261ULL),
      v3_(key1 ^ 0x7465646279746573ULL),
      compression_rounds_(compression_rounds),
      finalization_rounds_(finalization_rounds) {}

void SipHasher::compress(std::uint64_t word) {
  // State binds references to the members, so its rounds update the hasher itself.
  State s{v0_, v1_, v2_, v3_};
  s.v3 ^= word;
  for (int i = 0; i < compression_rounds_; ++i) s.round();
  s.v0 ^= word;
}

void SipHasher::write(std::string_view bytes) {
  total_length_ += bytes.size();
  for (const char c : bytes) {
    tail_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * tail_length_);
    if (++tail_length_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_length_ = 0;
    }
  }
}

void SipHasher::write_u32_le(std::uint32_t value) {
  char bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  write(std::string_view(bytes, 4));
}

void SipHasher::write_u64_le(std::uint64_t value) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  write(std::string_view(bytes, 8));
}

std::uint64_t SipHasher::finish() const {
  SipHasher copy = *this;
  // Only the low byte of the length survives the shift: 300 bytes put 0x2c in the top byte, where
  // the four unfilled tail bytes are zero.
  const std::uint64_t last = copy.tail_ | (copy.total_length_ << 56);
  copy.compress(last);
  State s{copy.v0_, copy.v1_, copy.v2_, copy.v3_};
  s.v2 ^= 0xff;
  for (int i = 0; i < finalization_rounds_; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace velmora
