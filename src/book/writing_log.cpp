#include "book/writing_log.hpp"

#include <cerrno>
#include <filesystem>

#include "util/confined_folder.hpp"
#include "util/file_io.hpp"
#include "util/system_error.hpp"

namespace velmora {

Result<void> append_suivi_line(const std::string& path, const std::string& line) {
  // The log lies directly in the book folder, and is written only there: a log that is a
  // link leading out of the folder is refused rather than carrying the day's row elsewhere.
  const std::filesystem::path log_path(path);
  auto folder = ConfinedFolder::open(log_path.parent_path());
  if (!folder) return std::move(folder).take_error();
  const std::filesystem::path name = log_path.filename();

  // The log is small (one row a day) and rewritten whole through the atomic write, so a
  // crash mid-append leaves the previous log intact rather than a torn last row.
  auto existing = folder->read_file(name);
  if (!existing && existing.error() == not_a_regular_file_reason) {
    // A pipe in its place would never be read to its end: named, and left as it is.
    return make_error("Lecture impossible de " + name.string() + ": " + existing.error());
  }
  if (!existing) {
    if (existing.error() != system_error_text(ENOENT)) return std::move(existing).take_error();
    // A missing log is created new: a dangling link in its place must not create a file
    // wherever it points.
    return folder->create_file(name, line + '\n', default_new_file_mode());
  }
  std::string log = std::move(existing).value();
  if (!log.empty() && log.back() != '\n') log += '\n';
  log += line;
  log += '\n';
  return folder->write_file(name, log);
}

}  // namespace velmora
