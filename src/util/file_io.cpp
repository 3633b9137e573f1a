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

mode_t read_umask() {
  // umask() can only be read by setting it, which would race other threads; the kernel
  // reports it in /proc instead.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

void sync_folder(const fs::path& folder) {
  FileDescriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

mode_t default_new_file_mode() {
  static const mode_t mode = 0666 & ~read_umask();
  return mode;
}

Result<std::string> read_file(const fs::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno_error();
  struct stat info {};
  std::string content;
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)) content.reserve(static_cast<size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

Result<void> create_parent_folders(const fs::path& path) {
  const fs::path parent = path.parent_path();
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
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
    const fs::path target = fs::read_symlink(current, ec);
    if (ec) return current;
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return current;  // a loop: let the write fail on it with the system's text
}

namespace {

// Read of the file at `path` for `accept`: its bytes, nothing when missing, else the error.
Result<std::optional<std::string>> read_if_present(const fs::path& path) {
  auto bytes = read_file(path);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) return std::optional<std::string>();
  return std::move(bytes).take_error();
}

Result<void> judged(const Result<std::optional<std::string>>& replaced, const AcceptReplaced& accept) {
  if (!replaced) return make_error(replaced.error());
  return accept(*replaced);
}

// Lands the synced temporary file on `target` when `accept` agrees with what it displaces.
Result<void> swap_in_if_accepted(const std::string& temp_name, const fs::path& target, const struct stat& ours,
                                 const AcceptReplaced& accept) {
  const auto discard = [&](Result<void> result) {
    ::unlink(temp_name.c_str());
    return result;
  };
  if (::renameat2(AT_FDCWD, temp_name.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    const int swap_error = errno;
    if (swap_error == ENOENT) {
      // Nothing to displace: the file is gone. Created only if that is acceptable, and never
      // over a file that appeared meanwhile.
      if (auto accepted = accept(std::nullopt); !accepted) return discard(std::move(accepted));
      if (::renameat2(AT_FDCWD, temp_name.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        return discard(errno_error());
      }
      return {};
    }
    if (swap_error != EINVAL && swap_error != ENOSYS && swap_error != EOPNOTSUPP) return discard(errno_error());
    // A file system that cannot swap: judged as late as it can be, just before the rename.
    if (auto accepted = judged(read_if_present(target), accept); !accepted) return discard(std::move(accepted));
    if (::rename(temp_name.c_str(), target.c_str()) != 0) return discard(errno_error());
    return {};
  }
  // The temporary name now holds the file that was displaced.
  auto accepted = judged(read_if_present(temp_name), accept);
  if (accepted) {
    ::unlink(temp_name.c_str());
    return {};
  }
  // Refused: the displaced file goes back, unless the target was replaced yet again meanwhile
  // (then the newer file stays, and the displaced one is older than it).
  struct stat now {};
  const bool still_ours = ::lstat(target.c_str(), &now) == 0 && now.st_dev == ours.st_dev && now.st_ino == ours.st_ino;
  if (still_ours && ::renameat2(AT_FDCWD, temp_name.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    // Our file stands where the displaced one was, and the displaced one keeps the temporary
    // name beside it: kept rather than lost.
    return make_error(accepted.error() + " (" + last_system_error_text() + "; l'ancien fichier reste sous " +
                      fs::path(temp_name).filename().string() + ")");
  }
  ::unlink(temp_name.c_str());
  return accepted;
}

}  // namespace

Result<void> replace_file_atomically(const fs::path& path, const FillFile& fill, std::optional<mode_t> mode) {
  return replace_file_if(path, fill, {}, mode);
}

Result<void> replace_file_if(const fs::path& path, const FillFile& fill, const AcceptReplaced& accept,
                             std::optional<mode_t> mode) {
  const fs::path target = resolve_links(path);
  const fs::path folder = target.parent_path();

  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return make_error(system_error_text(EISDIR));
  if (exists && S_ISREG(existing.st_mode)) {
    // The rename below needs only the folder's permission: without this check a file the user
    // may not write (read-only, or another user's) would be silently replaced.
    FileDescriptor probe(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (probe.get() < 0) return errno_error();
  }

  std::string temp_name = (folder.empty() ? fs::path(".") : folder) / ("." + target.filename().string() + ".XXXXXX");
  FileDescriptor fd(::mkostemp(temp_name.data(), O_CLOEXEC));
  if (fd.get() < 0) return errno_error();
  const auto discard = [&](Error error) {
    fd.reset();
    ::unlink(temp_name.c_str());
    return error;
  };

  mode_t final_mode = mode ? *mode : exists ? (existing.st_mode & 07777) : default_new_file_mode();
  if (::fchmod(fd.get(), final_mode) != 0) return discard(errno_error());
  if (exists) {
    // Keep the owner too when we may (root editing another user's book); failure is harmless.
    if (::fchown(fd.get(), existing.st_uid, existing.st_gid) != 0) {
    }
  }

  if (auto filled = fill(fd.get()); !filled) return discard(std::move(filled).take_error());
  if (::fsync(fd.get()) != 0) return discard(errno_error());
  struct stat ours {};
  if (::fstat(fd.get(), &ours) != 0) return discard(errno_error());
  if (::close(fd.release()) != 0) return discard(errno_error());
  if (accept) {
    auto landed = swap_in_if_accepted(temp_name, target, ours, accept);
    if (landed) sync_folder(folder);
    return landed;
  }
  if (::rename(temp_name.c_str(), target.c_str()) != 0) {
    Error error = errno_error();
    ::unlink(temp_name.c_str());
    return error;
  }
  sync_folder(folder);
  return {};
}

Result<void> write_file_atomically(const fs::path& path, std::string_view content) {
  return replace_file_atomically(path, [content](int fd) { return write_all(fd, content); });
}

Result<void> create_file_exclusively(const fs::path& path, std::string_view content, mode_t mode) {
  const fs::path folder = path.parent_path();
  // mkostemp makes the temporary file readable by its owner alone; the final mode is set
  // before any byte is written, so a private file is never readable by others, not even briefly.
  std::string temp_name = (folder.empty() ? fs::path(".") : folder) / ".velmora-write.XXXXXX";
  FileDescriptor fd(::mkostemp(temp_name.data(), O_CLOEXEC));
  if (fd.get() < 0) return errno_error();
  const auto discard = [&](int error_number) {
    fd.reset();
    ::unlink(temp_name.c_str());
    return make_error(system_error_text(error_number));
  };
  if (::fchmod(fd.get(), mode) != 0 || !write_all(fd.get(), content) || ::fsync(fd.get()) != 0) return discard(errno);
  if (::close(fd.release()) != 0) return discard(errno);

  // link() and RENAME_NOREPLACE refuse any entry at the target and never follow a link there:
  // a dangling link would otherwise create its target wherever it points.
  if (::link(temp_name.c_str(), path.c_str()) == 0) {
    ::unlink(temp_name.c_str());
    sync_folder(folder);
    return {};
  }
  if (errno == EPERM || errno == ENOTSUP || errno == EMLINK) {
    // File systems without hard links (a book on a FAT stick).
    if (::renameat2(AT_FDCWD, temp_name.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      sync_folder(folder);
      return {};
    }
  }
  return discard(errno);
}

fs::path free_name_candidate(const fs::path& target, int n) {
  // Split like a path's components: trailing slashes do not count, and a target without a
  // proper last component ("/", "x/..") takes the stem "image".
  std::string text = target.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const auto slash = text.rfind('/');
  std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  fs::path folder = slash == std::string::npos ? fs::path() : fs::path(slash == 0 ? "/" : text.substr(0, slash));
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
