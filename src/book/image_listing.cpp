#include "book/image_listing.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <array>
#include <cstring>
#include <filesystem>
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

class ImageWalk {
 public:
  std::vector<std::string> found;

  // Lists `dir` into `found`; false with errno set when `dir` itself cannot be read.
  bool walk(const fs::path& dir, const struct stat& dir_info) {
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) return false;
    on_path_.emplace_back(dir_info.st_dev, dir_info.st_ino);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(handle)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    }
    ::closedir(handle);

    for (const auto& name : names) {
      const fs::path path = dir / name;
      struct stat info {};
      if (::stat(path.c_str(), &info) != 0) continue;
      if (S_ISDIR(info.st_mode)) {
        const FolderIdentity identity{info.st_dev, info.st_ino};
        if (std::find(on_path_.begin(), on_path_.end(), identity) != on_path_.end()) continue;
        walk(path, info);
      } else if (S_ISREG(info.st_mode) && has_image_extension(name)) {
        found.push_back(to_valid_utf8(path.native()));
      }
    }
    on_path_.pop_back();
    return true;
  }

 private:
  std::vector<FolderIdentity> on_path_;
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
  if (!walk.walk(dir, info)) return failure();
  std::stable_sort(walk.found.begin(), walk.found.end());
  return std::move(walk.found);
}

}  // namespace velmora
