/*
 * Carries out LibreTranslate calls over HTTP and checks what comes back. `translate_texts` and
 * `list_languages` each send a request to `endpoint(base, path)` through `exchange`. `exchange`
 * turns transport failures and non-2xx statuses into messages, using `status_text` and
 * `error_message`. Each call then parses the body with `parse_json` and checks its shape with
 * `read_translations` or `read_language`. A failure at either step is prefixed with the endpoint's
 * name.
 */
#include "lang/translation_client.hpp"

#include <cstdint>

#include "util/white_space.hpp"
#include "util/http.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace velmora {
namespace {

// Used by `error_message` when the body has no usable "error" member. The count is in characters,
// so `first_characters` never cuts a multibyte character in half.
constexpr std::size_t kErrorExcerptCharacters = 300;

// Returns nullptr for any status not listed (for example 299 or 499), which tells `status_text` to
// show the number alone.
const char* reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

// "400 Bad Request"; a status without a standard phrase is given by its number alone.
std::string status_text(long status) {
  // For example, 404 gives "404 Not Found", while 599 has no phrase and gives just "599".
  const char* phrase = reason_phrase(status);
  return phrase ? std::to_string(status) + " " + phrase : std::to_string(status);
}

// The first `count` characters (not bytes) of valid UTF-8 text.
std::string first_characters(const std::string& text, std::size_t count) {
  // Each pass moves `end` past one lead byte and then past any continuation bytes (10xxxxxx). For
  // "éa" with count 1: `end` goes 0→1, byte 0xA9 is a continuation so `end` becomes 2, and the
  // result is "é". A count of 0 gives an empty string.
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
    ++end;
    while (end < text.size() && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

// The reader's description without the library's "[json.exception...] " tag.
std::string parse_failure_text(const std::exception& failure) {
  std::string text = failure.what();
  // The `rfind(…, 0) == 0` test checks for a prefix. Everything up to and including "] " is
  // removed, so "[json.exception.parse_error.101] parse error at…" becomes "parse error at…".
  if (text.rfind("[json.exception.", 0) == 0) {
    if (const auto close = text.find("] "); close != std::string::npos) text.erase(0, close + 2);
  }
  return text;
}

Result<Json> parse_json(const std::string& body) {
  try {
    return Json::parse(body);
  } catch (const Json::exception& failure) {
    return make_error(parse_failure_text(failure));
  }
}

// One exchange with the server, turned into the answer's body or the error the page shows.
Result<std::string> exchange(const std::string& url, HttpRequest request) {
  // `response` may carry a status even when `failure` is set, and the next branch depends on that.
  auto [response, failure] = http_exchange(request);
  if (failure) {
    // A status already received means the server answered and its body broke off.
    if (response.status != 0) return make_error(failure->message);
    // With no status, nothing came back from the server. The message names the base address as the
    // author typed it, not the full endpoint.
    return make_error("LibreTranslate injoignable (" + url + ") : " + failure->message);
  }
  // Any status outside 200–299 that reaches here is an error. For example, a 503 with body
  // {"error":"busy"} gives "LibreTranslate a répondu 503 Service Unavailable : busy".
  if (response.status < 200 || response.status > 299) {
    return make_error("LibreTranslate a répondu " + status_text(response.status) + " : " + error_message(response.body));
  }
  return std::move(response.body);
}

// `translatedText` as one text per request text. A value that is not a text is refused: taken
// as an empty translation it would silently blank the author's unit.
Result<std::vector<std::string>> read_translations(const Json& answer) {
  if (!answer.is_object()) return make_error(mismatch_reason(answer, "an object"));
  const auto found = answer.find("translatedText");
  if (found == answer.end()) return make_error("missing field `translatedText`");
  const Json& value = *found;
  std::vector<std::string> texts;
  // A single string counts as one translation; `translate_texts` then compares the count with the
  // number of request texts.
  if (value.is_string()) {
    texts.push_back(value.get<std::string>());
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (!value[i].is_string()) {
        return make_error("translatedText[" + std::to_string(i) + "]: " + mismatch_reason(value[i], "a string"));
      }
      texts.push_back(value[i].get<std::string>());
    }
  }
  return texts;
}

// Builds a new object holding only code, name and targets, so any other fields of the server's
// entry are dropped.
Result<Json> read_language(const Json& entry) {
  if (!entry.is_object()) return make_error(mismatch_reason(entry, "an object"));
  Json language = Json::object();
  // Both fields are required and must be strings. The first one that fails is the one reported.
  for (const char* key : {"code", "name"}) {
    const auto found = entry.find(key);
    if (found == entry.end()) return make_error(std::string("missing field `") + key + "`");
    if (!found->is_string()) return make_error(std::string(key) + ": " + mismatch_reason(*found, "a string"));
    language[key] = *found;
  }
  // `targets` is always present in the result. A missing or null `targets` leaves it as an empty
  // array.
  language["targets"] = Json::array();
  const auto targets = entry.find("targets");
  if (targets != entry.end() && !targets->is_null()) {
    if (!targets->is_array()) return make_error("targets: " + mismatch_reason(*targets, "a sequence"));
    for (const Json& target : *targets) {
      if (!target.is_string()) return make_error("targets: " + mismatch_reason(target, "a string"));
      language["targets"].push_back(target);
    }
  }
  return language;
}

}  // namespace

std::string endpoint(std::string_view base, std::string_view path) {
  std::string_view trimmed = trim_white_space(base);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  return std::string(trimmed) + "/" + std::string(path);
}

std::string error_message(std::string_view body) {
  // The body is made valid UTF-8 first, so both the parse and the excerpt work on valid text.
  // Parsing with exceptions off returns a discarded value, not an object, when the body is not
  // JSON.
  const std::string text = to_valid_utf8(body);
  const Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_object()) {
    const auto found = parsed.find("error");
    // Only a string "error" member is used. Anything else, such as an HTML error page, falls back
    // to the excerpt of the text.
    if (found != parsed.end() && found->is_string()) return found->get<std::string>();
  }
  return first_characters(text, kErrorExcerptCharacters);
}

std::string translate_request_body(const TranslateCall& call) {
  Json body = Json::object();
  // The key is checked after trimming, but the untrimmed value is what gets sent.
  if (call.api_key && !trim_white_space(*call.api_key).empty()) body["api_key"] = *call.api_key;
  body["format"] = call.format.value_or("text");
  body["q"] = call.q;
  body["source"] = call.source;
  body["target"] = call.target;
  return dump_json(body);
}

Result<std::vector<std::string>> translate_texts(const TranslateCall& call, const TranslationTimeouts& timeouts) {
  // An empty `q` returns at once without contacting the server.
  if (call.q.empty()) return std::vector<std::string>();
  auto body = exchange(call.url, HttpRequest{.method = "POST",
                                             .url = endpoint(call.url, "translate"),
                                             .headers = {{"Content-Type", "application/json"}},
                                             .body = translate_request_body(call),
                                             .connect_timeout = timeouts.translate,
                                             .total_timeout = timeouts.translate});
  // Errors from `exchange` pass through without the "/translate" prefix; they already name the
  // server.
  if (!body) return std::move(body).take_error();
  auto answer = parse_json(*body);
  // A parse failure and a shape failure both end up in `texts`, so the single prefix below covers
  // both.
  auto texts = answer ? read_translations(*answer) : Result<std::vector<std::string>>(std::move(answer).take_error());
  if (!texts) return make_error("Réponse /translate invalide : " + texts.error());
  // Translations are matched to texts by position, so any difference in count is refused.
  if (texts->size() != call.q.size()) {
    return make_error("LibreTranslate a renvoyé " + std::to_string(texts->size()) + " traductions pour " +
                      std::to_string(call.q.size()) + " textes.");
  }
  return texts;
}

Result<Json> list_languages(const std::string& url, const TranslationTimeouts& timeouts) {
  // The `languages` timeout bounds both connecting and the whole exchange.
  auto body = exchange(url, HttpRequest{.method = "GET",
                                        .url = endpoint(url, "languages"),
                                        .connect_timeout = timeouts.languages,
                                        .total_timeout = timeouts.languages});
  if (!body) return std::move(body).take_error();
  const auto invalid = [](const std::string& why) { return make_error("Réponse /languages invalide : " + why); };
  auto answer = parse_json(*body);
  if (!answer) return invalid(answer.error());
  if (!answer->is_array()) return invalid(mismatch_reason(*answer, "a sequence"));
  Json languages = Json::array();
  // A single bad element fails the whole list, and the message gives its index, e.g. "element 3:
  // missing field `name`".
  for (std::size_t i = 0; i < answer->size(); ++i) {
    auto language = read_language((*answer)[i]);
    if (!language) return invalid("element " + std::to_string(i) + ": " + language.error());
    languages.push_back(std::move(*language));
  }
  return languages;
}

}  // namespace velmora
