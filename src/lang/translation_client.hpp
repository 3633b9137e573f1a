#pragma once
// Speaks to a LibreTranslate server on behalf of the translations view. The address and key
// come with every call; nothing is kept between calls.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora {

// How long each exchange may take as a whole; tests shorten them.
struct TranslationTimeouts {
  std::chrono::milliseconds translate{300'000};
  std::chrono::milliseconds languages{5'000};
};

struct TranslateCall {
  std::string url;                     // the server's base address, as the author typed it
  std::optional<std::string> api_key;  // sent only when not blank, unchanged
  std::string source;
  std::string target;
  std::vector<std::string> q;
  std::optional<std::string> format;  // "text" when not given
};

// `base` without surrounding white space and trailing "/", then "/" and `path`.
std::string endpoint(std::string_view base, std::string_view path);

// The server's own explanation: the text of a top-level "error" member, or else the first
// 300 characters of the body.
std::string error_message(std::string_view body);

// The compact JSON body of a translation request, keys in sorted order.
std::string translate_request_body(const TranslateCall& call);

// One translation per text of `q`, in order.
Result<std::vector<std::string>> translate_texts(const TranslateCall& call, const TranslationTimeouts& timeouts = {});

// The server's languages as [{code, name, targets}].
Result<Json> list_languages(const std::string& url, const TranslationTimeouts& timeouts = {});

}  // namespace velmora
