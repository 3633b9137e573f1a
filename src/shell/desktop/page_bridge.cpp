/*
 * Fills the placeholders of a fixed page script with this start's token and style nonce, and with
 * the names the shell shares with the script: the message handler, transfer path and headers, the
 * close calls and the stay answer. It also holds the close sequence's decisions. In the script,
 * invoke posts the token, the call name and the JSON of the short arguments, then a key and
 * transfer name for each string argument of 65536 or more UTF-16 units. It keeps calls in order
 * behind pending uploads and decodes each reply by its first letter. The hooks' combined answer
 * and the busy and close-window calls are the events CloseSequence judges.
 */
#include "shell/desktop/page_bridge.hpp"

#include "shell/desktop/transfer_store.hpp"

namespace velmora {
namespace {

// Answers travel as text: "v" + JSON for a value, "s" + a text, "e" + the error text; a long
// text ("t") and raw bytes ("b") name a transfer to fetch; an object holding long texts ("o")
// comes as JSON with, per such member, the transfer to fetch its text from. The error is
// thrown as the plain string, as the front end expects.
constexpr std::string_view script_template = R"JS((() => {
  "use strict";
  const token = "@TOKEN@";
  const handler = window.webkit.messageHandlers.@HANDLER@;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const closeHooks = new Set();
  const nativeFetch = window.fetch.bind(window);
  const transfers = "velmora://app@TRANSFERS@";

  // Long texts (a whole book) travel beside the messages, as bodies on the application's
  // scheme: the shell takes their bytes as they are instead of converting a script string of
  // megabytes, and the page decodes a long answer faster than the reply could carry it.
  const longText = 65536;
  const transferHeaders = { "@TOKEN_HEADER@": token };
  const upload = (text) =>
    nativeFetch(transfers + "upload", {
      method: "POST",
      body: text,
      headers: { ...transferHeaders, "@LENGTH_HEADER@": String(text.length) },
      cache: "no-store",
    }).then(
      (response) => (response.ok ? response.text() : Promise.reject()),
    ).catch(() => {
      throw "a long argument of the call could not be sent";
    });
  const fetchAnswer = async (name) => {
    const response = await nativeFetch(transfers + name, { headers: transferHeaders, cache: "no-store" });
    if (!response.ok) throw "the answer's bytes could not be fetched";
    return response;
  };
  // A long text is decoded piece by piece as its bytes arrive: decoded at once after the last
  // byte, a whole book's text added 10-15 ms to the call.
  const fetchText = async (name) => {
    const response = await fetchAnswer(name);
    if (response.body === null) return "";
    const reader = response.body.getReader();
    const decoder = new TextDecoder("utf-8", { ignoreBOM: true });
    const parts = [];
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      parts.push(decoder.decode(value, { stream: true }));
    }
    parts.push(decoder.decode());
    return parts.join("");
  };
  // [per key, the transfer holding its text; the object without those texts]
  const fetchMembers = async ([names, value]) => {
    const keys = Object.keys(names);
    const texts = await Promise.all(keys.map((key) => fetchText(names[key])));
    keys.forEach((key, i) => Object.defineProperty(value, key, { value: texts[i], writable: true, enumerable: true, configurable: true }));
    return value;
  };

  // Calls are posted in the order they were made, also when an earlier one waits for its
  // uploads: a write followed at once by a read of the same file must reach the shell first.
  let queue = null;
  const send = (message, uploads) => {
    if (uploads.length === 0 && queue === null) return post(message);
    let reply;
    const turn = Promise.all([queue, ...uploads]).then(
      ([, ...names]) => {
        for (let i = 0; i < names.length; i++) message[4 + 2 * i] = names[i];
        reply = post(message);
      },
      (error) => {
        reply = Promise.reject(error);
      },
    );
    queue = turn;
    turn.then(() => {
      if (queue === turn) queue = null;
    });
    return turn.then(() => reply);
  };

  const invoke = (name, args) => {
    let message;
    const uploads = [];
    try {
      const plain = args === undefined || args === null ? {} : args;
      const long = [];
      let rest = plain;
      if (typeof plain === "object" && !Array.isArray(plain)) {
        for (const key of Object.keys(plain)) {
          const value = plain[key];
          if (typeof value === "string" && value.length >= longText) long.push(key, value);
        }
        if (long.length > 0) {
          rest = { ...plain };
          for (let i = 0; i < long.length; i += 2) delete rest[long[i]];
        }
      }
      message = [token, String(name), stringify(rest)];
      for (let i = 0; i < long.length; i += 2) {
        message.push(long[i], "");
        uploads.push(upload(long[i + 1]));
      }
    } catch (error) {
      return Promise.reject(String(error));
    }
    return send(message, uploads).then(
      async (answer) => {
        const kind = answer.charCodeAt(0);
        if (kind === 115) return answer.slice(1);
        if (kind === 118) return parse(answer.slice(1));
        if (kind === 116) return fetchText(answer.slice(1));
        if (kind === 111) return fetchMembers(parse(answer.slice(1)));
        if (kind === 98) return new Uint8Array(await (await fetchAnswer(answer.slice(1))).arrayBuffer());
        throw answer.slice(1);
      },
    ).catch((error) => {
      throw typeof error === "string" ? error : error && typeof error.message === "string" ? error.message : String(error);
    });
  };

  const registerCloseHook = (hook) => {
    const entry = { hook };
    closeHooks.add(entry);
    return () => {
      closeHooks.delete(entry);
    };
  };

  // Every hook runs, also after one has failed. A hook that answers "@STAY@" keeps the window
  // open: it holds text that could not be written, and the page asks the author about it. A
  // hook that fails says nothing of the kind, so it does not keep the window. A hook still
  // writing says so by calling the function it is handed (every second or so): the shell's
  // wait then starts again, so that a write waiting for another program to finish with a file
  // is not cut short. A hook that says nothing is waited for only the shell's few seconds.
  let hooksRunning = false;
  const stillWorking = () => {
    if (hooksRunning) invoke("@CLOSE_BUSY@").catch(() => {});
  };
  const runCloseHooks = async () => {
    hooksRunning = true;
    try {
      const answers = await Promise.allSettled(
        [...closeHooks].map(({ hook }) => {
          try {
            return Promise.resolve(hook(stillWorking));
          } catch (error) {
            return Promise.reject(error);
          }
        }),
      );
      return answers.some((answer) => answer.status === "fulfilled" && answer.value === "@STAY@") ? "@STAY@" : "close";
    } finally {
      hooksRunning = false;
    }
  };

  // Closes the window at once, without running the close hooks again.
  const closeWindow = () => {
    invoke("@CLOSE_WINDOW@").catch(() => {});
  };

  Object.defineProperty(window, "velmora", {
    value: Object.freeze({
      invoke,
      registerCloseHook,
      closeWindow,
      styleNonce: "@STYLE_NONCE@",
      __runCloseHooks: runCloseHooks,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  // Links that ask for a new window (target "_blank", or Ctrl or Shift held) to the outside
  // world open in the desktop's default application, unless the page handled the click itself.
  const outsideSchemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement);
    if (!link || !link.href) return;
    if (link.target.toLowerCase() !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!outsideSchemes.includes(url.protocol)) return;
    event.preventDefault();
    invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
  });
})();
)JS";

// Replaces every occurrence from left to right. The search resumes just past the inserted text, so
// a value that itself contains the placeholder is not expanded again. `what` must not be empty:
// with an empty `with` the search would never advance.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

// The order of replacements does not matter for the shared names: "@TOKEN@" does not match inside
// "@TOKEN_HEADER@", whose seventh character is an underscore. "@STAY@" becomes the stay answer, so
// runCloseHooks resolves with that answer or with "close".
std::string page_bridge_script(std::string_view token, std::string_view style_nonce) {
  std::string script(script_template);
  replace_all(script, "@TOKEN@", token);
  replace_all(script, "@STYLE_NONCE@", style_nonce);
  replace_all(script, "@HANDLER@", channel_handler_name);
  replace_all(script, "@TRANSFERS@", transfer_path_prefix);
  replace_all(script, "@TOKEN_HEADER@", transfer_token_header);
  replace_all(script, "@LENGTH_HEADER@", transfer_length_header);
  replace_all(script, "@STAY@", close_hooks_stay_answer);
  replace_all(script, "@CLOSE_WINDOW@", close_window_call);
  replace_all(script, "@CLOSE_BUSY@", close_hooks_busy_call);
  return script;
}

// Only an open window starts a sequence. While waiting or closed, a second request returns none,
// so the hooks never run twice at once. With no page loaded there are no hooks to wait for. Trace:
// requested(true) gives run_hooks and the state becomes waiting; a second requested(true) then
// gives none.
CloseAction CloseSequence::requested(bool page_loaded) {
  if (state_ != State::open) return CloseAction::none;
  if (!page_loaded) return close_now();
  state_ = State::waiting;
  return CloseAction::run_hooks;
}

// Answers that arrive outside waiting are dropped, for example after the wait ran out and closed
// or after close_now. A stay answer returns to open with no action to carry out.
CloseAction CloseSequence::hooks_answered(bool stay) {
  if (state_ != State::waiting) return CloseAction::none;
  if (stay) {
    state_ = State::open;
    return CloseAction::none;
  }
  return close_now();
}

// Busy calls count only while waiting; one that arrives after the close or after a stay answer
// starts no new wait. The state is unchanged, so each of any number of busy calls simply restarts
// the wait.
CloseAction CloseSequence::page_busy() {
  return state_ == State::waiting ? CloseAction::wait_again : CloseAction::none;
}

// A timer that fires after the hooks answered finds the state open or closed and does nothing, so
// it cannot override a stay answer.
CloseAction CloseSequence::wait_over() {
  if (state_ != State::waiting) return CloseAction::none;
  return close_now();
}

// Reachable from open (the page's close_window call, or a request before load) and from waiting.
// Closed is final, so only the first route that gets here yields close. Example: requested(true),
// then hooks_answered(false), gives close; a late wait_over then gives none.
CloseAction CloseSequence::close_now() {
  if (state_ == State::closed) return CloseAction::none;
  state_ = State::closed;
  return CloseAction::close;
}

}  // namespace velmora
