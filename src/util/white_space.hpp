#pragma once
#include <string_view>

namespace velmora {

// `text` without the white space (Unicode's White_Space characters) at either end. Server
// addresses, API keys and program output are compared after this.
std::string_view trim_white_space(std::string_view text);

// The White_Space property of Unicode (what trimming removes).
bool is_white_space(char32_t c);
// The same at the end only.
std::string_view trim_white_space_end(std::string_view text);

}  // namespace velmora
