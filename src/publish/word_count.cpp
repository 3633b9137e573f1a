#include "publish/word_count.hpp"

#include <array>
#include <atomic>
#include <bitset>
#include <mutex>
#include <string>

#include "publish/unicode_pattern.hpp"
#include "util/utf8.hpp"

namespace velmora {
namespace {

// A word character is what the class [\p{L}\p{N}'] matches. The history counts the words
// of every version of the manuscript, tens of megabytes for a long history, so instead of
// running the pattern over the text, the class is asked once per character and the answers
// kept in 256-character blocks, filled the first time a text uses one.
class WordCharacters {
 public:
  bool contains(char32_t c) {
    if (c < 0x80) return ascii_[c];
    const std::bitset<256>* block = blocks_[c >> 8].load(std::memory_order_acquire);
    if (block == nullptr) block = fill(c >> 8);
    return block->test(c & 0xFF);
  }

 private:
  const std::bitset<256>* fill(char32_t block_index) {
    std::lock_guard lock(mutex_);
    if (const auto* ready = blocks_[block_index].load(std::memory_order_acquire)) return ready;
    static const UnicodePattern word_character(R"(^[\p{L}\p{N}']$)");
    auto* block = new std::bitset<256>();  // kept for the life of the program
    for (char32_t low = 0; low < 256; ++low) {
      const char32_t c = (block_index << 8) | low;
      if (c >= 0xD800 && c <= 0xDFFF) continue;  // surrogates are no characters
      block->set(low, word_character.find(encode(c)).has_value());
    }
    blocks_[block_index].store(block, std::memory_order_release);
    return block;
  }

  static std::string encode(char32_t c) {
    std::string out;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
  }

  static std::array<bool, 128> ascii_table() {
    std::array<bool, 128> table{};
    for (int c = 0; c < 128; ++c) {
      table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'';
    }
    return table;
  }

  const std::array<bool, 128> ascii_ = ascii_table();
  std::array<std::atomic<const std::bitset<256>*>, 0x1100> blocks_{};
  std::mutex mutex_;
};

WordCharacters& word_characters() {
  static WordCharacters* table = new WordCharacters();  // shared by every thread, never destroyed
  return *table;
}

// Counts the starts of runs of word characters in valid UTF-8.
std::size_t count_valid(std::string_view text) {
  WordCharacters& words = word_characters();
  std::size_t count = 0;
  bool in_word = false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    char32_t c = bytes[i];
    if (c < 0x80) {
      ++i;
    } else if (c < 0xE0) {
      c = ((c & 0x1F) << 6) | (bytes[i + 1] & 0x3F);
      i += 2;
    } else if (c < 0xF0) {
      c = ((c & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F);
      i += 3;
    } else {
      c = ((c & 0x07) << 18) | ((bytes[i + 1] & 0x3F) << 12) | ((bytes[i + 2] & 0x3F) << 6) | (bytes[i + 3] & 0x3F);
      i += 4;
    }
    const bool word = words.contains(c);
    count += word && !in_word;
    in_word = word;
  }
  return count;
}

}  // namespace

std::size_t count_history_words(std::string_view text) {
  if (is_valid_utf8(text)) return count_valid(text);
  return count_valid(to_valid_utf8(text));
}

}  // namespace velmora
