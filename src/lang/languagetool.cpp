/*
 * Sends prose to a LanguageTool server over HTTP and maps its matches back onto the document.
 * check_languagetool_grammar builds the plain prose and posts it, form-encoded, to the server's
 * /v2/check with the language code from languagetool_lang. A failed exchange or a status outside
 * 200–299 becomes a readable error. issues_from_languagetool_answer then turns each match's UTF-16
 * offset and length into a prose line and a character range, maps that to a document column and
 * length, classifies the rule with classify_lt and sorts the issues.
 */
#include "lang/languagetool.hpp"

#include <algorithm>
#include <chrono>

#include "lang/unicode_text.hpp"
#include "util/http.hpp"
#include "util/utf8.hpp"

namespace velmora {
namespace {

// Number of characters of `plain` that begin before UTF-16 unit `unit`; a unit inside a
// surrogate pair counts that pair's character as before it.
std::size_t chars_before_unit(std::string_view plain, std::uint64_t unit) {
  std::size_t count = 0;
  std::uint64_t at = 0;
  std::size_t pos = 0;
  // For "a😀b": unit 1 gives 1, unit 2 (inside the pair) gives 2, unit 3 gives 2, unit 4 gives 3. A
  // unit past the line's end stops at its character count.
  while (pos < plain.size() && at < unit) {
    const char32_t c = next_char(plain, pos);
    at += c >= 0x10000 ? 2 : 1;
    ++count;
  }
  return count;
}

// Offset plus length comes from the server and could exceed 64 bits; clamping keeps the end at or
// after the start, and chars_before_unit then stops at the line's end.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  // Counts characters, not bytes, so the cut never splits a UTF-8 sequence.
  for (std::size_t i = 0; i < count && pos < text.size(); ++i) next_char(text, pos);
  return std::string(text.substr(0, pos));
}

}  // namespace

std::string languagetool_lang(std::string_view lang) {
  // Lower-cased first, so "EN" becomes "en-US", while any code not listed, such as "FR" or "es",
  // is sent lower-cased as it is.
  std::string code = unicode_lower(lang);
  if (code == "en") return "en-US";
  if (code == "de") return "de-DE";
  if (code == "pt") return "pt-PT";
  return code;
}

std::string classify_lt(const LtRule& rule) {
  const std::string type = unicode_lower(rule.issue_type);
  const std::string category = unicode_lower(rule.category_id);
  // The rule's type is tested before its category, so a misspelling whose category is style still
  // counts as orthographe.
  if (type == "misspelling" || category == "typos") return "orthographe";
  if (type == "style" || type == "register" || type == "whitespace" || type == "typographical" ||
      type == "locale-violation") {
    return "style";
  }
  if (category == "style" || category == "typography" || category == "redundancy") return "style";
  return "grammaire";
}

std::string status_with_reason(long status) {
  static const std::pair<long, const char*> reasons[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {200, "OK"}, {201, "Created"},
      {202, "Accepted"}, {203, "Non Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
      {206, "Partial Content"}, {207, "Multi-Status"}, {208, "Already Reported"}, {226, "IM Used"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
      {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
      {424, "Failed Dependency"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
      {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"},
      {508, "Loop Detected"}, {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  for (const auto& [code, reason] : reasons) {
    // A linear search of the table; a code it does not hold is given as the number alone, for
    // example 299 becomes "299".
    if (code == status) return std::to_string(status) + " " + reason;
  }
  return std::to_string(status);
}

Result<std::vector<GrammarIssue>> issues_from_languagetool_answer(std::string_view body, const Prose& prose) {
  // Where each prose line starts in the sent text, in UTF-16 units ("\n" counts one).
  std::vector<std::uint64_t> starts;
  starts.reserve(prose.lines.size());
  std::uint64_t next_start = 0;
  for (const ProseLine& line : prose.lines) {
    starts.push_back(next_start);
    // With lines "ab" and "😀", starts are 0 and 3: two units for "ab" plus one for its line break.
    next_start += utf16_length(line.plain) + 1;
  }
  std::vector<GrammarIssue> issues;
  try {
    const Json response = Json::parse(body);
    answer::require_object(response, "the answer object");
    const Json* matches = answer::optional_array(response, "matches");
    // An answer without matches is no error and gives no issues.
    if (matches == nullptr) return issues;
    for (const Json& match : *matches) {
      answer::require_object(match, "a match object");
      GrammarIssue issue;
      issue.message = answer::text_or_empty(match, "message");
      const std::string short_message = answer::text_or_empty(match, "shortMessage");
      const std::uint64_t offset = answer::required_unsigned(match, "offset");
      const std::uint64_t length = answer::required_unsigned(match, "length");
      if (const Json* replacements = answer::optional_array(match, "replacements")) {
        for (const Json& replacement : *replacements) {
          answer::require_object(replacement, "a replacement object");
          std::string value = answer::text_or_empty(replacement, "value");
          // Every replacement is read and checked as an object, but only the first five non-empty
          // values are kept; empty ones do not use up a place.
          if (!value.empty() && issue.replacements.size() < 5) issue.replacements.push_back(std::move(value));
        }
      }
      LtRule rule;
      if (const Json* rule_json = answer::optional_object(match, "rule")) {
        rule.id = answer::text_or_empty(*rule_json, "id");
        rule.issue_type = answer::text_or_empty(*rule_json, "issueType");
        if (const Json* category = answer::optional_object(*rule_json, "category")) {
          rule.category_id = answer::text_or_empty(*category, "id");
        }
      }
      // With no prose lines, matches are still checked but dropped; this also keeps the
      // upper_bound result minus one from wrapping below zero.
      if (prose.lines.empty()) continue;
      // The last line starting at or before the offset: offsets past the end fall on the last
      // line, and an offset on a "\n" stays at the end of the line it closes.
      const std::size_t index =
          static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
      const ProseLine& line = prose.lines[index];
      // Never negative: starts[0] is 0 and the chosen start is at or before the offset.
      const std::uint64_t local = offset - starts[index];
      const std::size_t first = chars_before_unit(line.plain, local);
      // The end goes through the same unit-to-character count as the start, so an end inside a
      // surrogate pair takes in that whole character.
      const std::size_t last = chars_before_unit(line.plain, saturating_add(local, length));
      const DocSpan span = map_plain_span_to_doc(line.raw, line.plain, line.offsets, first, last);
      issue.line = line.line;
      issue.column = span.column;
      issue.length = span.length;
      // LanguageTool's short message is used when given; otherwise the full message stands in.
      issue.short_message = short_message.empty() ? issue.message : short_message;
      issue.rule_id = rule.id;
      issue.issue_type = classify_lt(rule);
      issue.context = extract_excerpt(line.raw, issue.column, issue.length);
      issues.push_back(std::move(issue));
    }
  } catch (const std::exception& e) {
    return make_error(std::string("Réponse LanguageTool invalide : ") + e.what());
  }
  sort_issues(issues);
  return issues;
}

Result<std::vector<GrammarIssue>> check_languagetool_grammar(std::string_view content, std::string_view lang,
                                                             const std::optional<std::string>& server_url) {
  const Prose prose = build_prose_plain(content);
  if (trim_white_space(prose.text).empty()) return std::vector<GrammarIssue>{};
  const std::string base =
      server_url && !trim_white_space(*server_url).empty() ? *server_url : std::string(kDefaultLanguageToolUrl);
  std::string address(trim_white_space(base));
  while (address.ends_with('/')) address.pop_back();
  address += "/v2/check";

  HttpRequest request;
  request.method = "POST";
  request.url = address;
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  // The answer's offsets are read against this text, counted by prose lines with one unit per line
  // break.
  request.body = form_encode({{"language", languagetool_lang(lang)}, {"text", std::string(prose.text)}});
  // One limit for the whole exchange: a long chapter can keep the server busy for a while.
  request.connect_timeout = std::chrono::seconds(120);
  // The connection limit equals the total, so the whole request, answer included, must finish
  // within 120 seconds.
  request.total_timeout = std::chrono::seconds(120);
  auto [response, failure] = http_exchange(request);
  if (failure) {
    return make_error("LanguageTool injoignable (" + base + ") : " + failure->message +
                      ". Démarrez un serveur LanguageTool à cette adresse, ou changez-la dans Paramètres.");
  }
  // The body is made valid UTF-8 before it is parsed or quoted in a message.
  const std::string body = to_valid_utf8(response.body);
  if (response.status < 200 || response.status > 299) {
    // Quotes at most the first 300 characters of the body after the status and its reason phrase.
    return make_error("LanguageTool a répondu " + status_with_reason(response.status) + " : " + first_chars(body, 300));
  }
  return issues_from_languagetool_answer(body, prose);
}

}  // namespace velmora
