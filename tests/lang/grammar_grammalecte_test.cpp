/*
 * Checks the Grammalecte path of the grammar checker. build_prose_plain turns an Org document into
 * prose lines. issues_from_grammalecte_output maps the program's JSON paragraphs and offsets back
 * onto document lines and columns. classify_issue sorts rules into spelling, style and grammar,
 * and check_french_grammar_in runs the program on a temporary file in a given folder. Fake
 * programs are shell scripts written by each test, so arguments, file mode, failures and cleanup
 * can be observed; the last test runs the installed program.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "lang/grammalecte.hpp"
#include "support/temp_folder.hpp"

namespace velmora {
namespace {

using testing::TempFolder;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Writes a shell script and gives only its owner read, write and execute rights, so it can be run
// as a program. Returns its path.
std::string fake_program(const TempFolder& folder, const std::string& name, const std::string& script) {
  const auto path = folder / name;
  testing::put(path, "#!/bin/sh\n" + script);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path.string();
}

// Lists what is left in a folder; an empty list shows the temporary file was removed.
std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// Document: line 0 heading, line 1 blank, line 2 prose with a link, line 3 drawer, ...
const std::string kDocument =
    "* Chapitre\n"
    "\n"
    "Les [[x.org][chevals]] sont beau.\n"
    ":PROPERTIES:\n:ID: 1\n:END:\n"
    "Ils mange du pain.\n";

TEST(Grammalecte, ParagraphsBecomeIssuesOnDocumentLines) {
  const Prose prose = build_prose_plain(kDocument);
  ASSERT_EQ(prose.text, "Les chevals sont beau.\nIls mange du pain.");
  const std::string output = R"({"grammalecte": "2", "data": [
    {"iParagraph": 1,
     "lGrammarErrors": [{"nStart": 17, "nEnd": 21, "sRuleId": "gv1__ppas_accord", "sType": "ppas",
        "sMessage": "Accord erroné.", "aSuggestions": ["", "a", "b", "c", "d", "e"],
        "sUnderlined": "beau", "sBefore": "Les chevals sont ", "sAfter": ".\n", "URL": ""}],
     "lSpellingErrors": [{"i": 2, "sType": "WORD", "sValue": "chevals", "nStart": 4, "nEnd": 11,
        "aSuggestions": ["cheval", "chevaux"]}]},
    {"iParagraph": 2, "lGrammarErrors": [{"nStart": 4, "nEnd": 9, "sRuleId": "g2__conj_ils", "sType": "conj",
        "sMessage": "Conjugaison erronée."}],
     "lSpellingErrors": [{"nStart": 10, "nEnd": 12}]},
    {"iParagraph": 7, "lGrammarErrors": [{"nStart": 0, "nEnd": 1, "sMessage": "hors texte"}]}
  ]})";
  // Paragraph numbers count from 1. Prose offsets are moved back past the link markup: "chevals"
  // at prose offset 4 becomes column 4 + 9 for "[[x.org][" = 13. "beau" at 17 becomes 17 + 9 + 2 =
  // 28 after the opening and closing markup.
  auto issues = issues_from_grammalecte_output(output, prose);
  ASSERT_TRUE(issues.ok()) << issues.error();
  const Json json = issues_to_json(*issues);
  ASSERT_EQ(json.size(), 4u);  // the paragraph past the last prose line is ignored
  // Issues come out by position, so the spelling issue at column 13 precedes the grammar issue at
  // 28 even though the program listed grammar first. A spelling issue gets a message built from
  // its word and the whole document line as context.
  EXPECT_EQ(json[0].dump(),
            R"({"line":2,"column":13,"length":7,"message":"Mot probablement mal orthographié : « chevals »",)"
            R"("short_message":"Orthographe : chevals","replacements":["cheval","chevaux"],)"
            R"("rule_id":"orthographe","issue_type":"orthographe","context":"Les [[x.org][chevals]] sont beau."})");
  // The empty suggestion is dropped and "e" is not kept. The ppas rule is classed as grammaire.
  EXPECT_EQ(json[1].dump(),
            R"({"line":2,"column":28,"length":4,"message":"Accord erroné.","short_message":"Accord erroné.",)"
            R"("replacements":["a","b","c","d"],"rule_id":"gv1__ppas_accord","issue_type":"grammaire",)"
            R"("context":"Les chevals sont beau."})");
  EXPECT_EQ(json[2]["line"], 6);
  EXPECT_EQ(json[2]["column"], 4);
  EXPECT_EQ(json[2]["context"], "Ils mange du pain.");  // no underlined text: an excerpt
  // A spelling error without its word takes it from the prose.
  EXPECT_EQ(json[3]["message"], "Mot probablement mal orthographié : « du »");
}

TEST(Grammalecte, ParagraphNumbersAndOrderAtTheSamePlace) {
  // Two prose lines: paragraph 0 is accepted, and paragraph 3 lies past the end and is skipped.
  const Prose prose = build_prose_plain("Un deux trois.\nQuatre cinq.");
  const std::string output = R"({"data": [
    {"iParagraph": 0, "lGrammarErrors": [{"nStart": 3, "nEnd": 7, "sMessage": "g1"}],
                      "lSpellingErrors": [{"nStart": 3, "nEnd": 7, "sValue": "deux"}]},
    {"iParagraph": 1, "lGrammarErrors": [{"nStart": 3, "nEnd": 5, "sMessage": "g2"}, {"nStart": 0, "nEnd": 2, "sMessage": "g3"}]},
    {"iParagraph": 3, "lGrammarErrors": [{"nStart": 0, "nEnd": 2, "sMessage": "skipped"}]}
  ]})";
  auto issues = issues_from_grammalecte_output(output, prose);
  ASSERT_TRUE(issues.ok()) << issues.error();
  std::vector<std::string> order;
  for (const auto& issue : *issues) order.push_back(issue.message);
  // This order follows if paragraphs 0 and 1 both fall on the first line. g3 at column 0 comes
  // first, and g1, the spelling of "deux" and g2, all at column 3, keep the order they were read
  // in.
  EXPECT_EQ(order, (std::vector<std::string>{"g3", "g1", "Mot probablement mal orthographié : « deux »", "g2"}));
}

TEST(Grammalecte, MalformedOutputIsRefusedWhole) {
  const Prose prose = build_prose_plain("Un deux trois.");
  // Each text is refused as a whole, with no partial list. The cases are: trailing text after the
  // JSON, missing or null data, a paragraph without a number or with a negative one, a null error
  // list (an absent one is allowed), offsets that are null, fractional or missing, and a message
  // or suggestion of the wrong type.
  const std::vector<std::string> outputs = {
      "",
      "not json",
      R"({"data": []} trailing)",
      R"({"other": []})",
      R"({"data": null})",
      R"({"data": [{"lGrammarErrors": []}]})",
      R"({"data": [{"iParagraph": -1}]})",
      R"({"data": [{"iParagraph": 1, "lGrammarErrors": null}]})",
      R"({"data": [{"iParagraph": 1, "lGrammarErrors": [{"nStart": null, "nEnd": 2}]}]})",
      R"({"data": [{"iParagraph": 1, "lGrammarErrors": [{"nStart": 1.5, "nEnd": 2}]}]})",
      R"({"data": [{"iParagraph": 1, "lGrammarErrors": [{"nStart": 1, "nEnd": 2, "sMessage": 3}]}]})",
      R"({"data": [{"iParagraph": 1, "lSpellingErrors": [{"nStart": 1, "nEnd": 2, "aSuggestions": [1]}]}]})",
      R"({"data": [{"iParagraph": 1, "lSpellingErrors": [{"nStart": 1}]}]})",
      // Even a paragraph that is then ignored must be well formed.
      R"({"data": [{"iParagraph": 9, "lSpellingErrors": [{"nStart": 1, "nEnd": 2, "sType": null}]}]})",
  };
  // The error starts with a fixed prefix and ends with a newline followed by the raw output,
  // verbatim.
  for (const auto& output : outputs) {
    SCOPED_TRACE(output);
    auto issues = issues_from_grammalecte_output(output, prose);
    ASSERT_FALSE(issues.ok());
    EXPECT_THAT(issues.error(), StartsWith("Réponse Grammalecte invalide: "));
    EXPECT_TRUE(issues.error().ends_with("\n" + output));
  }
}

TEST(Grammalecte, ClassifiesRules) {
  struct Case {
    const char* rule;
    const char* type;
    const char* expected;
  };
  // From the cases: a WORD type, a rule like SPELLING_x, or the rule orthographe gives
  // orthographe. "typo" at the start of the rule or of the type gives style, and so do the types
  // pleonasme and redundancy. A rule merely starting with "redund" does not, so "redund_x" with
  // type conj is grammaire.
  const Case cases[] = {
      {"x", "WORD", "orthographe"},       {"SPELLING_x", "", "orthographe"}, {"orthographe", "", "orthographe"},
      {"esp", "typo_espace", "style"},    {"x", "pleonasme", "style"},      {"x", "redundancy", "style"},
      {"redund_x", "conj", "grammaire"},  {"typo_x", "", "style"},          {"conj_verbe", "conj", "grammaire"},
      {"gv1__ppas", "ppas", "grammaire"},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_issue(c.rule, c.type), c.expected) << c.rule << " / " << c.type;
}

TEST(Grammalecte, RunsTheProgramOnAPrivateFileAndRemovesIt) {
  TempFolder bin, tmp;
  // The script writes one argument per line, then the octal mode of its second argument, then that
  // file's content.
  const auto record = bin / "record";
  // Records its arguments, the file's mode and content, then answers with one issue.
  const std::string program = fake_program(bin, "grammalecte",
      "printf '%s\\n' \"$@\" > '" + record.string() + "'\n"
      "stat -c %a \"$2\" >> '" + record.string() + "'\n"
      "cat \"$2\" >> '" + record.string() + "'\n"
      "echo '{\"data\": [{\"iParagraph\": 1, \"lGrammarErrors\": [{\"nStart\": 0, \"nEnd\": 3, \"sMessage\": \"m\"}]}]}'\n");
  auto issues = check_french_grammar_in("* Titre\nUne phrase.\n", program, tmp.path());
  ASSERT_TRUE(issues.ok()) << issues.error();
  ASSERT_EQ(issues->size(), 1u);
  EXPECT_EQ((*issues)[0].line, 1u);

  const std::string recorded = testing::slurp(record);
  std::vector<std::string> lines;
  std::stringstream stream(recorded);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  // Seven lines: five arguments, the mode, and the one prose line; the heading never reaches the
  // file.
  ASSERT_EQ(lines.size(), 7u) << recorded;
  EXPECT_EQ(lines[0], "-f");
  // The file sits in the given folder and is named with a version-4 UUID between a fixed prefix
  // and ".txt".
  EXPECT_THAT(lines[1], ::testing::MatchesRegex(tmp.path().string() +
                                              "/velmora-gui-grammalecte-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-"
                                              "[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.txt"));
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 5),
            (std::vector<std::string>{"-j", "-ctx", "-wss"}));
  // Mode 600: only the owner may read or write the text while the program runs.
  EXPECT_EQ(lines[5], "600");
  EXPECT_EQ(lines[6], "Une phrase.");
  // After a successful run the file is removed.
  EXPECT_TRUE(folder_names(tmp.path()).empty());
}

TEST(Grammalecte, FailuresAnswerTheirTextAndLeaveNoFileBehind) {
  TempFolder bin, tmp;
  struct Case {
    const char* name;
    std::string script;
    std::string error;
  };
  // Standard error is passed through as the message, newline and all. A program killed by a signal
  // is reported the same way. A byte that is not valid UTF-8 does not come back as itself but is
  // replaced.
  const std::vector<Case> cases = {
      {"status 2", "printf 'erreur\\n' >&2\nexit 2\n", "Grammalecte a échoué: erreur\n"},
      {"ended by a signal", "printf 'tué' >&2\nkill -9 $$\n", "Grammalecte a échoué: tué"},
      {"invalid bytes in standard error", "printf 'a\\377b' >&2\nexit 1\n", "Grammalecte a échoué: a\xEF\xBF\xBD" "b"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter gives each case its own script name.
    auto issues = check_french_grammar_in("Une phrase.", fake_program(bin, "p" + std::to_string(n++), c.script), tmp.path());
    ASSERT_FALSE(issues.ok());
    EXPECT_EQ(issues.error(), c.error);
    EXPECT_TRUE(folder_names(tmp.path()).empty());
  }

  // A program that exits 0 with no output is an invalid answer, not an empty list. The error ends
  // with the newline that precedes the empty output.
  auto empty = check_french_grammar_in("Une phrase.", fake_program(bin, "silent", "exit 0\n"), tmp.path());
  ASSERT_FALSE(empty.ok());
  EXPECT_THAT(empty.error(), StartsWith("Réponse Grammalecte invalide: "));
  EXPECT_TRUE(empty.error().ends_with("\n"));

  // A path that does not exist, or a real one with a leading space, cannot be started. The message
  // quotes the program text exactly as given, so check_french_grammar_in does not trim it.
  for (const std::string& program : std::vector<std::string>{"/nonexistent/grammalecte-cli", " " + (bin / "silent").string()}) {
    auto missing = check_french_grammar_in("Une phrase.", program, tmp.path());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Impossible de lancer Grammalecte (" + program + "). Installez le paquet grammalecte-cli.");
  }
  EXPECT_TRUE(folder_names(tmp.path()).empty());

  // A missing temporary folder is reported as a temporary-file error carrying the system's error
  // text and number.
  auto no_folder = check_french_grammar_in("Une phrase.", bin.path() / "silent", tmp / "absent");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error(), "Fichier temporaire: No such file or directory (os error 2)");
}

TEST(Grammalecte, SizeLimitAndEmptyProse) {
  TempFolder bin, tmp;
  const std::string answer_empty = fake_program(bin, "ok", "echo '{\"data\": []}'\n");
  // Characters, not bytes: "é" is two bytes.
  const std::string at_limit = std::string(kGrammalecteMaxChars - 1, 'a') + "é";
  // The limit counts characters: at_limit is exactly kGrammalecteMaxChars characters, though one
  // byte longer, and is accepted. One more character is refused.
  auto accepted = check_french_grammar_in(at_limit, answer_empty, tmp.path());
  ASSERT_TRUE(accepted.ok()) << accepted.error();
  auto refused = check_french_grammar_in(at_limit + "b", answer_empty, tmp.path());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Texte trop long pour une analyse en une fois (500 000 caractères max).");

  // Nothing to check: no file, no program (this one does not exist).
  auto nothing = check_french_grammar_in("* Titre\n:PROPERTIES:\n:END:\n   \n", "/nonexistent/x", tmp.path());
  // Whitespace-only lines count as no prose either.
  ASSERT_TRUE(nothing.ok());
  EXPECT_TRUE(nothing->empty());
  EXPECT_TRUE(folder_names(tmp.path()).empty());
}

TEST(Grammalecte, RealProgramFindsIssuesOnTheRightLines) {
  // The carriage return inside the first paragraph must not shift the later paragraphs.
  const std::string document =
      "* Chapitre\n"
      "\n"
      "Ils mange.\rEt puis rien.\n"
      ":PROPERTIES:\n:ID: 4\n:END:\n"
      "Voir [[x.org][le lien]] : les chevals sont beau.\n";
  auto issues = check_french_grammar(document, "   ");  // blank: the program on the search path
  ASSERT_TRUE(issues.ok()) << issues.error();
  const GrammarIssue* conj = nullptr;
  const GrammarIssue* spelling = nullptr;
  const GrammarIssue* agreement = nullptr;
  for (const auto& issue : *issues) {
    if (issue.line == 2 && issue.column == 4) conj = &issue;
    if (issue.line == 6 && issue.column == 30 && issue.issue_type == "orthographe") spelling = &issue;
    if (issue.line == 6 && issue.column == 43) agreement = &issue;
    EXPECT_GE(issue.length, 1u);
    EXPECT_LE(issue.replacements.size(), 5u);
  }
  ASSERT_NE(conj, nullptr);
  EXPECT_EQ(conj->length, 5u);  // "mange"
  EXPECT_THAT(conj->replacements, ::testing::Contains("mangent"));
  ASSERT_NE(spelling, nullptr);
  EXPECT_EQ(spelling->length, 7u);  // "chevals"
  EXPECT_EQ(spelling->message, "Mot probablement mal orthographié : « chevals »");
  ASSERT_NE(agreement, nullptr);
  EXPECT_EQ(agreement->length, 4u);  // "beau"
  EXPECT_THAT(agreement->replacements, ::testing::Contains("beaux"));
}

}  // namespace
}  // namespace velmora
