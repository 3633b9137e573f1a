#pragma once
// The manuscript's git history: for every commit that touched livre.org, its word count at
// that commit and the lines the commit added and removed, kept in suivi_git.csv.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora {

struct GitSuiviRow {
  std::string date;    // author date, strict ISO 8601
  std::string commit;  // full hash
  std::uint32_t mots = 0;
  std::uint32_t ajouts = 0;
  std::uint32_t suppressions = 0;

  bool operator==(const GitSuiviRow&) const = default;
};

Json to_json(const GitSuiviRow& row);

// True when anything named .git (a folder, or the file of a linked worktree or submodule)
// is directly in the folder, links followed.
bool is_git_repo(const std::filesystem::path& folder);
bool book_has_git(const std::filesystem::path& book);

// The whole suivi_git.csv for these rows.
std::string git_suivi_csv(const std::vector<GitSuiviRow>& rows);

struct GitSuiviOptions {
  // Versions of the manuscript held at once at most while their words are counted; a long
  // history of a large manuscript is read in several runs so it is never held whole in memory.
  std::size_t content_batch_bytes = 64u << 20;
  // The repository out of the book folder the author agreed to have read, as
  // `repository_out_of_book` named it. A book whose .git leads anywhere else out of its
  // folder is refused.
  std::optional<std::string> allowed_outside_repository;
};

// Reads the history of the manuscript and rewrites suivi_git.csv; the rows oldest first.
// The repository is read in this process: nothing its configuration names is run.
Result<std::vector<GitSuiviRow>> sync_git_suivi(const std::filesystem::path& book,
                                                const std::filesystem::path& manuscript,
                                                const GitSuiviOptions& options = {});

}  // namespace velmora
