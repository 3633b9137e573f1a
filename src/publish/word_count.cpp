#include "publish/word_count.hpp"

#include <string>

#include "publish/unicode_pattern.hpp"
#include "util/utf8.hpp"

namespace velmora {

std::size_t count_history_words(std::string_view text) {
  static const UnicodePattern word(R"([\p{L}\p{N}']+)");
  if (is_valid_utf8(text)) return word.count_matches(text);
  return word.count_matches(to_valid_utf8(text));
}

}  // namespace velmora
