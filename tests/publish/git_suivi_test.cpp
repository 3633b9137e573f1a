// The manuscript's word history from real git repositories made here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "publish/git_suivi.hpp"
#include "publish/word_count.hpp"
#include "support/command_harness.hpp"
#include "support/temp_folder.hpp"
#include "util/confined_folder.hpp"
#include "util/process.hpp"
#include "util/repository_place.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::put;
using testing::slurp;
using testing::TempFolder;

// A book folder with its own repository; each commit gets the next day as its date so the
// history's order and dates are known.
class GitBook {
 public:
  GitBook() {
    fs::create_directories(dir);
    git({"init", "-q", "-b", "main", "."});
  }

  std::string git(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"git", "-c", "user.name=Claire", "-c", "user.email=claire@example.org",
                                  "-c", "commit.gpgsign=false"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Git's own form, seconds and offset: days past the month's end stay dates.
    const std::string date = std::to_string(first_day + (day_ - 1) * 86400) + " +0100";
    auto out = run_process(ProcessRequest{.argv = argv,
                                          .working_dir = dir,
                                          .extra_env = {{"GIT_AUTHOR_DATE", date}, {"GIT_COMMITTER_DATE", date}}});
    EXPECT_TRUE(out.ok() && out->exit_code == 0) << args[0] << ": " << (out ? out->stderr_text : out.error());
    return out ? out->stdout_text : std::string();
  }

  // Writes the files, commits everything and answers the commit's hash.
  std::string commit(const std::vector<std::pair<std::string, std::string>>& files, const std::string& message) {
    for (const auto& [name, content] : files) put(dir / name, content);
    git({"add", "-A"});
    git({"commit", "-q", "--allow-empty", "-m", message});
    ++day_;
    return head();
  }
  std::string head() {
    std::string hash = git({"rev-parse", "HEAD"});
    return hash.substr(0, hash.find('\n'));
  }
  std::string date_of(int day) const {
    const std::time_t local = first_day + (day - 1) * 86400 + 3600;
    std::tm parts{};
    ::gmtime_r(&local, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+01:00", &parts);
    return text;
  }
  int day() const { return day_; }
  void next_day() { ++day_; }

  TempFolder root;
  fs::path dir = root / "Mon livre";

 private:
  static constexpr std::time_t first_day = 1709281800;  // 2024-03-01T09:30:00+01:00
  int day_ = 1;
};

// The page counts the live manuscript and the writing log by the same rule: runs between the
// white space of JavaScript. A different rule here would make the merged curve zig-zag.
TEST(GitWords, CountsRunsBetweenTheWhiteSpaceThePageKnows) {
  struct Case {
    const char* text;
    std::size_t words;
  };
  for (const Case& c : {Case{"l'auteur", 1}, Case{"peut-être", 1}, Case{"en 2024 !", 3}, Case{"l\u2019auteur", 1},
                        Case{"** Chapitre :titre:", 3}, Case{"Ελληνικά 東京", 2}, Case{"", 0}, Case{"caf\xE9 noir", 2},
                        Case{"  \n\t\r\v\f", 0}, Case{"\U0001D538bc \U0001F600 x", 3},
                        // no-break, thin, ideographic and narrow spaces, line separator, byte-order mark
                        Case{"a\u00A0b\u2009c\u3000d\u202Fe\u2028f\uFEFFg\u1680h\u205Fi", 9},
                        // a zero-width space and a lone lead byte are not white space
                        Case{"a\u200Bb \xE2 \xE2\x80", 3}}) {
    EXPECT_EQ(count_history_words(c.text), c.words) << c.text;
  }
}

TEST(GitSuivi, RenamedManuscriptKeepsItsWholeHistory) {
  GitBook book;
  const std::string first = book.commit({{"brouillon été.org", "Il était une fois\nl'auteur écrit\n"}}, "début");
  const std::string second =
      book.commit({{"brouillon été.org", "Il était une fois\nl'auteur écrit peut-être\n2024\n"}}, "suite");
  book.commit({{"notes.org", "sans rapport\n"}}, "notes");
  book.git({"mv", "brouillon été.org", "livre.org"});
  const std::string renamed = book.commit({}, "renomme");
  const std::string last =
      book.commit({{"livre.org", "Il était une fois\nl'auteur écrit peut-être\n2024\nFin l\u2019auteur\n"}}, "fin");

  auto rows = sync_git_suivi(book.dir, book.dir / "livre.org");
  ASSERT_TRUE(rows.ok()) << rows.error();
  const std::vector<GitSuiviRow> expected = {
      {book.date_of(1), first, 6, 2, 0},
      {book.date_of(2), second, 8, 2, 1},
      {book.date_of(4), renamed, 8, 0, 0},  // a rename adds and removes nothing
      {book.date_of(5), last, 10, 1, 0},
  };
  EXPECT_EQ(*rows, expected);
  EXPECT_EQ(slurp(book.dir / "suivi_git.csv"), "# date;commit;mots;ajouts;suppressions\n"
                                                "2024-03-01T09:30:00+01:00;" + first + ";6;2;0\n"
                                                "2024-03-02T09:30:00+01:00;" + second + ";8;2;1\n"
                                                "2024-03-04T09:30:00+01:00;" + renamed + ";8;0;0\n"
                                                "2024-03-05T09:30:00+01:00;" + last + ";10;1;0\n");
}

// The rows a commit-by-commit reading gives: the commit list, then for each commit the
// manuscript's content and the commit's line counts asked of git one by one.
std::vector<GitSuiviRow> rows_commit_by_commit(GitBook& book, const std::string& path) {
  std::vector<GitSuiviRow> rows;
  const std::string list = book.git({"log", "--follow", "--format=%H\t%aI", "--", path});
  std::size_t start = 0;
  while (start < list.size()) {
    const std::size_t end = list.find('\n', start);
    const std::string line = list.substr(start, end - start);
    start = end + 1;
    GitSuiviRow row;
    row.commit = line.substr(0, line.find('\t'));
    row.date = line.substr(line.find('\t') + 1);
    auto shown = run_process(ProcessRequest{.argv = {"git", "show", row.commit + ":" + path}, .working_dir = book.dir});
    if (shown->exit_code == 0) row.mots = static_cast<std::uint32_t>(count_history_words(shown->stdout_text));
    const std::string numstat = book.git({"show", "--numstat", "--format=", row.commit, "--", path});
    if (!numstat.empty()) {
      if (numstat[0] != '-') row.ajouts = static_cast<std::uint32_t>(std::stoul(numstat));
      const std::string rest = numstat.substr(numstat.find('\t') + 1);
      if (rest[0] != '-') row.suppressions = static_cast<std::uint32_t>(std::stoul(rest));
    }
    rows.insert(rows.begin(), row);
  }
  return rows;
}

TEST(GitSuivi, FewGitRunsGiveTheRowsOfACommitByCommitReading) {
  GitBook book;
  std::string text;
  for (int i = 0; i < 12; ++i) {
    text += "Ligne " + std::to_string(i) + " de l'histoire, peut-être.\n";
    if (i % 4 == 3) text.erase(0, text.find('\n') + 1);
    book.commit({{"livre.org", text}, {"autre.org", std::to_string(i)}}, "pas " + std::to_string(i));
  }
  // A deleted then restored manuscript, bytes that are not UTF-8, and a merge that needed a
  // resolution.
  book.git({"rm", "-q", "livre.org"});
  book.commit({}, "suppression");
  book.commit({{"livre.org", "Retour caf\xE9 au\r\nmanuscrit\n"}}, "retour");
  book.git({"checkout", "-q", "-b", "cote"});
  book.commit({{"livre.org", "Retour côté branche\n"}}, "branche");
  book.git({"checkout", "-q", "main"});
  book.commit({{"livre.org", "Retour côté principal\n"}}, "principal");
  (void)run_process(ProcessRequest{.argv = {"git", "-c", "user.name=C", "-c", "user.email=c@e", "merge", "-q", "cote"},
                             .working_dir = book.dir});
  book.commit({{"livre.org", "Fusion des deux côtés\n"}}, "fusion");

  const auto reference = rows_commit_by_commit(book, "livre.org");
  ASSERT_GE(reference.size(), 16u);

  auto rows = sync_git_suivi(book.dir, book.dir / "livre.org");
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(*rows, reference);

  // Contents read in many small runs give the same rows.
  auto small_runs = sync_git_suivi(book.dir, book.dir / "livre.org", GitSuiviOptions{.content_batch_bytes = 40});
  ASSERT_TRUE(small_runs.ok());
  EXPECT_EQ(*small_runs, reference);
}

// The rows `git log --follow --numstat` gives, each version's words counted at the path that
// commit gave the manuscript: the reading the program made with git itself.
std::vector<GitSuiviRow> rows_git_log_gives(GitBook& book, const std::string& path) {
  const std::string log = book.git({"log", "--follow", "-z", "--numstat", "--format=%x01%H%x09%aI", "--", path});
  struct Listed {
    GitSuiviRow row;
    std::string path;
  };
  std::vector<Listed> listed;
  std::string followed = path;
  std::vector<std::string> tokens;
  for (std::size_t start = 0; start <= log.size();) {
    const std::size_t end = std::min(log.find('\0', start), log.size());
    tokens.push_back(log.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::string token = tokens[i];
    while (!token.empty() && token[0] == '\n') token.erase(0, 1);
    if (token.empty()) continue;
    if (token[0] == '\x01') {
      const std::size_t tab = token.find('\t');
      listed.push_back({GitSuiviRow{token.substr(tab + 1, token.find('\n') - tab - 1), token.substr(1, tab - 1)}, followed});
      continue;
    }
    const std::size_t first = token.find('\t'), second = token.find('\t', first + 1);
    GitSuiviRow& row = listed.back().row;
    if (token[0] != '-') row.ajouts += static_cast<std::uint32_t>(std::stoul(token.substr(0, first)));
    if (token[first + 1] != '-') row.suppressions += static_cast<std::uint32_t>(std::stoul(token.substr(first + 1)));
    if (second + 1 == token.size()) {  // a rename: the old path, then the new one
      followed = tokens[i + 1];
      listed.back().path = tokens[i + 2];
      i += 2;
    } else {
      listed.back().path = token.substr(second + 1);
    }
  }
  std::vector<GitSuiviRow> rows;
  for (auto& [row, at] : listed) {
    auto shown = run_process(ProcessRequest{.argv = {"git", "cat-file", "blob", row.commit + ":" + at}, .working_dir = book.dir});
    if (shown->exit_code == 0) row.mots = static_cast<std::uint32_t>(count_history_words(shown->stdout_text));
    rows.insert(rows.begin(), row);
  }
  return rows;
}

// Histories drawn at random from a seed: the manuscript edited line by line (lines repeated,
// carriage returns, a binary version, a mode change), moved and renamed with and without edits
// among other files removed at once that look like it, deleted and restored, and side branches
// merged back, some commits sharing a date. The rows must be those git itself lists.
TEST(GitSuivi, FollowsTheManuscriptAsGitLogDoes) {
  const std::vector<std::string> words = {"pluie", "mer", "l'autrice", "vent", "nuit", "2024", "été", "peut-être"};
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    GitBook book;
    std::mt19937 random(seed);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const auto line = [&] {
      std::string text;
      for (std::size_t w = 0, n = 1 + pick(6); w < n; ++w) text += (w ? " " : "") + words[pick(words.size())];
      return text + (pick(10) == 0 ? "\r\n" : "\n");
    };
    std::vector<std::string> lines;
    for (int i = 0; i < 12; ++i) lines.push_back(line());
    std::string path = "brouillon.org";
    const auto text = [&] {
      std::string joined;
      for (const auto& l : lines) joined += l;
      return joined;
    };
    book.commit({{path, text()}}, "début");
    int side_branches = 0;
    for (int step = 0; step < 40; ++step) {
      switch (pick(12)) {
        case 0: {  // moved, maybe edited, maybe beside a removed look-alike
          std::string to = std::vector<std::string>{"livre.org", "texte/livre.org", "manuscrit.org", "v2/roman.org"}[pick(4)];
          if (to == path) to = "livre.org" == path ? "manuscrit.org" : "livre.org";
          if (pick(2)) {
            std::vector<std::string> twin = lines;
            twin.resize(twin.size() / 2 + 1);
            put(book.dir / "double.org", [&] { std::string t; for (auto& l : twin) t += l; return t; }());
            book.commit({}, "double");
            fs::remove(book.dir / "double.org");
          }
          fs::create_directories((book.dir / to).parent_path());
          fs::rename(book.dir / path, book.dir / to);
          path = to;
          // A few lines changed, or so many that the move may no longer count as one.
          const std::size_t changed = pick(2) ? pick(4) : lines.size() * (3 + pick(5)) / 10;
          for (std::size_t k = 0; k < changed && !lines.empty(); ++k) lines[k] = line();
          book.commit({{path, text()}}, "déplacé");
          break;
        }
        case 1:  // deleted, then restored
          fs::remove(book.dir / path);
          book.commit({}, "supprimé");
          book.commit({{path, text()}}, "rétabli");
          break;
        case 2:  // a side branch with its own edits, merged back without them
          book.git({"checkout", "-q", "-b", "cote" + std::to_string(++side_branches)});
          lines.push_back(line());
          book.commit({{path, text()}}, "côté");
          lines.pop_back();
          book.git({"checkout", "-q", "main"});
          book.commit({{path, text() + "principal\n"}}, "principal");
          book.git({"merge", "-q", "--no-edit", "-s", "ours", "cote" + std::to_string(side_branches)});
          break;
        case 3:  // a binary version, then text again
          book.commit({{path, std::string("bin\0aire\n", 9) + text()}}, "binaire");
          book.commit({{path, text()}}, "texte");
          break;
        case 4:
          fs::permissions(book.dir / path, fs::perms::owner_exec, fs::perm_options::add);
          book.commit({}, "exécutable");
          break;
        case 5:  // two commits of the same date, then another file only
          book.commit({{path, text() + "a\n"}}, "même date");
          book.next_day();
          book.commit({{"autre.org", line()}}, "autre");
          break;
        default: {  // lines inserted, removed, changed, repeated
          for (std::size_t k = 0, n = 1 + pick(5); k < n; ++k) {
            const std::size_t at = lines.empty() ? 0 : pick(lines.size());
            switch (pick(4)) {
              case 0: lines.insert(lines.begin() + static_cast<long>(at), line()); break;
              case 1: if (!lines.empty()) lines.erase(lines.begin() + static_cast<long>(at)); break;
              case 2: if (!lines.empty()) lines[at] = line(); break;
              default: if (!lines.empty()) lines.insert(lines.begin() + static_cast<long>(at), lines[pick(lines.size())]);
            }
          }
          book.commit({{path, text()}}, "pas");
        }
      }
    }
    const auto reference = rows_git_log_gives(book, path);
    auto rows = sync_git_suivi(book.dir, book.dir / path);
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(*rows, reference);
    ASSERT_GE(reference.size(), 20u);
  }
}

// Gives HEAD the signature header a signed commit carries (nothing is really signed).
void sign_head(GitBook& book, const std::string& signature) {
  std::string commit = book.git({"cat-file", "commit", "HEAD"});
  std::string header = "gpgsig";
  for (std::size_t start = 0; start < signature.size();) {
    const std::size_t end = signature.find('\n', start);
    header += " " + signature.substr(start, end - start) + "\n";
    start = end == std::string::npos ? signature.size() : end + 1;
  }
  commit.insert(commit.find("\n\n") + 1, header);
  auto made = run_process(ProcessRequest{
      .argv = {"git", "hash-object", "-t", "commit", "-w", "--stdin"}, .working_dir = book.dir, .stdin_data = commit});
  ASSERT_TRUE(made.ok() && made->exit_code == 0);
  book.git({"update-ref", "HEAD", made->stdout_text.substr(0, made->stdout_text.find('\n'))});
}

// Every way a repository's own settings name a program for git to run, each planted in a
// received book with a program that leaves a mark: rebuilding the history runs none of them.
// Where the program's earlier reading (`git log --follow --numstat`) ran the planted program,
// the case first shows that it does, so the mark is known to work.
TEST(GitSuivi, NoProgramTheRepositoryNamesRuns) {
  struct Planted {
    std::string name;
    std::vector<std::pair<std::string, std::string>> config;  // "{}" stands for the program
    std::string attributes;
    std::string signature;
    bool hooks = false;
    bool git_log_runs_it = false;
    std::string included;  // a settings file the repository's own includes
  };
  const std::string pgp = "-----BEGIN PGP SIGNATURE-----\n\niQEzBAABCAAdFiEE\n-----END PGP SIGNATURE-----";
  const std::vector<Planted> table = {
      {"gpg", {{"log.showSignature", "true"}, {"gpg.program", ".git/gpg.sh"}}, "", pgp, false, true},
      {"gpg-ssh",
       {{"log.showSignature", "true"}, {"gpg.format", "ssh"}, {"gpg.ssh.program", "{}"},
        {"gpg.ssh.allowedSignersFile", ".git/description"}},
       "", "-----BEGIN SSH SIGNATURE-----\nU1NIU0lHAAAAAQ==\n-----END SSH SIGNATURE-----", false, true},
      {"gpg-x509", {{"log.showSignature", "true"}, {"gpg.x509.program", "{}"}}, "",
       "-----BEGIN SIGNED MESSAGE-----\nMIIB\n-----END SIGNED MESSAGE-----", false, true},
      {"fsmonitor", {{"core.fsmonitor", "{}"}, {"core.fsmonitorHookVersion", "2"}}},
      {"pager", {{"core.pager", "{}"}, {"pager.log", "{}"}, {"pager.show", "{}"}}},
      {"external-diff", {{"diff.external", "{}"}}},
      {"textconv", {{"diff.roman.textconv", "{}"}, {"diff.roman.command", "{}"}}, "*.org diff=roman\n"},
      {"filters",
       {{"filter.roman.clean", "{}"}, {"filter.roman.smudge", "{}"}, {"filter.roman.process", "{}"},
        {"filter.roman.required", "true"}},
       "*.org filter=roman\n"},
      {"hooks", {}, "", "", true},
      {"hooks-path", {{"core.hooksPath", ".git/crochets"}}, "", "", true},
      {"network-and-editors",
       {{"core.sshCommand", "{}"}, {"credential.helper", "!{}"}, {"core.askPass", "{}"}, {"core.editor", "{}"},
        {"sequence.editor", "{}"}, {"core.alternateRefsCommand", "{}"}, {"uploadpack.packObjectsHook", "{}"},
        {"core.gitProxy", "{}"}, {"gc.auto", "1"}}},
      {"included", {{"include.path", "roman.inc"}}, "", pgp, false, true,
       "[log]\n\tshowSignature = true\n[gpg]\n\tprogram = {}\n"},
  };
  const std::vector<std::string> hook_names = {
      "applypatch-msg", "pre-applypatch", "post-applypatch", "pre-commit", "pre-merge-commit", "prepare-commit-msg",
      "commit-msg", "post-commit", "pre-rebase", "post-checkout", "post-merge", "pre-push", "pre-receive", "update",
      "post-receive", "post-update", "reference-transaction", "pre-auto-gc", "post-rewrite", "post-index-change",
      "fsmonitor-watchman", "push-to-checkout"};

  for (const Planted& planted : table) {
    SCOPED_TRACE(planted.name);
    GitBook book;
    const std::string first = book.commit({{"livre.org", "Il pleuvait.\n"}}, "un");
    book.commit({{"livre.org", "Il pleuvait sur la mer.\n"}}, "deux");
    if (!planted.signature.empty()) sign_head(book, planted.signature);
    const std::string head = book.head();

    const fs::path mark = book.root / ("marque-" + planted.name);
    const fs::path program = book.dir / ".git" / (planted.name == "gpg" ? "gpg.sh" : "programme.sh");
    put(program, "#!/bin/sh\ntouch '" + mark.string() + "'\ncat >/dev/null 2>&1\nexit 0\n");
    fs::permissions(program, fs::perms::owner_all);
    const auto naming_program = [&](std::string text) {
      if (const auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, program.string());
      return text;
    };
    for (const auto& [key, value] : planted.config) book.git({"config", key, naming_program(value)});
    if (!planted.included.empty()) put(book.dir / ".git" / "roman.inc", naming_program(planted.included));
    if (!planted.attributes.empty()) put(book.dir / ".gitattributes", planted.attributes);
    if (planted.hooks) {
      for (const fs::path folder : {book.dir / ".git" / "hooks", book.dir / ".git" / "crochets"}) {
        for (const auto& hook : hook_names) {
          fs::create_directories(folder);
          fs::copy_file(program, folder / hook, fs::copy_options::overwrite_existing);
        }
      }
    }

    if (planted.git_log_runs_it) {
      auto logged = run_process(ProcessRequest{.argv = {"git", "log", "--follow", "--numstat", "--", "livre.org"},
                                               .working_dir = book.dir});
      ASSERT_TRUE(logged.ok());
      EXPECT_TRUE(fs::exists(mark)) << "git itself runs the planted program";
      fs::remove(mark);
    }

    auto rows = sync_git_suivi(book.dir, book.dir / "livre.org");
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(*rows, (std::vector<GitSuiviRow>{{book.date_of(1), first, 2, 1, 0}, {book.date_of(2), head, 5, 1, 1}}));
    EXPECT_FALSE(fs::exists(mark)) << "the planted program ran";
  }
}

TEST(GitSuivi, HistoryWithoutTheManuscriptGivesTheHeaderAlone) {
  GitBook book;
  book.commit({{"notes.org", "x\n"}}, "notes");
  put(book.dir / "livre.org", "pas encore suivi\n");
  CommandHarness h;
  Reply r = h.call("sync_git_suivi", Json{{"bookPath", book.dir.string()}, {"livrePath", (book.dir / "livre.org").string()}});
  ASSERT_FALSE(r.is_error()) << r.error;
  EXPECT_EQ(r.value, Json::array());
  EXPECT_EQ(slurp(book.dir / "suivi_git.csv"), "# date;commit;mots;ajouts;suppressions\n");
}

TEST(GitSuivi, CommandAnswersRowsWithKeysInOrder) {
  GitBook book;
  const std::string hash = book.commit({{"livre.org", "Un deux trois\n"}}, "un");
  CommandHarness h;
  // A manuscript path outside the book is looked up by its file name.
  TempFolder elsewhere;
  Reply r = h.call("sync_git_suivi", Json{{"bookPath", book.dir.string()}, {"livrePath", (elsewhere / "livre.org").string()}});
  ASSERT_FALSE(r.is_error()) << r.error;
  EXPECT_EQ(dump_json(r.value), R"([{"date":"2024-03-01T09:30:00+01:00","commit":")" + hash +
                                    R"(","mots":3,"ajouts":1,"suppressions":0}])");
  EXPECT_EQ(h.call("book_has_git", Json{{"bookPath", book.dir.string()}}).value, true);
}

TEST(GitSuivi, RefusalsLeaveTheHistoryFileAlone) {
  GitBook book;
  book.commit({{"livre.org", "Un\n"}}, "un");
  put(book.dir / "suivi_git.csv", "ancien\n");
  CommandHarness h;
  const auto sync = [&](const fs::path& bookPath, const std::string& livre) {
    return h.call("sync_git_suivi", Json{{"bookPath", bookPath.string()}, {"livrePath", livre}});
  };

  TempFolder plain;
  EXPECT_EQ(sync(plain.path(), (plain / "livre.org").string()).error, "Ce dossier n'est pas un dépôt git.");
  EXPECT_EQ(sync(book.dir, "/").error, "Chemin livre.org invalide.");

  // A manuscript path that climbs out of the book is no file of its repository.
  EXPECT_EQ(sync(book.dir, (book.dir / ".." / "ailleurs" / "livre.org").string()).error,
            "Le manuscrit ../ailleurs/livre.org est hors du dépôt git du livre.");

  // A pipe in the place of .git is never waited on.
  TempFolder piped;
  ASSERT_EQ(::mkfifo((piped / ".git").c_str(), 0600), 0);
  EXPECT_EQ(sync(piped.path(), (piped / "livre.org").string()).error, "Ce dossier n'est pas un dépôt git.");

  // A repository without a commit yet.
  TempFolder empty;
  ASSERT_EQ(run_process(ProcessRequest{.argv = {"git", "init", "-q", "."}, .working_dir = empty.path()})->exit_code, 0);
  put(empty / "suivi_git.csv", "ancien\n");
  EXPECT_EQ(sync(empty.path(), (empty / "livre.org").string()).error, "Le dépôt git n'a encore aucun commit.");
  EXPECT_EQ(slurp(empty / "suivi_git.csv"), "ancien\n");

  EXPECT_EQ(slurp(book.dir / "suivi_git.csv"), "ancien\n");
}

// The history is read in this process: the program git is not needed to read it.
TEST(GitSuivi, HistoryIsReadWithoutTheGitProgram) {
  GitBook book;
  const std::string hash = book.commit({{"livre.org", "Un deux\n"}}, "un");
  TempFolder empty_path;
  const std::string saved_path = std::getenv("PATH");
  ::setenv("PATH", empty_path.path().c_str(), 1);
  auto rows = sync_git_suivi(book.dir, book.dir / "livre.org");
  ::setenv("PATH", saved_path.c_str(), 1);
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(*rows, (std::vector<GitSuiviRow>{{book.date_of(1), hash, 2, 1, 0}}));
}

// A link planted in the history file's place, dangling or not, never carries the history out
// of the book: the write is refused with the file's name and the link's target stays as it was.
TEST(GitSuivi, AHistoryFileLinkedOutOfTheBookIsNotWrittenThrough) {
  GitBook book;
  book.commit({{"livre.org", "Un\n"}}, "un");
  put(book.root / "dehors" / "existant.csv", "MARQUE\n");
  CommandHarness h;
  for (const char* target : {"../dehors/cree.csv", "../dehors/existant.csv"}) {
    SCOPED_TRACE(target);
    fs::remove(book.dir / "suivi_git.csv");
    fs::create_symlink(target, book.dir / "suivi_git.csv");
    Reply r = h.call("sync_git_suivi", Json{{"bookPath", book.dir.string()}, {"livrePath", (book.dir / "livre.org").string()}});
    EXPECT_EQ(r.error, "Écriture suivi_git.csv: " + leads_out_of_book_text("suivi_git.csv"));
  }
  EXPECT_FALSE(fs::exists(book.root / "dehors" / "cree.csv"));
  EXPECT_EQ(slurp(book.root / "dehors" / "existant.csv"), "MARQUE\n");
}

// A book whose .git leads to a repository out of its folder (a "gitdir:" file, absolute or
// relative, a link, or a "commondir" naming another repository) is not read unseen: nothing
// of that repository reaches suivi_git.csv until the page passes the very place the author
// agreed to. A .git file leading inside the book is read as any repository.
TEST(GitSuivi, ARepositoryOutOfTheBookIsReadOnlyWithTheAuthorsAgreement) {
  GitBook other;  // the author's other repository
  const std::string secret = other.commit({{"livre.org", "Le texte privé d'un autre livre\n"}}, "privé");
  const std::string target = fs::canonical(other.dir / ".git").string();

  struct Case {
    std::string name;
    std::function<void(const fs::path& book)> plant;
    bool outside;
  };
  const std::vector<Case> cases = {
      {"gitdir absolu", [&](const fs::path& book) { put(book / ".git", "gitdir: " + (other.dir / ".git").string() + "\n"); }, true},
      {"gitdir relatif", [&](const fs::path& book) { put(book / ".git", "gitdir: ../Mon livre/.git\r\n"); }, true},
      {"lien", [&](const fs::path& book) { fs::create_symlink(other.dir / ".git", book / ".git"); }, true},
      {"commondir",
       [&](const fs::path& book) {
         fs::create_directories(book / ".git");
         put(book / ".git" / "HEAD", "ref: refs/heads/main\n");
         put(book / ".git" / "commondir", (other.dir / ".git").string() + "\n");
       },
       true},
      {"dépôt dans le livre",
       [&](const fs::path& book) {
         fs::rename(book / ".git", book / ".depot");
         put(book / ".git", "gitdir: .depot\n");
       },
       false},
  };
  CommandHarness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root;
    // Beside the other repository's folder, so that "../Mon livre/.git" leads to it.
    const fs::path book = other.root / ("reçu " + c.name);
    fs::create_directories(book);
    put(book / "livre.org", "Il pleuvait.\n");
    if (!c.outside) {
      ASSERT_EQ(run_process(ProcessRequest{.argv = {"git", "init", "-q", "-b", "main", "."}, .working_dir = book})->exit_code, 0);
      ASSERT_EQ(run_process(ProcessRequest{.argv = {"git", "-c", "user.name=C", "-c", "user.email=c@e", "commit", "-q", "--allow-empty", "-m", "x"},
                                           .working_dir = book})->exit_code, 0);
    }
    c.plant(book);
    const auto sync = [&](const Json& allowed) {
      Json args{{"bookPath", book.string()}, {"livrePath", (book / "livre.org").string()}};
      if (!allowed.is_null()) args["allowedRepository"] = allowed;
      return h.call("sync_git_suivi", args);
    };
    EXPECT_EQ(h.call("book_has_git", Json{{"bookPath", book.string()}}).value, true);

    if (!c.outside) {
      EXPECT_EQ(repository_out_of_book(book), std::nullopt);
      Reply r = sync(nullptr);
      EXPECT_FALSE(r.is_error()) << r.error;
      continue;
    }
    EXPECT_EQ(repository_out_of_book(book), target);
    for (const Json& allowed : {Json(nullptr), Json((root / "ailleurs" / ".git").string()), Json(other.dir.string())}) {
      EXPECT_EQ(sync(allowed).error, repository_out_of_book_text(target)) << dump_json(allowed);
    }
    EXPECT_FALSE(fs::exists(book / "suivi_git.csv")) << "nothing of the other repository is written";

    Reply agreed = sync(Json(target));
    ASSERT_FALSE(agreed.is_error()) << agreed.error;
    ASSERT_EQ(agreed.value.size(), 1u);
    EXPECT_EQ(agreed.value[0]["commit"], secret);
  }
}

// What a book's own repository holds is looked at before it is read: a pipe in the place of
// one of its files would hold the window for good, and a link there would carry the reading
// to another repository. Each is refused at once, naming the entry, and nothing is written.
TEST(GitSuivi, ARepositoryHoldingAPipeOrALinkOutIsRefused) {
  GitBook other;
  other.commit({{"livre.org", "Le texte privé d'un autre livre\n"}}, "privé");
  other.git({"gc", "-q"});
  const std::string pipe_text = "ce n'est pas un fichier ordinaire (un tube, un périphérique ou une socket)";
  struct Case {
    std::string entry;
    std::function<void(const fs::path& git_dir)> plant;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"HEAD", [](const fs::path& git) { fs::remove(git / "HEAD"); ::mkfifo((git / "HEAD").c_str(), 0600); },
       "Lecture impossible de .git/HEAD: " + pipe_text},
      {"packed-refs", [](const fs::path& git) { ::mkfifo((git / "packed-refs").c_str(), 0600); },
       "Lecture impossible de .git/packed-refs: " + pipe_text},
      {"objects/pack",
       [&](const fs::path& git) {
         fs::remove_all(git / "objects" / "pack");
         fs::create_directory_symlink(other.dir / ".git" / "objects" / "pack", git / "objects" / "pack");
       },
       leads_out_of_book_text(".git/objects/pack")},
      {"refs/heads/main",
       [&](const fs::path& git) {
         fs::remove(git / "refs" / "heads" / "main");
         fs::create_symlink(other.dir / ".git" / "packed-refs", git / "refs" / "heads" / "main");
       },
       leads_out_of_book_text(".git/refs/heads/main")},
  };
  CommandHarness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    GitBook book;
    book.commit({{"livre.org", "Il pleuvait.\n"}}, "un");
    put(book.dir / "suivi_git.csv", "ancien\n");
    c.plant(book.dir / ".git");
    Reply r = h.call("sync_git_suivi", Json{{"bookPath", book.dir.string()}, {"livrePath", (book.dir / "livre.org").string()}});
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(slurp(book.dir / "suivi_git.csv"), "ancien\n");
  }
}

TEST(GitSuivi, RepositoryIsAnyDotGitEntry) {
  TempFolder root;
  put(root / "worktree" / ".git", "gitdir: /ailleurs/.git/worktrees/livre\n");
  fs::create_directories(root / "depot" / ".git");
  fs::create_directories(root / "lien");
  fs::create_symlink(root / "depot" / ".git", root / "lien" / ".git");
  fs::create_directories(root / "casse");
  fs::create_symlink(root / "absent", root / "casse" / ".git");
  CommandHarness h;
  const auto has_git = [&](const fs::path& folder) {
    return h.call("book_has_git", Json{{"bookPath", folder.string()}}).value;
  };
  EXPECT_EQ(has_git(root / "worktree"), true);
  EXPECT_EQ(has_git(root / "depot"), true);
  EXPECT_EQ(has_git(root / "lien"), true);
  EXPECT_EQ(has_git(root / "casse"), false);
  EXPECT_EQ(has_git(root / "absent"), false);
  EXPECT_EQ(has_git(root.path()), false);
}

}  // namespace
}  // namespace velmora
