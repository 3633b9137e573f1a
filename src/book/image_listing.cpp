#include "book/image_listing.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <array>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>
#include <utility>

#include "util/system_error.hpp"
#include "util/utf8.hpp"

namespace velmora {
namespace fs = std::filesystem;

namespace {

using FolderIdentity = std::pair<dev_t, ino_t>;

bool has_image_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string extension(name.substr(dot + 1));
  if (!is_valid_utf8(extension)) return false;
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 7> known = {"png", "jpg", "jpeg", "gif", "webp", "svg", "bmp"};
  return std::find(known.begin(), known.end(), extension) != known.end();
}

// Bounds of one listing. A link under the images folder may lead to the home folder or to
// "/": the walk is made on the main thread, and without a bound it would hold the window for
// as long as it takes to read the whole disk.
constexpr std::size_t most_folders = 2000;
constexpr std::size_t most_entries = 30'000;
constexpr int deepest = 32;

class ImageWalk {
 public:
  std::vector<std::string> found;

  // Lists `dir` into `found`; false with errno set when `dir` itself cannot be read.
  bool list(const fs::path& dir, const struct stat& dir_info) {
    visited_.insert({dir_info.st_dev, dir_info.st_ino});
    if (!walk(dir, 0)) return false;
    // Folders reached through links come after the whole tree of real folders, so an image
    // keeps its own path, and a link to a folder already listed (or to one above it) adds
    // nothing. Each linked folder may hold further links, which join the end of the queue.
    for (std::size_t i = 0; i < linked_.size() && !exhausted(); ++i) {
      const auto [path, depth] = linked_[i];
      struct stat info {};
      if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
      if (!visited_.insert({info.st_dev, info.st_ino}).second) continue;
      walk(path, depth);
    }
    return true;
  }

 private:
  bool exhausted() const { return folders_ >= most_folders || entries_ >= most_entries; }

  bool walk(const fs::path& dir, int depth) {
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) return false;
    ++folders_;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(handle)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      if (++entries_ > most_entries) break;
      names.emplace_back(entry->d_name);
    }
    ::closedir(handle);
    // A stable order, so that the bounds cut the same folders on every call.
    std::sort(names.begin(), names.end());

    for (const auto& name : names) {
      const fs::path path = dir / name;
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0) continue;
      const bool link = S_ISLNK(info.st_mode);
      if (link && ::stat(path.c_str(), &info) != 0) continue;
      if (S_ISDIR(info.st_mode)) {
        if (depth + 1 > deepest) continue;
        if (link) {
          linked_.emplace_back(path, depth + 1);
        } else if (!exhausted() && visited_.insert({info.st_dev, info.st_ino}).second) {
          walk(path, depth + 1);
        }
      } else if (S_ISREG(info.st_mode) && has_image_extension(name)) {
        found.push_back(to_valid_utf8(path.native()));
      }
    }
    return true;
  }

  std::set<FolderIdentity> visited_;
  std::vector<std::pair<fs::path, int>> linked_;
  std::size_t folders_ = 0;
  std::size_t entries_ = 0;
};

}  // namespace

Result<std::vector<std::string>> list_images(const std::string& dir) {
  const auto failure = [] { return make_error("Lecture du dossier: " + last_system_error_text()); };
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return failure();
  ImageWalk walk;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return failure();
  }
  if (!walk.list(dir, info)) return failure();
  std::stable_sort(walk.found.begin(), walk.found.end());
  return std::move(walk.found);
}

}  // namespace velmora
