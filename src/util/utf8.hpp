#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

bool is_valid_utf8(std::string_view bytes);

// Copies `bytes`, putting U+FFFD in place of every ill-formed sequence, so text from a file
// name or a program's output can always be written into JSON.
std::string to_valid_utf8(std::string_view bytes);

// Number of UTF-16 code units of valid UTF-8 text (what a page's string length counts).
std::size_t utf16_length(std::string_view text);

}  // namespace velmora
