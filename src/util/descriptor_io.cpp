/*
 * Reads and writes through a descriptor the caller already opened, retrying on EINTR: the whole of
 * a regular file is read, and every byte of a buffer is written. Failures carry only the system's
 * error text or the fixed reason for files that are not regular.
 */
#include "util/descriptor_io.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/system_error.hpp"

namespace velmora {

namespace {

Error errno_error() { return make_error(last_system_error_text()); }

}  // namespace

Result<std::string> read_regular_file(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno_error();
  if (S_ISDIR(info.st_mode)) return make_error(system_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return make_error(std::string(not_a_regular_file_reason));
  std::string content;
  // The size is only a hint for the reservation; reading goes on until read answers 0, so a file
  // that grows or shrinks meanwhile is still read to its current end.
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

}  // namespace velmora
