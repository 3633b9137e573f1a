/*
 * Wraps the POSIX calls the book commands use to list, test and create folders, passing paths
 * straight to the system with no pattern matching.
 */
#include "book/folders.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "util/system_error.hpp"

namespace velmora {
namespace fs = std::filesystem;

std::vector<std::string> folder_entry_names(const fs::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

bool is_regular_file_at(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_folder_at(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Result<void> make_folder_tree(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  // Saved at once, because the is_folder_at and recursive calls below may overwrite errno.
  int error_number = errno;
  if (error_number == EEXIST) {
    if (is_folder_at(folder)) return {};
    return make_error(system_error_text(EEXIST));
  }
  // ENOENT means a parent is missing: the parents are made first, then mkdir is retried once; for
  // a/b/c with only a present, b is made, then c.
  if (error_number == ENOENT) {
    const fs::path parent = folder.parent_path();
    // parent_path is empty for a bare name and stays "/" at the root; both cases end the recursion
    // here.
    if (!parent.empty() && parent != folder) {
      if (auto made = make_folder_tree(parent); !made) return made;
      if (::mkdir(folder.c_str(), 0777) == 0) return {};
      error_number = errno;
      // Another program may have made it in between; a folder is all we asked for.
      if (error_number == EEXIST && is_folder_at(folder)) return {};
    }
  }
  return make_error(system_error_text(error_number));
}

}  // namespace velmora
