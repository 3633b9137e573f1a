#include "util/repository_place.hpp"

#include <sys/stat.h>

#include <system_error>

#include "util/confined_folder.hpp"
#include "util/file_io.hpp"
#include "util/utf8.hpp"

namespace velmora {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view no_repository_text = "Ce dossier n'est pas un dépôt git.";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A folder named by a small text file (".git" or "commondir"), relative to `base` unless
// absolute, with every link resolved; nothing when the file cannot be read or names no folder.
std::optional<fs::path> folder_named_in(const fs::path& file, const fs::path& base, std::string_view prefix) {
  // Such a file holds one line: a large one planted there is not read in full at every opening.
  std::error_code size_ec;
  if (const auto size = fs::file_size(file, size_ec); size_ec || size > 4096) return std::nullopt;
  auto content = read_file(file);
  if (!content || content->size() > 4096) return std::nullopt;
  std::string_view text = *content;
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
  text.remove_prefix(prefix.size());
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  const fs::path named(text);
  std::error_code ec;
  fs::path resolved = fs::canonical(named.is_absolute() ? named : base / named, ec);
  if (ec || !fs::is_directory(resolved, ec)) return std::nullopt;
  return resolved;
}

bool lies_within(const fs::path& path, const fs::path& folder) {
  auto inner = path.begin();
  for (auto outer = folder.begin(); outer != folder.end(); ++outer, ++inner) {
    if (outer->empty()) continue;  // the trailing separator of "/a/b/"
    if (inner == path.end() || *inner != *outer) return false;
  }
  return true;
}

// A socket (a file-system monitor's, say) cannot be opened as a file: no reading waits on it.
bool is_harmless(const fs::file_status& status) {
  return fs::is_regular_file(status) || fs::is_directory(status) || fs::is_socket(status);
}

Result<void> check_entries(const fs::path& folder, const fs::path& book_real, bool links_may_leave) {
  std::error_code ec;
  const auto shown = [&](const fs::path& path) {
    const fs::path relative = path.lexically_relative(book_real);
    return to_valid_utf8((relative.empty() || *relative.begin() == ".." ? path : relative).native());
  };
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const fs::file_status entry = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_symlink(entry)) {
      const fs::file_status target = it->status(ec);
      if (ec) {
        ec.clear();  // a link to nothing is read as nothing
        continue;
      }
      if (!links_may_leave && !lies_within(fs::canonical(it->path(), ec), book_real)) {
        return make_error(leads_out_of_book_text(shown(it->path())));
      }
      if (is_harmless(target)) continue;
    } else if (is_harmless(entry)) {
      continue;
    }
    return make_error("Lecture impossible de " + shown(it->path()) + ": " + std::string(not_a_regular_file_reason));
  }
  return {};
}

}  // namespace

Result<RepositoryPlace> find_repository_place(const fs::path& book) {
  std::error_code ec;
  const fs::path book_real = fs::canonical(book, ec);
  if (ec) return make_error(std::string(no_repository_text));
  const fs::path dot_git = book_real / ".git";
  struct stat entry {};
  if (::stat(dot_git.c_str(), &entry) != 0) return make_error(std::string(no_repository_text));

  RepositoryPlace place;
  if (S_ISDIR(entry.st_mode)) {
    place.git_dir = fs::canonical(dot_git, ec);
    if (ec) return make_error(std::string(no_repository_text));
  } else if (auto named = folder_named_in(dot_git, book_real, "gitdir:")) {
    place.git_dir = std::move(*named);
  } else {
    return make_error(std::string(no_repository_text));
  }

  place.common_dir = place.git_dir;
  if (fs::exists(place.git_dir / "commondir", ec)) {
    auto common = folder_named_in(place.git_dir / "commondir", place.git_dir, "");
    if (!common) return make_error(std::string(no_repository_text));
    place.common_dir = std::move(*common);
  }

  if (!lies_within(place.git_dir, book_real)) {
    place.outside = to_valid_utf8(place.git_dir.native());
  } else if (!lies_within(place.common_dir, book_real)) {
    place.outside = to_valid_utf8(place.common_dir.native());
  }
  place.book = book_real;
  return place;
}

Result<void> check_repository_entries(const RepositoryPlace& place) {
  // A repository out of the book is the author's to vouch for, links included.
  for (const fs::path& folder : {place.git_dir, place.common_dir}) {
    if (auto checked = check_entries(folder, place.book, place.outside.has_value()); !checked) return checked;
    if (place.common_dir == place.git_dir) break;
  }
  return {};
}

std::optional<std::string> repository_out_of_book(const fs::path& book) {
  auto place = find_repository_place(book);
  if (!place) return std::nullopt;
  return place->outside;
}

std::string repository_out_of_book_text(std::string_view target) {
  return ".git mène hors du dossier du livre, vers le dépôt " + std::string(target) +
         " : son historique n'est pas lu sans votre accord.";
}

}  // namespace velmora
