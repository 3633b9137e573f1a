#pragma once
// The content security policy the application's pages are served with. The configuration
// gives its fixed part; the style nonce is added at each start, so that the source editor,
// which makes its style sheets at run time, may add them while markup injected into the page
// may not.
#include <string>
#include <string_view>

namespace velmora {

// `policy` with "'nonce-<nonce>'" added to its style-src directive; unchanged when it has none.
std::string policy_with_style_nonce(std::string_view policy, std::string_view nonce);

}  // namespace velmora
