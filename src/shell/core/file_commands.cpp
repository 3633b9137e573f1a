#include "shell/core/file_commands.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "shell/core/arguments.hpp"
#include "util/confined_folder.hpp"
#include "util/file_io.hpp"
#include "util/system_error.hpp"
#include "util/utf8.hpp"

namespace velmora {
namespace fs = std::filesystem;

namespace {

constexpr int last_free_name_candidate = 999;

Error prefixed(std::string_view prefix, const std::string& reason) { return make_error(std::string(prefix) + reason); }

// Writes `data` under the first free name among `target`, target_2 ... target_999: a name is
// taken only where nothing stands, so neither a file created meanwhile by another program nor
// a dangling link is ever written over.
Result<std::string> write_under_free_name(const fs::path& target, std::string_view data) {
  auto opened = open_parent_folder(target.string());
  if (!opened) return std::move(opened).take_error();
  const int folder = *opened;
  fs::path candidate;
  auto written = create_in_folder(
      folder, last_free_name_candidate,
      [&](int n) {
        candidate = n == 1 ? target : free_name_candidate(target, n);
        return candidate.filename().string();
      },
      [data](int fd) { return write_all(fd, data); }, default_new_file_mode());
  ::close(folder);
  if (!written) return std::move(written).take_error();
  return candidate.string();
}

std::string sha256_hex(std::string_view data) {
  // sodium_init may run any number of times from any thread; it picks the fastest code.
  static const bool sodium_ready = sodium_init() >= 0;
  (void)sodium_ready;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

bool is_sha256_hex(std::string_view text) {
  return text.size() == crypto_hash_sha256_BYTES * 2 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_missing(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

Error changed_since_read(const std::string& path) { return make_error(std::string(changed_since_read_prefix) + path); }

std::string file_name_of(const std::string& path) { return to_valid_utf8(fs::path(path).filename().native()); }

// Why a write to `path` is refused before anything is written: it is a link leading out of its
// folder and the author did not say yes to writing through it.
std::optional<Error> link_out_refusal(const std::string& path, bool through_link_out) {
  if (through_link_out) return std::nullopt;
  if (auto target = link_out_of_folder(path)) return make_error(link_out_refused_text(file_name_of(path), *target));
  return std::nullopt;
}

// Replaces the file at `path`. Without the author's yes the write is confined to the file's
// folder, so a link out swapped in after the check above is refused rather than followed.
Result<void> replace_file_at(const std::string& path, const FillFile& fill, const ReplaceOptions& options,
                             bool through_link_out) {
  if (through_link_out) return replace_file_if(path, fill, options.accept, options.mode);
  const fs::path file(path);
  auto folder = ConfinedFolder::open(file.parent_path());
  if (!folder) return std::move(folder).take_error();
  return folder->replace_file(file.filename(), fill, options);
}

// A read's failure; one that is no regular file names it, as the book's loader names its files.
Error read_failure(const std::string& path, const std::string& reason) {
  if (reason == not_a_regular_file_reason) return make_error("Lecture impossible de " + file_name_of(path) + ": " + reason);
  return prefixed("Lecture impossible: ", reason);
}

}  // namespace

Result<std::string> read_text_file(const std::string& path) {
  auto content = read_file(path);
  if (!content) return read_failure(path, content.error());
  if (!is_valid_utf8(*content)) return prefixed("Lecture impossible: ", "stream did not contain valid UTF-8");
  return content;
}

Result<void> write_text_file(const std::string& path, const std::string& content, bool through_link_out) {
  if (auto refused = link_out_refusal(path, through_link_out)) return std::move(*refused);
  if (auto folders = create_parent_folders(path); !folders) return folders;
  auto written = replace_file_at(path, [&](int fd) { return write_all(fd, content); }, {}, through_link_out);
  if (!written) {
    return prefixed("Écriture impossible: ", written.error());
  }
  return {};
}

Result<void> write_text_file_if_unchanged(const std::string& path, const std::string& content,
                                          const std::string& expected_sha256, bool through_link_out) {
  if (auto refused = link_out_refusal(path, through_link_out)) return std::move(*refused);
  // Judged twice: once the new bytes are in the temporary file (a cheap early refusal), and on
  // the very file the replacement displaced, so another program's write landing while the
  // temporary file is synced is never replaced unseen. Its folder is not created: a file the
  // writer read cannot be in a folder that is gone.
  bool changed = false;
  const auto still_as_read = [&](const std::optional<std::string>& current) -> Result<void> {
    changed = !current || sha256_hex(*current) != expected_sha256;
    if (changed) return changed_since_read(path);
    return {};
  };
  auto written = replace_file_at(
      path,
      [&](int fd) -> Result<void> {
        if (auto filled = write_all(fd, content); !filled) return filled;
        auto current = read_file(path);
        if (!current && !is_missing(path)) return std::move(current).take_error();
        return still_as_read(current ? std::optional<std::string>(std::move(*current)) : std::nullopt);
      },
      ReplaceOptions{std::nullopt, still_as_read}, through_link_out);
  if (written) return {};
  if (changed || is_missing(path)) return changed_since_read(path);
  return prefixed("Écriture impossible: ", written.error());
}

Result<void> write_owner_only_text_file(const std::string& path, const std::string& content) {
  if (auto folders = create_parent_folders(path); !folders) return folders;
  if (auto created = create_file_exclusively(path, content, S_IRUSR | S_IWUSR); !created) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
      return make_error("Le fichier " + path + " existe déjà. Choisissez un autre emplacement.");
    }
    return prefixed("Écriture impossible: ", created.error());
  }
  return {};
}

Result<void> create_text_file(const std::string& path, const std::string& content) {
  if (auto folders = create_parent_folders(path); !folders) return folders;
  auto created = create_file_exclusively(path, content, default_new_file_mode());
  if (created) return {};
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return prefixed("Création impossible: ", created.error());
  if (S_ISLNK(info.st_mode)) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(path, ec);
    return make_error("Création impossible: " + path + " est un lien symbolique (vers " + to_valid_utf8(target.native()) +
                      ") ; aucun fichier n'est créé à travers un lien.");
  }
  return make_error("Création impossible: " + path + " existe déjà.");
}

Result<RawBytes> read_binary_file(const std::string& path) {
  auto content = read_file(path);
  if (!content) return read_failure(path, content.error());
  return RawBytes{std::move(content).value()};
}

Result<std::string> write_binary_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  if (auto folders = create_parent_folders(path); !folders) return std::move(folders).take_error();
  auto written = write_under_free_name(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!written) return prefixed("Écriture impossible: ", written.error());
  return written;
}

Result<std::string> copy_file(const std::string& source, const std::string& dest) {
  struct stat source_info {};
  if (::stat(source.c_str(), &source_info) != 0 || !S_ISREG(source_info.st_mode)) {
    return make_error("Fichier source introuvable: " + source);
  }
  if (auto refused = link_out_refusal(dest, false)) return prefixed("Copie impossible: ", refused->text);
  if (auto folders = create_parent_folders(dest); !folders) return std::move(folders).take_error();

  // Copying a file onto itself (however the two paths are spelled) would empty it.
  struct stat dest_info {};
  if (::stat(dest.c_str(), &dest_info) == 0 && dest_info.st_dev == source_info.st_dev &&
      dest_info.st_ino == source_info.st_ino) {
    return dest;
  }

  // Without waiting: a pipe swapped in for the file since the check above must not hold the window.
  const int in = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (in < 0) return prefixed("Copie impossible: ", last_system_error_text());
  struct stat opened {};
  if (::fstat(in, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(in);
    return make_error("Fichier source introuvable: " + source);
  }
  auto copied = replace_file_at(
      dest,
      [in](int out) -> Result<void> {
        for (;;) {
          const ssize_t n = ::sendfile(out, in, nullptr, 1 << 30);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) return make_error(last_system_error_text());
          if (n == 0) return {};
        }
      },
      ReplaceOptions{source_info.st_mode & 07777, {}}, false);
  ::close(in);
  if (!copied) return prefixed("Copie impossible: ", copied.error());
  return dest;
}

void register_file_commands(CommandTable& table) {
  table.add(command<arg::Text>("read_text_file", RunKind::main, {"path"}, read_text_file));
  // `ownerOnly` is for secrets such as private keys: the file is created new, never replacing
  // anything, and stays readable by its owner alone. `createNew` is for starter files that a
  // book lacks: created new too, never through a link. `expectedSha256` makes a replacing write
  // conditional on the file still holding the bytes the writer merged its change into; the two
  // creating writes refuse any existing file already and do not look at it.
  // `throughLinkOut` is the author's yes to writing through a book file that is a link leading
  // out of its folder; without it such a write is refused.
  table.add(command<arg::Text, arg::Text, arg::OptionalBool, arg::OptionalBool, arg::OptionalText, arg::OptionalBool>(
      "write_text_file", RunKind::main, {"path", "content", "ownerOnly", "createNew", "expectedSha256", "throughLinkOut"},
      [](std::string path, std::string content, std::optional<bool> owner_only, std::optional<bool> create_new,
         std::optional<std::string> expected_sha256, std::optional<bool> through_link_out) -> Result<void> {
        if (owner_only.value_or(false)) return write_owner_only_text_file(path, content);
        if (create_new.value_or(false)) return create_text_file(path, content);
        const bool yes = through_link_out.value_or(false);
        if (!expected_sha256) return write_text_file(path, content, yes);
        // A malformed hash would never match: the page would take it for an outside change and
        // merge again forever.
        if (!is_sha256_hex(*expected_sha256)) {
          return make_error(arg::invalid_args_text("write_text_file", "expectedSha256",
                                                   "expected 64 lowercase hexadecimal digits"));
        }
        return write_text_file_if_unchanged(path, content, *expected_sha256, yes);
      }));
  table.add(command<arg::Text>("read_binary_file", RunKind::main, {"path"}, read_binary_file));
  table.add(command<arg::Text, arg::ByteList>("write_binary_file", RunKind::main, {"path", "bytes"}, write_binary_file));
  table.add(command<arg::Text, arg::Text>("copy_file", RunKind::main, {"source", "dest"}, copy_file));
}

}  // namespace velmora
