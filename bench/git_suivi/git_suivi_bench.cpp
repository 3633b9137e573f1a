// sync_git_suivi on a generated history of 1,000 commits of a growing manuscript (renamed
// half way), against the floor of git's own work for the same rows: one `git log --follow
// --numstat` and one `git cat-file --batch` of every version of the manuscript.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "publish/git_suivi.hpp"
#include "support/temp_folder.hpp"
#include "util/process.hpp"
#include "../support/timing.hpp"

using namespace velmora;
using namespace velmora::bench;

namespace {

constexpr int kCommits = 1000;

// The history, written through `git fast-import` so that generating it takes a second.
std::string fast_import_stream() {
  // The stream uses inline blobs and marks, so `git fast-import` builds the whole history in one
  // run instead of a thousand commits.
  std::string stream;
  std::string text = "#+TITLE: Banc d'essai\n";
  for (int i = 1; i <= kCommits; ++i) {
    // A heading is added every 20 commits: commit 1 adds chapter 1, commit 21 adds chapter 2, and
    // commit 981 adds chapter 50.
    if (i % 20 == 1) text += "** Chapitre " + std::to_string(i / 20 + 1) + " :titre:\n";
    text += "Paragraphe " + std::to_string(i) +
            " : l'autrice écrivait « sans relâche », peut-être jusqu'à l'aube, et chaque mot comptait.\n";
    // Commits 1 to 500 use brouillon.org and commits 501 to 1000 use livre.org.
    const std::string path = i <= kCommits / 2 ? "brouillon.org" : "livre.org";
    const std::string message = "pas " + std::to_string(i);
    stream += "commit refs/heads/main\n";
    stream += "mark :" + std::to_string(i) + "\n";
    // Timestamps start from a fixed base and are one hour apart, so the generated history comes
    // out the same on every run.
    stream += "author Claire <claire@example.org> " + std::to_string(1700000000 + i * 3600) + " +0100\n";
    stream += "committer Claire <claire@example.org> " + std::to_string(1700000000 + i * 3600) + " +0100\n";
    // fast-import's data length counts bytes. The message is plain ASCII, so its size is its
    // length.
    stream += "data " + std::to_string(message.size()) + "\n" + message + "\n";
    // Each commit after the first names the previous mark as its parent, making one straight line
    // of history.
    if (i > 1) stream += "from :" + std::to_string(i - 1) + "\n";
    // Commit 501 deletes the old path and adds the same growing text at the new one. `git log
    // --follow` can then treat it as a rename.
    if (i == kCommits / 2 + 1) stream += "D brouillon.org\n";
    // Every commit stores the whole manuscript so far, so the versions grow a little with each
    // step.
    stream += "M 100644 inline " + path + "\ndata " + std::to_string(text.size()) + "\n" + text + "\n";
  }
  return stream;
}

}  // namespace

int main() {
  testing::TempFolder root;
  const auto book = root / "livre";
  std::filesystem::create_directories(book);
  // fast-import only writes objects and refs. The checkout then fills the work tree, so livre.org
  // exists on disk for sync_git_suivi.
  auto init = run_process(ProcessRequest{.argv = {"git", "init", "-q", "-b", "main", "."}, .working_dir = book});
  auto imported = run_process(
      ProcessRequest{.argv = {"git", "fast-import", "--quiet"}, .working_dir = book, .stdin_data = fast_import_stream()});
  auto checkout = run_process(ProcessRequest{.argv = {"git", "checkout", "-q", "-f", "main"}, .working_dir = book});
  // For init and checkout only a failure to run is checked, not their exit codes.
  if (!init || !imported || imported->exit_code != 0 || !checkout) {
    std::fprintf(stderr, "could not build the history\n");
    return 1;
  }

  std::vector<double> ours, floor;
  std::size_t rows = 0, content_bytes = 0;
  // Seven rounds, with median taking the fourth fastest.
  for (int round = 0; round < 7; ++round) {
    auto start = Clock::now();
    auto result = sync_git_suivi(book, book / "livre.org");
    ours.push_back(ms_since(start));
    if (!result) {
      std::fprintf(stderr, "%s\n", result.error().c_str());
      return 1;
    }
    // The row count from the last round is the one printed.
    rows = result->size();

    start = Clock::now();
    auto log = run_process(ProcessRequest{
        .argv = {"git", "log", "--follow", "--numstat", "--format=%H", "--", "livre.org"}, .working_dir = book});
    std::string request;
    // The same versions the rows were counted from, each asked for at its own path.
    for (int i = static_cast<int>(result->size()) - 1; i >= 0; --i) {
      request += (*result)[i].commit + ":" + (static_cast<std::size_t>(i) < result->size() / 2 ? "brouillon.org" : "livre.org") + "\n";
    }
    // cat-file --batch answers every `commit:path` line in one process, which is git's cheapest
    // way to fetch all those versions.
    auto contents = run_process(ProcessRequest{.argv = {"git", "cat-file", "--batch"}, .working_dir = book, .stdin_data = request});
    floor.push_back(ms_since(start));
    if (!log || !contents) return 1;
    // The byte size of the last round's cat-file output is printed as megabytes of 10^6 bytes.
    content_bytes = contents->stdout_text.size();
  }
  const double o = median(ours), f = median(floor);
  std::printf("sync_git_suivi, %zu commits (%.0f MB of manuscript versions): %.1f ms, read in this process; "
              "floor git log --numstat + git cat-file --batch: %.1f ms; ratio %.2f (goal <= 1.5)\n",
              rows, content_bytes / 1e6, o, f, o / f);
  return 0;
}
