#pragma once
// Checks in languages other than French through a LanguageTool server's /v2/check endpoint.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/grammar_issue.hpp"
#include "lang/org_prose.hpp"
#include "util/result.hpp"

namespace velmora {

inline constexpr const char* kDefaultLanguageToolUrl = "http://localhost:8010";

struct LtRule {
  std::string id;
  std::string issue_type;
  std::string category_id;
};

Result<std::vector<GrammarIssue>> check_languagetool_grammar(std::string_view content, std::string_view lang,
                                                             const std::optional<std::string>& server_url);

// The code the server expects for the editor's language code.
std::string languagetool_lang(std::string_view lang);

std::string classify_lt(const LtRule& rule);

// Reads the server's answer body into issues placed on the document.
Result<std::vector<GrammarIssue>> issues_from_languagetool_answer(std::string_view body, const Prose& prose);

// "500 Internal Server Error": the status with its standard reason phrase.
std::string status_with_reason(long status);

}  // namespace velmora
