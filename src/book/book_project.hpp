#pragma once
// A book is a folder of Org files. `load_book` checks that a folder is one, finds its
// required and optional files, makes sure the working subfolders exist, and hands back the
// paths every other part of the program uses to reach the book. It reads no file's content.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora {

struct BookFiles {
  std::string livre;
  std::string intrigues;
  std::string personnages;
  std::string notes_intention;
  std::string taches;
  std::optional<std::string> glossaire;
  std::optional<std::string> suivi;
  std::optional<std::string> frequence_mots;
  std::optional<std::string> occurrences_personnages;
  std::optional<std::string> intrigues_csv;
  std::optional<std::string> bibliography;
  std::optional<std::string> suivi_git;
};

// One of the book's files that is a symbolic link leading out of the book folder: the page
// asks the author before anything is written through it, or (a translation, a picture) read
// from where it leads.
struct LinkOutOfBook {
  std::string file;    // its name in the book folder ("i18n/livre.en.org" below it)
  std::string path;    // its path as the page writes it
  std::string target;  // where it leads
  // "file": one of the book's own files; "translation": a file of its i18n/ folder; "picture":
  // an entry of a picture folder (or the folder itself), everything beneath it leading out too;
  // "repository": the book's `.git`, a link out or a file naming a repository elsewhere.
  std::string kind = "file";
};

struct BookProject {
  std::string path;  // exactly as received
  std::string name;
  BookFiles files;
  std::string assets_dir;
  std::string build_dir;
  std::string inspirations_dir;
  std::string images_dir;
  std::vector<LinkOutOfBook> links_out;
};

// The page's form of the record: keys in a fixed order, absent files as null, the links out
// last.
Json to_json(const BookProject& book);

Result<BookProject> load_book(const std::string& path);

// The joined path as text when it names a regular file (links followed).
std::optional<std::string> find_optional(const std::filesystem::path& folder, std::string_view file_name);

// The folder's last path component (a trailing separator ignored), or "livre" when the path
// has none (a root, a path ending in "..") or it is not valid UTF-8.
std::string book_name_from_path(std::string_view path);

}  // namespace velmora
