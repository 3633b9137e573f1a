/*
 * Adds this start's style nonce to the configured content security policy.
 */
#include "shell/desktop/page_policy.hpp"

namespace velmora {

// Copies the directives split on ';' unchanged, including an empty one after a trailing ';'. Only
// the first directive named style-src is extended, after its trailing spaces are trimmed:
// "style-src 'self' " becomes "style-src 'self' 'nonce-N'".
std::string policy_with_style_nonce(std::string_view policy, std::string_view nonce) {
  std::string out;
  bool added = false;
  std::size_t start = 0;
  while (start <= policy.size()) {
    const std::size_t end = std::min(policy.find(';', start), policy.size());
    std::string_view directive = policy.substr(start, end - start);
    if (!out.empty()) out += ';';
    out.append(directive);
    const std::size_t name_start = directive.find_first_not_of(' ');
    if (!added && name_start != std::string_view::npos) {
      std::string_view name = directive.substr(name_start);
      name = name.substr(0, name.find(' '));
      if (name == "style-src") {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += " 'nonce-";
        out.append(nonce);
        out += "'";
        added = true;
      }
    }
    start = end + 1;
  }
  return out;
}

}  // namespace velmora
