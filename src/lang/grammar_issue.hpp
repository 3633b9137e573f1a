#pragma once
// The problem record both grammar engines answer, and the strict reading of their JSON.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace velmora {

struct GrammarIssue {
  std::size_t line = 0;
  std::uint32_t column = 0;
  std::uint32_t length = 1;
  std::string message;
  std::string short_message;
  std::vector<std::string> replacements;
  std::string rule_id;
  std::string issue_type;  // "orthographe", "grammaire" or "style"
  std::string context;
};

Json issue_to_json(const GrammarIssue& issue);
Json issues_to_json(const std::vector<GrammarIssue>& issues);

// Stable: issues at the same place keep the order in which the engine reported them.
void sort_issues(std::vector<GrammarIssue>& issues);

// Grammalecte's rule id and type -> "orthographe", "grammaire" or "style".
std::string classify_issue(std::string_view rule_id, std::string_view rule_type);

// Reading an engine's answer: a listed key must have its type (null is a wrong type), a
// missing key takes its default or makes the answer invalid.
struct AnswerShapeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace answer {
const Json& object_at(const Json& parent, const char* key);  // required object
std::uint64_t required_unsigned(const Json& object, const char* key);
std::string text_or_empty(const Json& object, const char* key);
// The array under `key`, or nullptr when the key is missing.
const Json* optional_array(const Json& object, const char* key);
const Json& required_array(const Json& object, const char* key);
const Json* optional_object(const Json& object, const char* key);
void require_object(const Json& value, const char* what);
std::string as_text(const Json& value, const char* what);
}  // namespace answer

}  // namespace velmora
