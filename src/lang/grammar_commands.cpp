/*
 * Registers the grammar commands as tasks. check_grammar chooses Grammalecte or LanguageTool from
 * the language code, while check_french_grammar always uses Grammalecte. Both answer with the
 * issues as a JSON array, or with the engine's error text.
 */
#include "lang/commands.hpp"
#include "lang/grammalecte.hpp"
#include "lang/languagetool.hpp"
#include "shell/core/command.hpp"

namespace velmora {
namespace {

Result<Json> as_json(Result<std::vector<GrammarIssue>> issues) {
  if (!issues.ok()) return std::move(issues).take_error();
  return issues_to_json(*issues);
}

// French (or no language given) goes to Grammalecte, every other language to LanguageTool.
bool uses_grammalecte(const std::string& lang) {
  // Of the codes shorter than two characters, only the empty one counts as French, so "f" goes to
  // LanguageTool.
  if (lang.size() < 2) return lang.empty();
  const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); };
  // A case-insensitive test of the first two letters only, so "fr", "FR-ca" and "fra" all go to
  // Grammalecte.
  return lower(lang[0]) == 'f' && lower(lang[1]) == 'r';
}

}  // namespace

void register_grammar_commands(CommandTable& table) {
  table.add(command<arg::Text, arg::Text, arg::OptionalText, arg::OptionalText>(
      "check_grammar", RunKind::task, {"content", "lang", "cliPath", "languagetoolUrl"},
      [](std::string content, std::string lang, std::optional<std::string> cli_path,
         std::optional<std::string> languagetool_url) -> Result<Json> {
        if (uses_grammalecte(lang)) return as_json(check_french_grammar(content, cli_path));
        return as_json(check_languagetool_grammar(content, lang, languagetool_url));
      }));
  table.add(command<arg::Text, arg::OptionalText>(
      "check_french_grammar", RunKind::task, {"content", "cliPath"},
      [](std::string content, std::optional<std::string> cli_path) -> Result<Json> {
        return as_json(check_french_grammar(content, cli_path));
      }));
}

}  // namespace velmora
