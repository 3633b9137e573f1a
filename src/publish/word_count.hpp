#pragma once
#include <cstddef>
#include <string_view>

namespace velmora {

// Words of a text as the history counts them: maximal runs of characters other than white
// space, the white space of JavaScript (ASCII blanks and line breaks, no-break spaces, the
// Unicode space separators, U+2028, U+2029 and U+FEFF). The page counts the live manuscript
// and the writing log the same way, so the three word counts draw one curve. Any bytes are
// accepted; ill-formed UTF-8 counts as characters that are not white space.
std::size_t count_history_words(std::string_view text);

}  // namespace velmora
