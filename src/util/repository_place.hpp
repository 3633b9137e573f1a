#pragma once
// Where a book folder's git repository really lies. Its `.git` is usually a folder inside the
// book, but it may be a file naming another folder ("gitdir: /elsewhere/.git", as a linked
// worktree or a submodule has), a link, or a folder whose `commondir` names the repository
// that holds its objects and branches. A received book can aim any of them at a repository of
// the author's own; its history is read only where the author agreed to it.
#include <filesystem>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace velmora {

struct RepositoryPlace {
  std::filesystem::path git_dir;     // the repository's own folder, every link resolved
  std::filesystem::path common_dir;  // where its objects and branches are (often git_dir)
  // The place out of the book folder that the repository leads to (git_dir, else
  // common_dir), as the author would be shown it; nothing when both lie inside the book.
  std::optional<std::string> outside;
  std::filesystem::path book;  // the book folder, every link resolved
};

// Finds the repository of `book` from its `.git` entry, reading only that entry and the
// `commondir` file of the folder it names, never waiting on a pipe.
// Error: "Ce dossier n'est pas un dépôt git." when there is no repository to be found there.
Result<RepositoryPlace> find_repository_place(const std::filesystem::path& book);

// Everything a repository's folders hold is read by the library without a look first: a pipe
// there would hold the reading (and the window) for good, and a link inside a repository of
// the book's own would carry the reading out of it. Both are refused, naming the entry, before
// anything is read. A repository out of the book (once the author agreed to it) may hold links.
Result<void> check_repository_entries(const RepositoryPlace& place);

// The place out of the book its repository leads to, or nothing (no repository, or one inside).
std::optional<std::string> repository_out_of_book(const std::filesystem::path& book);

// The refusal to read a history kept out of the book without the author's word.
std::string repository_out_of_book_text(std::string_view target);

}  // namespace velmora
