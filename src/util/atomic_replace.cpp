#include "util/atomic_replace.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <random>

#include "util/file_io.hpp"
#include "util/system_error.hpp"

namespace velmora {

namespace {

Error errno_error(int error_number) { return make_error(system_error_text(error_number)); }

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

// A hidden name for a file that becomes `name` once complete. A long name is cut (at a
// character's start) so that the temporary one stays within the system's 255 bytes.
std::string temporary_name(const std::string& name) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr std::size_t longest_kept = 200;
  std::size_t kept = std::min(name.size(), longest_kept);
  while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
  std::string text = "." + name.substr(0, kept) + ".";
  for (int i = 0; i < 8; ++i) text += letters[random() % (sizeof letters - 1)];
  return text;
}

// The new content under its temporary name, removed again unless it was given its name.
class StagedFile {
 public:
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  StagedFile(StagedFile&& other) noexcept
      : folder_(other.folder_), fd_(other.fd_), name_(std::move(other.name_)), placed_(other.placed_) {
    other.fd_ = -1;
    other.placed_ = true;
  }
  ~StagedFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!placed_) ::unlinkat(folder_, name_.c_str(), 0);
  }

  // Created readable by its owner alone: the final mode comes before any byte.
  static Result<StagedFile> create(int folder, const std::string& final_name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = temporary_name(final_name);
      const int fd = ::openat(folder, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) return StagedFile(folder, fd, std::move(name));
      if (errno != EEXIST) return errno_error(errno);
    }
    return errno_error(EEXIST);
  }

  const std::string& name() const { return name_; }

  // Gives it its mode (and owner), lets `fill` write it, syncs and closes it; answers its
  // identity, by which a swap that displaced it again is recognised.
  Result<struct stat> write(mode_t mode, const struct stat* owner, const FillFile& fill) {
    if (::fchmod(fd_, mode) != 0) return errno_error(errno);
    if (owner != nullptr && ::fchown(fd_, owner->st_uid, owner->st_gid) != 0) {
      // Only root may give a file away (editing another user's book); keeping the owner is a
      // courtesy.
    }
    if (auto filled = fill(fd_); !filled) return std::move(filled).take_error();
    if (::fsync(fd_) != 0) return errno_error(errno);
    struct stat ours {};
    if (::fstat(fd_, &ours) != 0) return errno_error(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return errno_error(errno);
    return ours;
  }

  // Takes `name`, replacing whatever entry stands there without following it.
  Result<void> replace(const std::string& name) {
    if (::renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0) return errno_error(errno);
    placed_ = true;
    return {};
  }

  // Takes `name` only where nothing stands; answers 0 or the error number (EEXIST: taken).
  int take_free(const std::string& name) {
    // linkat and RENAME_NOREPLACE refuse any entry at the name and never follow a link there:
    // a dangling link would otherwise create its target wherever it points.
    if (::linkat(folder_, name_.c_str(), folder_, name.c_str(), 0) == 0) {
      ::unlinkat(folder_, name_.c_str(), 0);
      placed_ = true;
      return 0;
    }
    if (errno == EPERM || errno == ENOTSUP || errno == EMLINK) {
      // File systems without hard links (a book on a FAT stick).
      if (::renameat2(folder_, name_.c_str(), folder_, name.c_str(), RENAME_NOREPLACE) == 0) {
        placed_ = true;
        return 0;
      }
    }
    return errno;
  }

  // After a swap, the temporary name holds the displaced file: it is the caller's to keep.
  void keep() { placed_ = true; }

 private:
  StagedFile(int folder, int fd, std::string name) : folder_(folder), fd_(fd), name_(std::move(name)) {}

  int folder_;
  int fd_;
  std::string name_;
  bool placed_ = false;
};

// The bytes of the entry `name` for a judgement: nothing when missing, else its bytes or the
// error. Never through a link, and never waiting on a pipe.
Result<std::optional<std::string>> read_if_present(int folder, const std::string& name) {
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return errno_error(errno);
  }
  auto bytes = read_regular_file(fd);
  ::close(fd);
  if (!bytes) return std::move(bytes).take_error();
  return std::optional<std::string>(std::move(*bytes));
}

Result<void> judged(const Result<std::optional<std::string>>& replaced, const AcceptReplaced& accept) {
  if (!replaced) return make_error(replaced.error());
  return accept(*replaced);
}

// The whole path of the entry `name` of the folder open at `folder`, as the system names that
// folder now; the bare name when it cannot tell.
std::string path_in_folder(int folder, const std::string& name) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
  std::string found(4096, '\0');
  const ssize_t length = ::readlink(link, found.data(), found.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= found.size()) return name;
  found.resize(static_cast<std::size_t>(length));
  return found == "/" ? "/" + name : found + "/" + name;
}

// Lands the synced staged file on `name` when `accept` agrees with what it displaces.
Result<void> swap_in_if_accepted(int folder, StagedFile& staged, const std::string& name, const struct stat& ours,
                                 const ReplaceOptions& options) {
  const AcceptReplaced& accept = options.accept;
  const std::string& temp = staged.name();
  if (::renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0) {
    const int swap_error = errno;
    if (swap_error == ENOENT) {
      // Nothing to displace: the file is gone. Created only if that is acceptable, and never
      // over a file that appeared meanwhile.
      if (auto accepted = accept(std::nullopt); !accepted) return accepted;
      if (::renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_NOREPLACE) != 0) return errno_error(errno);
      staged.keep();
      return {};
    }
    if (swap_error != EINVAL && swap_error != ENOSYS && swap_error != EOPNOTSUPP) return errno_error(swap_error);
    // A file system that cannot swap: judged as late as it can be, just before the rename.
    if (auto accepted = judged(read_if_present(folder, name), accept); !accepted) return accepted;
    return staged.replace(name);
  }
  // The temporary name now holds the file that was displaced.
  auto accepted = judged(read_if_present(folder, temp), accept);
  if (accepted) return {};  // the displaced file goes with the staged one's name
  // Refused: the displaced file goes back, unless the name was replaced yet again meanwhile
  // (then the newer file stays, and the displaced one is older than it).
  struct stat now {};
  const bool still_ours = ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                          now.st_dev == ours.st_dev && now.st_ino == ours.st_ino;
  if (still_ours && ::renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0) {
    // Our file stands where the displaced one was, and the displaced one keeps the temporary
    // name beside it: kept rather than lost.
    const std::string why = last_system_error_text();
    staged.keep();
    const std::string kept = path_in_folder(folder, temp);
    if (options.displaced_kept) options.displaced_kept(kept);
    return make_error(accepted.error() + " (" + why + "; l'ancien fichier reste sous " + kept + ")");
  }
  return accepted;
}

}  // namespace

mode_t default_new_file_mode() {
  static const mode_t mode = 0666 & ~read_umask();
  return mode;
}

Result<int> open_parent_folder(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno_error(errno);
  return fd;
}

Result<void> replace_in_folder(int folder, const std::string& name, const FillFile& fill, const ReplaceOptions& options) {
  struct stat existing {};
  const bool exists = ::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return errno_error(EISDIR);
  const bool regular = exists && S_ISREG(existing.st_mode);
  if (regular) {
    const int probe = ::openat(folder, name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (probe < 0) return errno_error(errno);
    ::close(probe);
  }

  auto staged = StagedFile::create(folder, name);
  if (!staged) return std::move(staged).take_error();
  const mode_t mode = options.mode ? *options.mode : regular ? (existing.st_mode & 07777) : default_new_file_mode();
  auto ours = staged->write(mode, regular ? &existing : nullptr, fill);
  if (!ours) return std::move(ours).take_error();
  if (options.accept) {
    if (auto landed = swap_in_if_accepted(folder, *staged, name, *ours, options); !landed) return landed;
  } else if (auto replaced = staged->replace(name); !replaced) {
    return replaced;
  }
  ::fsync(folder);
  return {};
}

Result<std::string> create_in_folder(int folder, int attempts, const std::function<std::string(int)>& name_of,
                                     const FillFile& fill, mode_t mode) {
  auto staged = StagedFile::create(folder, name_of(1));
  if (!staged) return std::move(staged).take_error();
  if (auto written = staged->write(mode, nullptr, fill); !written) return std::move(written).take_error();
  for (int n = 1; n <= attempts; ++n) {
    std::string name = name_of(n);
    const int failure = staged->take_free(name);
    if (failure == 0) {
      ::fsync(folder);
      return name;
    }
    if (failure != EEXIST) return errno_error(failure);
  }
  return errno_error(EEXIST);
}

Result<void> create_in_folder(int folder, const std::string& name, std::string_view content, mode_t mode) {
  auto created = create_in_folder(
      folder, 1, [&](int) { return name; }, [content](int fd) { return write_all(fd, content); }, mode);
  if (!created) return std::move(created).take_error();
  return {};
}

}  // namespace velmora
