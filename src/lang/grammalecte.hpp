#pragma once
// French checks through the Grammalecte command-line program, one run per check on a private
// temporary file holding the prose.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/grammar_issue.hpp"
#include "lang/org_prose.hpp"
#include "util/result.hpp"

namespace velmora {

inline constexpr std::size_t kGrammalecteMaxChars = 500'000;

// The whole check: prose, temporary file in the system's temporary folder, program, answer.
Result<std::vector<GrammarIssue>> check_french_grammar(std::string_view content,
                                                       const std::optional<std::string>& cli_path);

// The same with the folder that receives the temporary file given.
Result<std::vector<GrammarIssue>> check_french_grammar_in(std::string_view content,
                                                          const std::optional<std::string>& cli_path,
                                                          const std::filesystem::path& temp_folder);

// Reads the program's standard output (already decoded) into issues placed on the document.
Result<std::vector<GrammarIssue>> issues_from_grammalecte_output(std::string_view output, const Prose& prose);

// A new random version-4 UUID, 36 lower-case characters with hyphens.
std::string new_uuid_v4();

}  // namespace velmora
