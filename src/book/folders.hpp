#pragma once
// Small folder operations shared by the book commands. Names are always read from the
// folder's listing and compared as bytes: a book folder's own path may hold "[", "*" or "?",
// so nothing here ever hands a joined path to a pattern matcher.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace velmora {

// The names in `folder` (without "." and ".."), in the order the system gives them; an
// empty list when the folder cannot be listed.
std::vector<std::string> folder_entry_names(const std::filesystem::path& folder);

// Creates `folder` and any missing parents with mode 0777 less the umask. An entry in the
// way that is not a folder (links followed) fails with the system's text for EEXIST.
Result<void> make_folder_tree(const std::filesystem::path& folder);

// stat() that follows links: true when `path` ends at a regular file / a folder.
bool is_regular_file_at(const std::filesystem::path& path);
bool is_folder_at(const std::filesystem::path& path);

}  // namespace velmora
