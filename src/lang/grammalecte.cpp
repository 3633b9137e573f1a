/*
 * Runs the Grammalecte program on a manuscript's prose and turns its JSON answer into issues
 * placed on the document. check_french_grammar picks the system's temporary folder and hands over
 * to check_french_grammar_in. That function builds the plain prose, writes it to a new owner-only
 * file under a random name, runs the program on it, and removes the file before reading the
 * answer. issues_from_grammalecte_output then parses that answer, maps each paragraph's records
 * onto the prose lines, and sorts the issues. A TemporaryFile guard unlinks the file on any way
 * out once it owns the name, including failed writes and exceptions.
 */
#include "lang/grammalecte.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "lang/unicode_text.hpp"
#include "util/file_io.hpp"
#include "util/process.hpp"
#include "util/system_error.hpp"
#include "util/utf8.hpp"

namespace velmora {
namespace {

// Removes the temporary file however the check ends.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  // Removing on destruction is what deletes the file when write_private_file fails halfway or when
  // a later step returns early or throws.
  ~TemporaryFile() { remove(); }
  // Called once the file exists and is ours to remove.
  void own(std::filesystem::path path) { path_ = std::move(path); }
  void remove() {
    if (!path_.empty()) ::unlink(path_.c_str());  // a failure to remove is not the author's problem
    // Clearing the path makes the destructor a no-op after an explicit remove, so the name is
    // never unlinked twice (a second unlink could remove a file created under that name since).
    path_.clear();
  }

 private:
  std::filesystem::path path_;
};

// Writes the manuscript's prose where only the user can read it. The name is new every time,
// so an existing file (or a link planted under that name) is refused rather than followed.
Result<void> write_private_file(const std::filesystem::path& path, std::string_view text, TemporaryFile& guard) {
  // O_CLOEXEC keeps this descriptor out of any program this process starts, so the grammar program
  // only reaches the prose through the path it is given.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return make_error("Fichier temporaire: " + last_system_error_text());
  // The guard takes the name only after open succeeded; when open fails because the name already
  // exists, that file belongs to someone else and is left alone.
  guard.own(path);
  auto written = write_all(fd, text);
  // A failing close is reported only when the write itself succeeded, so the first failure's text
  // is the one kept.
  if (::close(fd) != 0 && written.ok()) written = make_error(last_system_error_text());
  if (!written.ok()) return make_error("Fichier temporaire: " + written.error());
  return {};
}

// Only the first five elements are considered, and empty ones among them are dropped: ["", "a",
// "b", "c", "d", "e"] gives a, b, c, d. Every element still goes through as_text, so a non-string
// anywhere in the array makes the whole answer invalid.
std::vector<std::string> first_five_suggestions(const Json* suggestions) {
  std::vector<std::string> out;
  if (suggestions == nullptr) return out;
  std::size_t taken = 0;
  for (const Json& suggestion : *suggestions) {
    std::string text = answer::as_text(suggestion, "aSuggestions");
    if (taken++ < 5 && !text.empty()) out.push_back(std::move(text));
  }
  return out;
}

// Characters [start, end) of `plain`.
std::string char_slice(std::string_view plain, std::uint64_t start, std::uint64_t end) {
  std::string out;
  // An empty or inverted range gives an empty string without walking the text.
  if (end <= start) return out;
  std::size_t pos = 0;
  // Walks whole characters with next_char and keeps the bytes of those whose index lies in [start,
  // end). For "éte" with start 1 and end 3 this gives "te"; an end past the text simply stops at
  // its last character.
  for (std::uint64_t index = 0; pos < plain.size() && index < end; ++index) {
    const std::size_t from = pos;
    next_char(plain, pos);
    if (index >= start) out.append(plain.substr(from, pos - from));
  }
  return out;
}

void convert_paragraph(const Json& paragraph, const Prose& prose, std::vector<GrammarIssue>& issues) {
  answer::require_object(paragraph, "a paragraph object");
  const std::uint64_t number = answer::required_unsigned(paragraph, "iParagraph");
  const Json* grammar = answer::optional_array(paragraph, "lGrammarErrors");
  const Json* spelling = answer::optional_array(paragraph, "lSpellingErrors");
  // Every record is read even when the paragraph is then ignored: a malformed answer is
  // refused as a whole.
  const ProseLine* line = nullptr;
  // Paragraph numbers count from 1, so 1 selects lines[0]. Zero also selects lines[0] instead of
  // wrapping to a huge index. A number beyond the prose's lines leaves line null, and that
  // paragraph's records are then read but dropped.
  const std::uint64_t index = number == 0 ? 0 : number - 1;
  if (index < prose.lines.size()) line = &prose.lines[index];

  // Only called after the null check on line, since it reads the line's raw text, plain text and
  // offsets.
  const auto place = [&](GrammarIssue& issue, std::uint64_t start, std::uint64_t end) {
    const DocSpan span = map_plain_span_to_doc(line->raw, line->plain, line->offsets, start, end);
    issue.line = line->line;
    issue.column = span.column;
    issue.length = span.length;
  };
  if (grammar != nullptr) {
    for (const Json& error : *grammar) {
      answer::require_object(error, "a grammar error object");
      const std::uint64_t start = answer::required_unsigned(error, "nStart");
      const std::uint64_t end = answer::required_unsigned(error, "nEnd");
      GrammarIssue issue;
      issue.rule_id = answer::text_or_empty(error, "sRuleId");
      const std::string type = answer::text_or_empty(error, "sType");
      issue.message = answer::text_or_empty(error, "sMessage");
      issue.replacements = first_five_suggestions(answer::optional_array(error, "aSuggestions"));
      const std::string underlined = answer::text_or_empty(error, "sUnderlined");
      const std::string before = answer::text_or_empty(error, "sBefore");
      const std::string after = answer::text_or_empty(error, "sAfter");
      if (line == nullptr) continue;
      place(issue, start, end);
      // Grammalecte gives one message for a grammar error, so the short form is the same text.
      issue.short_message = issue.message;
      issue.issue_type = classify_issue(issue.rule_id, type);
      // Grammalecte's own before, underlined and after texts are preferred; without an underlined
      // part, the excerpt is cut from the document line at the mapped column.
      issue.context = underlined.empty() ? extract_excerpt(line->raw, issue.column, issue.length)
                                         : build_context(before, underlined, after);
      issues.push_back(std::move(issue));
    }
  }
  if (spelling != nullptr) {
    for (const Json& error : *spelling) {
      answer::require_object(error, "a spelling error object");
      const std::uint64_t start = answer::required_unsigned(error, "nStart");
      const std::uint64_t end = answer::required_unsigned(error, "nEnd");
      std::string word = answer::text_or_empty(error, "sValue");
      // The type is read only so that a non-string value still makes the answer invalid; its value
      // is not used for spelling errors.
      answer::text_or_empty(error, "sType");
      GrammarIssue issue;
      issue.replacements = first_five_suggestions(answer::optional_array(error, "aSuggestions"));
      if (line == nullptr) continue;
      place(issue, start, end);
      // Without sValue, the misspelt word is recovered from the plain line by the same character
      // range the engine reported.
      if (word.empty()) word = char_slice(line->plain, start, end);
      issue.message = "Mot probablement mal orthographié : « " + word + " »";
      issue.short_message = "Orthographe : " + word;
      issue.rule_id = "orthographe";
      issue.issue_type = "orthographe";
      issue.context = extract_excerpt(line->raw, issue.column, issue.length);
      issues.push_back(std::move(issue));
    }
  }
}

}  // namespace

// Fills 16 bytes from getrandom, retrying after an interruption or a short read. On any other
// error the bytes still missing come from std::random_device.
std::string new_uuid_v4() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      std::random_device device;  // no getrandom: the library's source of randomness
      for (; filled < sizeof bytes; ++filled) bytes[filled] = static_cast<unsigned char>(device());
    }
  }
  // Sets the version nibble to 4 and the variant bits to 10, as RFC 4122 requires for a random
  // UUID.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 hexadecimal digits, 36
    // characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[bytes[i] >> 4];
    out += hex[bytes[i] & 15];
  }
  return out;
}

Result<std::vector<GrammarIssue>> issues_from_grammalecte_output(std::string_view output, const Prose& prose) {
  std::vector<GrammarIssue> issues;
  try {
    // Surrounding white space is trimmed before parsing. Both parse failures and AnswerShapeError
    // from the strict readers are caught below as std::exception.
    const Json response = Json::parse(trim_white_space(output));
    answer::require_object(response, "the answer object");
    for (const Json& paragraph : answer::required_array(response, "data")) convert_paragraph(paragraph, prose, issues);
  } catch (const std::exception& e) {
    // The raw output is appended to the message so an unexpected answer can be seen as it came.
    return make_error(std::string("Réponse Grammalecte invalide: ") + e.what() + "\n" + std::string(output));
  }
  // Issues are sorted once all paragraphs are read, so they come out by line and column whatever
  // order the paragraphs had.
  sort_issues(issues);
  return issues;
}

Result<std::vector<GrammarIssue>> check_french_grammar_in(std::string_view content,
                                                          const std::optional<std::string>& cli_path,
                                                          const std::filesystem::path& temp_folder) {
  const Prose prose = build_prose_plain(content);
  // Prose that is empty or only white space gives no issues, without writing a file or starting
  // the program.
  if (trim_white_space(prose.text).empty()) return std::vector<GrammarIssue>{};
  // The limit is counted in characters, not bytes, so accented text is not penalised by its UTF-8
  // length.
  if (char_count(prose.text) > kGrammalecteMaxChars) {
    return make_error("Texte trop long pour une analyse en une fois (500 000 caractères max).");
  }
  // A missing or blank setting falls back to the default program name.
  const std::string program =
      cli_path && !trim_white_space(*cli_path).empty() ? *cli_path : std::string("grammalecte-cli");

  // A fresh UUID makes the name new and hard to predict on each check, which is what O_EXCL relies
  // on to refuse rather than reuse an existing file.
  const std::filesystem::path path = temp_folder / ("velmora-gui-grammalecte-" + new_uuid_v4() + ".txt");
  TemporaryFile file;
  if (auto written = write_private_file(path, prose.text, file); !written.ok()) return std::move(written).take_error();

  ProcessRequest request;
  request.argv = {program, "-f", path.string(), "-j", "-ctx", "-wss"};
  auto run = run_process(request);
  // The prose file is removed as soon as the program ends, before its answer is checked or parsed.
  file.remove();
  if (!run.ok()) {
    // Any failure to run the program is reported as a missing program, with the package to
    // install.
    return make_error("Impossible de lancer Grammalecte (" + program + "). Installez le paquet grammalecte-cli.");
  }
  // The program's error output is made valid UTF-8 before it is put into a message.
  if (run->exit_code != 0) return make_error("Grammalecte a échoué: " + to_valid_utf8(run->stderr_text));
  return issues_from_grammalecte_output(to_valid_utf8(run->stdout_text), prose);
}

Result<std::vector<GrammarIssue>> check_french_grammar(std::string_view content,
                                                       const std::optional<std::string>& cli_path) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  // When the system gives no temporary folder, /tmp is used.
  if (ec) folder = "/tmp";
  return check_french_grammar_in(content, cli_path, folder);
}

}  // namespace velmora
