/*
 * Turns grammar issues into JSON, sorts them by position, and sorts engine rules into three kinds.
 * The answer readers check each key's type and throw AnswerShapeError, naming the key and the type
 * found, at the first mismatch. Callers catch that exception to refuse the whole answer.
 */
#include "lang/grammar_issue.hpp"

#include <algorithm>

#include "lang/unicode_text.hpp"

namespace velmora {

Json issue_to_json(const GrammarIssue& issue) {
  Json out = Json::object();
  out["line"] = issue.line;
  out["column"] = issue.column;
  out["length"] = issue.length;
  out["message"] = issue.message;
  out["short_message"] = issue.short_message;
  out["replacements"] = issue.replacements;
  out["rule_id"] = issue.rule_id;
  out["issue_type"] = issue.issue_type;
  out["context"] = issue.context;
  return out;
}

Json issues_to_json(const std::vector<GrammarIssue>& issues) {
  Json out = Json::array();
  for (const auto& issue : issues) out.push_back(issue_to_json(issue));
  return out;
}

void sort_issues(std::vector<GrammarIssue>& issues) {
  std::stable_sort(issues.begin(), issues.end(), [](const GrammarIssue& a, const GrammarIssue& b) {
    // Orders by line, then by column within a line; length plays no part, so two issues at the
    // same place keep their reported order.
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
}

std::string classify_issue(std::string_view rule_id, std::string_view rule_type) {
  // Both texts are lower-cased first, so "SPELL" or "Typo" match as well.
  const std::string id = unicode_lower(rule_id);
  const std::string type = unicode_lower(rule_type);
  const auto has = [](const std::string& text, const char* part) { return text.find(part) != std::string::npos; };
  // Spelling is tested before style, so an id holding both "typo" and "ortho" is classed as
  // orthographe. Anything that matches neither test is grammaire.
  if (type == "word" || has(id, "spell") || has(id, "ortho")) return "orthographe";
  if (has(type, "typo") || has(type, "pleon") || has(type, "style") || has(type, "redund") || has(id, "typo") ||
      has(id, "pleon") || has(id, "style")) {
    return "style";
  }
  return "grammaire";
}

namespace answer {
namespace {

// Produces messages such as "invalid type: null for key `nStart`, expected an unsigned integer".
[[noreturn]] void wrong_type(const char* key, const Json& value, const char* expected) {
  throw AnswerShapeError(std::string("invalid type: ") + value.type_name() + " for key `" + key + "`, expected " +
                         expected);
}

}  // namespace

void require_object(const Json& value, const char* what) {
  if (!value.is_object()) {
    throw AnswerShapeError(std::string("invalid type: ") + value.type_name() + ", expected " + what);
  }
}

const Json& object_at(const Json& parent, const char* key) {
  const auto it = parent.find(key);
  if (it == parent.end()) throw AnswerShapeError(std::string("missing field `") + key + "`");
  if (!it->is_object()) wrong_type(key, *it, "an object");
  return *it;
}

std::uint64_t required_unsigned(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) throw AnswerShapeError(std::string("missing field `") + key + "`");
  // Negative numbers and floating values are refused, so -1 or 3.0 for an offset is a wrong type
  // rather than a converted one.
  if (!it->is_number_unsigned()) wrong_type(key, *it, "an unsigned integer");
  return it->get<std::uint64_t>();
}

std::string text_or_empty(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return {};
  // A present key holding null, a number or anything but a string throws; only a missing key
  // yields the empty string.
  if (!it->is_string()) wrong_type(key, *it, "a string");
  return it->get<std::string>();
}

const Json* optional_array(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return nullptr;
  if (!it->is_array()) wrong_type(key, *it, "a sequence");
  return &*it;
}

const Json& required_array(const Json& object, const char* key) {
  // Reusing optional_array means a wrong type gives the same message in both readers, and only a
  // missing key adds the missing-field error.
  const Json* array = optional_array(object, key);
  if (array == nullptr) throw AnswerShapeError(std::string("missing field `") + key + "`");
  return *array;
}

const Json* optional_object(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return nullptr;
  if (!it->is_object()) wrong_type(key, *it, "an object");
  return &*it;
}

// For array elements, which have no key of their own: the message names the field that holds the
// array instead.
std::string as_text(const Json& value, const char* what) {
  if (!value.is_string()) {
    throw AnswerShapeError(std::string("invalid type: ") + value.type_name() + " in `" + what + "`, expected a string");
  }
  return value.get<std::string>();
}

}  // namespace answer
}  // namespace velmora
