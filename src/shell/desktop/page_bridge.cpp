#include "shell/desktop/page_bridge.hpp"

#include "shell/desktop/transfer_store.hpp"

namespace velmora {
namespace {

// Answers travel as text: "v" + JSON for a value, "e" + the error text; raw bytes arrive as a
// binary buffer. The error is thrown as the plain string, as the front end expects.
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

  // Long texts (a chapter, a whole book) travel beside the JSON rather than inside it: the
  // shell takes them as they are instead of parsing megabytes of escaped JSON.
  const longText = 65536;
  const invoke = (name, args) => {
    let message;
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
      message = [token, String(name), stringify(rest), ...long];
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(message).then(
      async (answer) => {
        const kind = answer.charCodeAt(0);
        if (kind === 115) return answer.slice(1);
        if (kind === 118) return parse(answer.slice(1));
        if (kind === 98) {
          const response = await nativeFetch(transfers + answer.slice(1), {
            headers: { "@TOKEN_HEADER@": token },
            cache: "no-store",
          });
          if (!response.ok) throw "the answer's bytes could not be fetched";
          return new Uint8Array(await response.arrayBuffer());
        }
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

  const runCloseHooks = async () => {
    await Promise.allSettled(
      [...closeHooks].map(({ hook }) => {
        try {
          return Promise.resolve(hook());
        } catch (error) {
          return Promise.reject(error);
        }
      }),
    );
    return true;
  };

  Object.defineProperty(window, "velmora", {
    value: Object.freeze({ invoke, registerCloseHook, __runCloseHooks: runCloseHooks }),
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

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

std::string page_bridge_script(std::string_view token) {
  std::string script(script_template);
  replace_all(script, "@TOKEN@", token);
  replace_all(script, "@HANDLER@", channel_handler_name);
  replace_all(script, "@TRANSFERS@", transfer_path_prefix);
  replace_all(script, "@TOKEN_HEADER@", transfer_token_header);
  return script;
}

}  // namespace velmora
