/*
 * Sets a compiled EPUB's modification date to the current UTC time when pandoc left it at the
 * epoch. read_member pulls the package file out of the archive with libarchive, and the epoch meta
 * line is swapped for one stamped by now_utc. The edited file is written under `stage` at the
 * member's own relative path, so that `zip`, run from there, updates that one member in place. If
 * the member or the line is missing, or the stage file cannot be written, the EPUB is left as it
 * is.
 */
#include "publish/epub_modified.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "util/file_io.hpp"
#include "util/process.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Where pandoc puts the package file, and the line its sandbox leaves in it.
constexpr std::string_view package_member = "EPUB/content.opf";
constexpr std::string_view epoch_modified = "<meta property=\"dcterms:modified\">1970-01-01T00:00:00Z</meta>";

std::optional<std::string> read_member(const fs::path& zip, std::string_view name) {
  archive* reader = archive_read_new();
  archive_read_support_format_zip(reader);
  std::optional<std::string> found;
  if (archive_read_open_filename(reader, zip.c_str(), 1 << 16) == ARCHIVE_OK) {
    archive_entry* entry = nullptr;
    // Only the first entry with that exact path is read.
    while (!found && archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
      if (name != archive_entry_pathname(entry)) continue;
      std::string content;
      char buffer[1 << 14];
      la_ssize_t n = 0;
      while ((n = archive_read_data(reader, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<std::size_t>(n));
      // archive_read_data returns 0 at the member's end. A negative value is a read error, which
      // leaves `found` empty.
      if (n == 0) found = std::move(content);
      else break;
    }
  }
  archive_read_free(reader);
  return found;
}

std::string now_utc() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  // A stamp such as "2024-03-01T09:30:00Z" takes 20 characters plus the terminator, well inside
  // the buffer.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

void stamp_epub_modified(const fs::path& epub, const fs::path& stage) {
  auto package = read_member(epub, package_member);
  if (!package) return;
  const std::size_t at = package->find(epoch_modified);
  // Only a date left at the epoch is replaced; any other date stays.
  if (at == std::string::npos) return;
  package->replace(at, epoch_modified.size(),
                   "<meta property=\"dcterms:modified\">" + now_utc() + "</meta>");
  std::error_code ec;
  // This creates stage/EPUB, so the relative path `zip` gets, "EPUB/content.opf", names the member
  // it replaces.
  fs::create_directories(stage / fs::path(package_member).parent_path(), ec);
  if (ec || !write_file_atomically(stage / package_member, *package)) return;
  // -X: no extra fields, as in the rest of pandoc's archive.
  (void)run_process(ProcessRequest{.argv = {"zip", "-X", "-q", fs::absolute(epub).string(), std::string(package_member)},
                                   .working_dir = stage,
                                   .discard_output = true});
}

}  // namespace velmora
