#include "util/file_settling.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Whether some process (this one included) holds the file open for writing: the kernel refuses
// a read lease on such a file. False where no lease can be had (not the file's owner, leases
// off or unsupported by the file system).
bool open_for_writing(int fd) {
  ignore_lease_breaks();
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  return errno == EAGAIN;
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
  const bool writer = S_ISREG(info.st_mode) && open_for_writing(fd);
  ::close(fd);

  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The change time too: a program may set the modification time back (rsync, cp -p).
  const std::int64_t changed = std::max(milliseconds(info.st_mtim), milliseconds(info.st_ctim));
  FileWriteState state;
  state.changed_ago_ms = milliseconds(now) - changed;
  state.being_written = writer && state.changed_ago_ms < held_open_limit_ms;
  state.stamp = stamp_of(info);
  return state;
}

}  // namespace velmora
