/*
 * Reads files by path and writes them by handing a held descriptor of the parent folder to the
 * folder-level routines open_parent_folder, replace_in_folder and create_in_folder. Replacements
 * first follow symbolic links so the file a link points to is replaced; exclusive creation does
 * not. Descriptors are owned by a small closing holder so every early return closes them.
 */
#include "util/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <system_error>

#include "util/system_error.hpp"

namespace velmora {
namespace fs = std::filesystem;

namespace {

// Owns one descriptor and closes it when destroyed or reset; release hands it back without
// closing, and -1 means nothing is held.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

Error errno_error() { return make_error(last_system_error_text()); }

}  // namespace

Result<std::string> read_file(const fs::path& path) {
  // O_NONBLOCK keeps the open from waiting on a pipe with no writer, O_NOCTTY keeps a terminal
  // from becoming the controlling one, and O_CLOEXEC keeps the descriptor from child processes.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return errno_error();
  return read_regular_file(fd.get());
}

Result<std::string> read_regular_file(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno_error();
  if (S_ISDIR(info.st_mode)) return make_error(system_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return make_error(std::string(not_a_regular_file_reason));
  std::string content;
  content.reserve(static_cast<size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    if (n == 0) return content;
    content.append(buffer, static_cast<size_t>(n));
  }
}

Result<void> create_parent_folders(const fs::path& path) {
  const fs::path parent = path.parent_path();
  // A bare name has an empty parent, and the root "/" is its own parent, so neither has anything
  // to create; folders that already exist are not an error.
  if (parent.empty() || parent == path) return {};
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return make_error(system_error_text(ec.value()));
  return {};
}

Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

fs::path resolve_links(const fs::path& path) {
  fs::path current = path;
  // At most 40 hops; a relative link target is taken against the folder holding the link, so
  // "book/a" pointing at "b" becomes "book/b". An entry that is not a link, or an unreadable link,
  // ends the walk where it stands.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
    const fs::path target = fs::read_symlink(current, ec);
    if (ec) return current;
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return current;  // a loop: let the write fail on it with the system's text
}

Result<void> replace_file_atomically(const fs::path& path, const FillFile& fill, std::optional<mode_t> mode) {
  return replace_file_if(path, fill, {}, mode);
}

Result<void> replace_file_if(const fs::path& path, const FillFile& fill, const AcceptReplaced& accept,
                             std::optional<mode_t> mode, const std::function<void(const std::string&)>& displaced_kept) {
  // The links are followed here so the rename lands on the file a link points to, leaving the link
  // itself in place.
  const fs::path target = resolve_links(path);
  auto folder = open_parent_folder(target.string());
  if (!folder) return std::move(folder).take_error();
  // Held so the parent folder's descriptor is closed once replace_in_folder returns, whatever it
  // answers.
  FileDescriptor held(*folder);
  return replace_in_folder(held.get(), target.filename().string(), fill, ReplaceOptions{mode, accept, displaced_kept});
}

Result<void> write_file_atomically(const fs::path& path, std::string_view content) {
  return replace_file_atomically(path, [content](int fd) { return write_all(fd, content); });
}

Result<void> create_file_exclusively(const fs::path& path, std::string_view content, mode_t mode) {
  // Unlike replace_file_if, the path is not passed through resolve_links, so the entry created is
  // the one named, never a link's target.
  auto folder = open_parent_folder(path.string());
  if (!folder) return std::move(folder).take_error();
  FileDescriptor held(*folder);
  return create_in_folder(held.get(), path.filename().string(), content, mode);
}

fs::path free_name_candidate(const fs::path& target, int n) {
  // Split like a path's components: trailing slashes do not count, and a target without a
  // proper last component ("/", "x/..") takes the stem "image".
  std::string text = target.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const auto slash = text.rfind('/');
  std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  fs::path folder = slash == std::string::npos ? fs::path() : fs::path(slash == 0 ? "/" : text.substr(0, slash));
  // For "/" the loop above stops at one character and the slash test gives folder "/" with an
  // empty name; both are cleared so the result is the bare "image_2" for n 2.
  if (text == "/") {
    name.clear();
    folder.clear();
  }

  std::string stem;
  std::string extension;
  if (name.empty() || name == "." || name == "..") {
    stem = "image";
  } else if (const auto dot = name.rfind('.'); dot == std::string::npos || dot == 0) {
    stem = name;
  } else {
    stem = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
  std::string candidate = stem + "_" + std::to_string(n);
  if (!extension.empty()) candidate += "." + extension;
  return folder / candidate;
}

}  // namespace velmora
