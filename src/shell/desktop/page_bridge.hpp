#pragma once
// The script the shell puts into the application's page before any of the page's own code:
// `window.velmora` (invoke, close hooks) and the opener's handling of links that ask for a
// new window.
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::string_view channel_handler_name = "velmora";
// The header by which the page proves, when it picks up a transferred answer, that it holds the token.
inline constexpr std::string_view transfer_token_header = "X-Velmora-Token";

// `token` is the per-start secret the page's messages must carry: only this script, injected
// into the application's own top frame, knows it. `style_nonce` is the nonce the page's policy
// accepts on style sheets the page makes at run time (the source editor's).
std::string page_bridge_script(std::string_view token, std::string_view style_nonce);

// Runs every registered close hook and resolves once they have all settled.
inline constexpr std::string_view run_close_hooks_call =
    "return window.velmora && window.velmora.__runCloseHooks ? window.velmora.__runCloseHooks() : null;";

}  // namespace velmora
