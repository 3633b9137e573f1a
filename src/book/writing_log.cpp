#include "book/writing_log.hpp"

#include <cerrno>

#include "util/file_io.hpp"
#include "util/system_error.hpp"

namespace velmora {

Result<void> append_suivi_line(const std::string& path, const std::string& line) {
  // The log is small (one row a day) and rewritten whole through the atomic write, so a
  // crash mid-append leaves the previous log intact rather than a torn last row.
  std::string log;
  auto existing = read_file(path);
  if (!existing) {
    if (existing.error() != system_error_text(ENOENT)) return std::move(existing).take_error();
    // A missing log is created new: a dangling link in its place must not create a file
    // wherever it points.
    return create_file_exclusively(path, line + '\n', default_new_file_mode());
  }
  log = std::move(existing).value();
  if (!log.empty() && log.back() != '\n') log += '\n';
  log += line;
  log += '\n';
  return write_file_atomically(path, log);
}

}  // namespace velmora
