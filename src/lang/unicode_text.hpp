#pragma once
// Character-level helpers the language tools share: UTF-8 decoding and case mapping (white
// space and trimming are in util/white_space.hpp, repair of ill-formed text in util/utf8.hpp).
// Texts handed in are valid UTF-8 unless a function says otherwise.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/utf8.hpp"
#include "util/white_space.hpp"

namespace velmora {

// Decodes the character starting at `pos` and moves `pos` past it. An ill-formed byte is read
// as U+FFFD and skipped alone, so a scan always advances.
char32_t next_char(std::string_view text, std::size_t& pos);

// Unicode lower and upper case of the whole text (full case mapping); ASCII text takes a
// quick path.
std::string unicode_lower(std::string_view text);
std::string unicode_upper(std::string_view text);
void append_unicode_lower(std::string& out, std::string_view text);

// Number of characters (Unicode scalar values).
std::size_t char_count(std::string_view text);

// Appends the UTF-8 form of `c`.
void append_utf8(std::string& out, char32_t c);

}  // namespace velmora
