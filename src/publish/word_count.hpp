#pragma once
#include <cstddef>
#include <string_view>

namespace velmora {

// Words of a text as the history counts them: maximal runs of Unicode letters, Unicode
// numbers and the apostrophe "'" ("l'auteur" is one word, "peut-être" two). Any bytes are
// accepted; ill-formed UTF-8 counts as replacement characters.
std::size_t count_history_words(std::string_view text);

}  // namespace velmora
