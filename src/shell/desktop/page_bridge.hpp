#pragma once
// The script the shell puts into the application's page before any of the page's own code:
// `window.velmora` (invoke, close hooks, closing the window) and the opener's handling of links
// that ask for a new window; and the close sequence the shell runs with the page's hooks.
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::string_view channel_handler_name = "velmora";
// The header by which the page proves, when it picks up a transferred answer, that it holds the token.
inline constexpr std::string_view transfer_token_header = "X-Velmora-Token";
// The header by which an upload tells the length of its text in the page's UTF-16 units: the web
// view gives no length with the body, and the shell makes room for the whole of it at once.
inline constexpr std::string_view transfer_length_header = "X-Velmora-Length";

// `token` is the per-start secret the page's messages must carry: only this script, injected
// into the application's own top frame, knows it. `style_nonce` is the nonce the page's policy
// accepts on style sheets the page makes at run time (the source editor's).
std::string page_bridge_script(std::string_view token, std::string_view style_nonce);

// Runs every registered close hook and resolves once they have all settled: with
// `close_hooks_stay_answer` when a hook answered it (text it could not write, about which the
// page will ask the author), with anything else when the window may go.
inline constexpr std::string_view run_close_hooks_call =
    "return window.velmora && window.velmora.__runCloseHooks ? window.velmora.__runCloseHooks() : null;";
inline constexpr std::string_view close_hooks_stay_answer = "stay";
// The call by which the page closes the window at once, without its close hooks: after it has
// asked the author what to do with text that could not be written.
inline constexpr std::string_view close_window_call = "close_window";
// The call by which a close hook says, again and again while it runs, that it is still writing:
// the window then keeps waiting for it.
inline constexpr std::string_view close_hooks_busy_call = "close_hooks_busy";

enum class CloseAction { none, run_hooks, wait_again, close };

// The decisions of the window's close sequence, apart from the window so that they can be
// checked without a display. The window carries out each answer: run the page's hooks (and
// start the bounded wait), start the wait again, or close. Hooks may keep the window open, and
// a page still writing keeps it waiting as long as it says so; a page that no longer answers at
// all (its script stuck, its process gone) cannot, since the wait's end closes anyway.
class CloseSequence {
 public:
  // The author asks to close. A page not loaded yet has no hooks; a request while the hooks
  // run is the same request.
  CloseAction requested(bool page_loaded);
  // The hooks settled. Asked to stay, the window stays open and the next request runs the
  // hooks again; the caller stops the wait.
  CloseAction hooks_answered(bool stay);
  // The page says its hooks are still running (writing the author's text): the wait starts again.
  CloseAction page_busy();
  // The bounded wait for the hooks ran out.
  CloseAction wait_over();
  // The page closes the window itself, at once.
  CloseAction close_now();
  // Whether closing is under way or done: a page that crashes then is not brought back.
  bool closing() const { return state_ != State::open; }

 private:
  enum class State { open, waiting, closed };
  State state_ = State::open;
};

}  // namespace velmora
