#include "publish/git_suivi.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <limits>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "publish/text_tools.hpp"
#include "publish/word_count.hpp"
#include "util/confined_folder.hpp"
#include "util/file_io.hpp"
#include "util/process.hpp"
#include "util/utf8.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// One commit of `git log --follow --numstat -z`, newest first as git lists them.
struct LoggedCommit {
  std::string hash;
  std::string date;
  std::string path;  // the manuscript's path in that commit, from its numstat entry
  bool has_entry = false;
  std::uint32_t ajouts = 0;
  std::uint32_t suppressions = 0;
};

// Marks the start of a commit in the log output; git never writes it in a hash or a date.
constexpr char commit_marker = '\x01';

// An unsigned 32-bit decimal with an optional leading "+"; "-" (a binary file) and anything
// out of range give nothing.
std::optional<std::uint32_t> parse_count(std::string_view field) {
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

void add_saturating(std::uint32_t& sum, std::optional<std::uint32_t> amount) {
  if (!amount) return;
  const std::uint64_t total = std::uint64_t{sum} + *amount;
  sum = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Reads the log: a header "\x01<hash>\t<date>" per commit, then NUL-ended numstat entries
// "<added>\t<removed>\t<path>" or, for a rename, "<added>\t<removed>\t" followed by the old
// and the new path as entries of their own. Each commit gets the manuscript's path as it was
// in that commit: the new side of its entry, or for a commit without one the path that the
// next newer rename left.
std::vector<LoggedCommit> parse_follow_log(std::string_view log, const std::string& current_path) {
  std::vector<LoggedCommit> commits;
  std::string path = current_path;
  int rename_paths_pending = 0;
  std::string rename_old;
  for (std::string_view token : split(log, '\0')) {
    if (rename_paths_pending > 0) {
      if (rename_paths_pending == 2) {
        rename_old = std::string(token);
      } else if (!commits.empty()) {
        LoggedCommit& commit = commits.back();
        if (!commit.has_entry) commit.path = std::string(token), commit.has_entry = true;
        path = rename_old;
      }
      --rename_paths_pending;
      continue;
    }
    while (!token.empty() && token.front() == '\n') token.remove_prefix(1);
    if (token.empty()) continue;
    if (token.front() == commit_marker) {
      token.remove_prefix(1);
      const std::size_t tab = token.find('\t');
      if (tab == std::string_view::npos) continue;
      LoggedCommit commit;
      commit.hash = to_valid_utf8(token.substr(0, tab));
      commit.hash = std::string(trim_white_space(commit.hash));
      commit.date = to_valid_utf8(token.substr(tab + 1));
      commit.date = std::string(trim_white_space(commit.date));
      if (commit.hash.empty()) continue;
      commit.path = path;
      commits.push_back(std::move(commit));
      continue;
    }
    if (commits.empty()) continue;
    const auto fields = split(token, '\t');
    if (fields.size() < 3) continue;
    LoggedCommit& commit = commits.back();
    add_saturating(commit.ajouts, parse_count(fields[0]));
    add_saturating(commit.suppressions, parse_count(fields[1]));
    const std::string_view entry_path = token.substr(fields[0].size() + fields[1].size() + 2);
    if (entry_path.empty()) {
      rename_paths_pending = 2;
    } else if (!commit.has_entry) {
      commit.path = std::string(entry_path);
      commit.has_entry = true;
    }
  }
  return commits;
}

bool is_object_name(std::string_view text) {
  return (text.size() == 40 || text.size() == 64) &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

struct Blob {
  std::string name;
  std::size_t size = 0;
};

class GitRunner {
 public:
  GitRunner(const fs::path& folder, std::size_t* started) : folder_(folder), started_(started) {}
  Result<std::string> operator()(const std::vector<std::string>& args, std::optional<std::string> input = std::nullopt,
                                  bool raw = false) const {
    if (started_) ++*started_;
    return git_output(folder_, args, std::move(input), raw);
  }

 private:
  const fs::path& folder_;
  std::size_t* started_;
};

// The blob each commit holds at the manuscript's path, by one `git cat-file --batch-check`.
std::vector<std::optional<Blob>> find_blobs(const GitRunner& git, const std::vector<LoggedCommit>& commits) {
  std::vector<std::optional<Blob>> blobs(commits.size());
  std::string request;
  std::vector<std::size_t> asked;
  for (std::size_t i = 0; i < commits.size(); ++i) {
    // The batch protocol is line based: a path with a line feed cannot be asked for.
    if (commits[i].path.empty() || commits[i].path.find('\n') != std::string::npos) continue;
    request += commits[i].hash + ":" + commits[i].path + "\n";
    asked.push_back(i);
  }
  if (asked.empty()) return blobs;
  auto answer = git({"cat-file", "--batch-check=%(objectname) %(objecttype) %(objectsize)"}, std::move(request), true);
  if (!answer) return blobs;
  const auto lines = split(*answer, '\n');
  for (std::size_t k = 0; k < asked.size() && k < lines.size(); ++k) {
    const auto fields = split(lines[k], ' ');
    if (fields.size() != 3 || !is_object_name(fields[0]) || fields[1] != "blob") continue;
    const auto size = parse_count(fields[2]);
    if (!size && fields[2] != "0") continue;
    blobs[asked[k]] = Blob{std::string(fields[0]), size.value_or(0)};
  }
  return blobs;
}

// Counting the words of every version is most of the work for a long history; the
// versions are independent, so the cores share them.
void count_in_parallel(const std::vector<std::pair<std::size_t*, std::string_view>>& contents) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < contents.size(); i = next++) {
      *contents[i].first = count_history_words(contents[i].second);
    }
  };
  const std::size_t helpers =
      std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, contents.size() / 8 + 1}) - 1;
  std::vector<std::thread> threads;
  try {
    for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // No thread to spare: the ones started and this one do it all.
  }
  work();
  for (auto& thread : threads) thread.join();
}

// Words of each blob, read by `git cat-file --batch` in runs of at most `batch_bytes`.
std::unordered_map<std::string, std::size_t> count_blob_words(const GitRunner& git,
                                                              const std::vector<std::optional<Blob>>& blobs,
                                                              std::size_t batch_bytes) {
  std::unordered_map<std::string, std::size_t> words;
  std::vector<const Blob*> unique;
  for (const auto& blob : blobs) {
    if (blob && words.emplace(blob->name, 0).second) unique.push_back(&*blob);
  }
  std::size_t next = 0;
  while (next < unique.size()) {
    std::string request;
    std::size_t bytes = 0;
    const std::size_t first = next;
    while (next < unique.size() && (next == first || bytes + unique[next]->size <= batch_bytes)) {
      bytes += unique[next]->size;
      request += unique[next]->name + "\n";
      ++next;
    }
    auto answer = git({"cat-file", "--batch"}, std::move(request), true);
    if (!answer) continue;
    // Each answer is "<name> <type> <size>\n", the content, then a line feed.
    std::vector<std::pair<std::size_t*, std::string_view>> contents;
    std::string_view rest = *answer;
    while (!rest.empty()) {
      const std::size_t header_end = rest.find('\n');
      if (header_end == std::string_view::npos) break;
      const auto fields = split(rest.substr(0, header_end), ' ');
      rest.remove_prefix(header_end + 1);
      if (fields.size() != 3) continue;  // "<name> missing": nothing follows
      const auto size = parse_count(fields[2]);
      if (!size || *size > rest.size()) break;
      auto found = words.find(std::string(fields[0]));
      if (found != words.end()) contents.emplace_back(&found->second, rest.substr(0, *size));
      rest.remove_prefix(std::min<std::size_t>(rest.size(), *size + 1));
    }
    count_in_parallel(contents);
  }
  return words;
}

}  // namespace

Json to_json(const GitSuiviRow& row) {
  Json json = Json::object();
  json["date"] = row.date;
  json["commit"] = row.commit;
  json["mots"] = row.mots;
  json["ajouts"] = row.ajouts;
  json["suppressions"] = row.suppressions;
  return json;
}

bool is_git_repo(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(folder / ".git", ec);
}

bool book_has_git(const fs::path& book) { return is_git_repo(book); }

Result<std::string> git_output(const fs::path& folder, const std::vector<std::string>& args,
                               std::optional<std::string> input, bool raw) {
  std::vector<std::string> argv{"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto ran = run_process(ProcessRequest{.argv = std::move(argv), .working_dir = folder, .stdin_data = std::move(input)});
  if (!ran) return make_error("git introuvable ou erreur d'exécution: " + ran.error());
  if (!ran->success()) {
    const std::string message(trim_white_space(to_valid_utf8(ran->stderr_text)));
    return make_error(message.empty() ? "Commande git échouée." : message);
  }
  if (raw) return std::move(ran->stdout_text);
  return to_valid_utf8(ran->stdout_text);
}

std::string git_suivi_csv(const std::vector<GitSuiviRow>& rows) {
  std::string csv = "# date;commit;mots;ajouts;suppressions\n";
  for (const auto& row : rows) {
    csv += row.date + ";" + row.commit + ";" + std::to_string(row.mots) + ";" + std::to_string(row.ajouts) + ";" +
           std::to_string(row.suppressions) + "\n";
  }
  return csv;
}

Result<std::vector<GitSuiviRow>> sync_git_suivi(const fs::path& book, const fs::path& manuscript,
                                                const GitSuiviOptions& options) {
  if (!is_git_repo(book)) return make_error("Ce dossier n'est pas un dépôt git.");

  std::string relative;
  if (auto below = path_below(manuscript, book)) {
    relative = below->string();
  } else if (auto name = last_component(manuscript)) {
    relative = *name;
  }
  if (relative.empty()) return make_error("Chemin livre.org invalide.");

  const GitRunner git(book, options.processes_started);
  // One pass gives the commits, the line counts and, through renames, the manuscript's path
  // in each commit. The list is reversed here rather than by --reverse: with --follow, git
  // then lists only the commit of the last rename.
  auto log = git({"log", "--follow", "--no-color", "-z", "--numstat", "--format=%x01%H%x09%aI", "--", relative},
                 std::nullopt, true);
  if (!log) return std::move(log).take_error();
  std::vector<LoggedCommit> commits = parse_follow_log(*log, relative);
  log = std::string();

  const auto blobs = find_blobs(git, commits);
  const auto words = count_blob_words(git, blobs, std::max<std::size_t>(1, options.content_batch_bytes));

  std::vector<GitSuiviRow> rows;
  rows.reserve(commits.size());
  for (std::size_t i = commits.size(); i-- > 0;) {
    const LoggedCommit& commit = commits[i];
    std::size_t count = 0;
    if (blobs[i]) count = words.at(blobs[i]->name);
    rows.push_back(GitSuiviRow{commit.date, commit.hash,
                               static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max())),
                               commit.ajouts, commit.suppressions});
  }

  // The history is the program's own file: written beneath the book folder only, so a link
  // planted in its place (dangling or not) cannot carry it elsewhere.
  auto folder = ConfinedFolder::open(book);
  if (!folder) return make_error("Écriture suivi_git.csv: " + folder.error());
  if (auto written = folder->write_file("suivi_git.csv", git_suivi_csv(rows)); !written) {
    return make_error("Écriture suivi_git.csv: " + written.error());
  }
  return rows;
}

}  // namespace velmora
