#pragma once
// A regular expression over UTF-8 text with Unicode classes (\s, \w, \p{L}), compiled once
// and shared by every thread that matches with it.
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace velmora {

class UnicodePattern {
 public:
  // The pattern is a fixed text of the program; one that does not compile is a programming
  // error and aborts.
  explicit UnicodePattern(std::string_view pattern);
  ~UnicodePattern();
  UnicodePattern(const UnicodePattern&) = delete;
  UnicodePattern& operator=(const UnicodePattern&) = delete;

  // Byte offsets [begin, end) of the leftmost match in `text` (valid UTF-8), if any.
  std::optional<std::pair<std::size_t, std::size_t>> find(std::string_view text) const;

 private:
  void* code_;  // pcre2_code_8, kept out of the header
};

}  // namespace velmora
