#include "util/file_settling.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "util/system_error.hpp"

namespace velmora {

namespace {

// A lease taken for a moment is broken by any process opening the file for writing in that
// moment, and the kernel tells the lease holder with SIGIO, whose default action ends the
// process. Nothing here waits for that signal: the lease is let go at once anyway.
void ignore_lease_breaks() {
  static const bool ignored = [] {
    struct sigaction current {};
    if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) ::signal(SIGIO, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

// File systems whose files are opened on this machine alone, so a lease sees every writer. On
// a network or FUSE mount a lease is granted all the same (the kernel keeps it locally) while
// another machine, or the daemon behind the mount, writes unseen.
bool writers_seen_by_lease(int fd) {
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case REISERFS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case 0xCA451A4EUL:  // bcachefs
    case 0x2FC12FC1UL:  // zfs
    case 0x7366746EUL:  // ntfs3
    case 0x3153464AUL:  // jfs
      return true;
    default:
      return false;
  }
}

enum class Writers { none, some, unknown };

// Whether some process (this one included) holds the file open for writing: the kernel refuses
// a read lease on such a file. Unknown where no lease can be had (not the file's owner, leases
// off) or where a lease does not see every writer.
Writers writers_of(int fd) {
  if (!writers_seen_by_lease(fd)) return Writers::unknown;
  ignore_lease_breaks();
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return Writers::none;
  }
  return errno == EAGAIN ? Writers::some : Writers::unknown;
}

std::int64_t milliseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

std::string stamp_of(const struct stat& info) {
  const auto nanoseconds = [](const struct timespec& time) { return std::to_string(time.tv_sec) + "." + std::to_string(time.tv_nsec); };
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
         nanoseconds(info.st_mtim) + ":" + nanoseconds(info.st_ctim);
}

}  // namespace

std::int64_t held_open_limit_ms() {
  const char* set = std::getenv(held_open_limit_variable);
  if (set == nullptr || *set == '\0') return default_held_open_limit_ms;
  char* end = nullptr;
  const long long limit = std::strtoll(set, &end, 10);
  return *end == '\0' && limit >= 0 ? limit : default_held_open_limit_ms;
}

Result<FileWriteState> file_write_state(const std::filesystem::path& path) {
  // Read-only (a read lease needs it) and without blocking on a FIFO or a device.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return make_error(last_system_error_text());
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    Error error = make_error(last_system_error_text());
    ::close(fd);
    return error;
  }
  const Writers writers = S_ISREG(info.st_mode) ? writers_of(fd) : Writers::none;
  ::close(fd);

  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The change time too: a program may set the modification time back (rsync, cp -p).
  const std::int64_t changed = std::max(milliseconds(info.st_mtim), milliseconds(info.st_ctim));
  FileWriteState state;
  state.changed_ago_ms = milliseconds(now) - changed;
  state.writers_known = writers != Writers::unknown;
  state.held_open = writers == Writers::some;
  state.being_written = state.held_open && state.changed_ago_ms < held_open_limit_ms();
  state.stamp = stamp_of(info);
  return state;
}

}  // namespace velmora
