#pragma once
// Character-level helpers the language tools share: UTF-8 decoding, Unicode white space,
// trimming and lower-casing. Texts handed in are valid UTF-8 unless a function says otherwise.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// Decodes the character starting at `pos` and moves `pos` past it. An ill-formed byte is read
// as U+FFFD and skipped alone, so a scan always advances.
char32_t next_char(std::string_view text, std::size_t& pos);

// The White_Space property of Unicode (what trimming removes).
bool is_unicode_space(char32_t c);

std::string_view trim_unicode(std::string_view text);
std::string_view trim_unicode_end(std::string_view text);

// Unicode lower and upper case of the whole text (full case mapping); ASCII text takes a
// quick path.
std::string unicode_lower(std::string_view text);
std::string unicode_upper(std::string_view text);
void append_unicode_lower(std::string& out, std::string_view text);

// A copy of `bytes` with every ill-formed sequence replaced by U+FFFD (one per bad byte).
std::string decode_utf8_lossy(std::string_view bytes);

// Number of characters (Unicode scalar values).
std::size_t char_count(std::string_view text);

// Appends the UTF-8 form of `c`.
void append_utf8(std::string& out, char32_t c);

}  // namespace velmora
