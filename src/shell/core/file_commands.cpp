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
#include <climits>

#include "shell/core/arguments.hpp"
#include "util/confined_folder.hpp"
#include "util/file_io.hpp"
#include "util/file_settling.hpp"
#include "util/system_error.hpp"
#include "util/utf8.hpp"

namespace velmora {
namespace fs = std::filesystem;

namespace {

constexpr int last_free_name_candidate = 999;

bool has_prefix(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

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

Error displaced_file_kept(const std::string& path, const std::string& kept) {
  return make_error("Écriture impossible: un autre programme a changé " + path +
                    " pendant l'enregistrement et sa version n'a pas pu être remise en place : votre texte est dans " +
                    path + ", la version de l'autre programme est gardée sous " + kept);
}

std::string file_name_of(const std::string& path) { return to_valid_utf8(fs::path(path).filename().native()); }

// The folder a write of `path` is confined to, and the path's place in it.
struct Confinement {
  fs::path folder;
  fs::path relative;
};

Confinement confinement_of(const std::string& path, std::string_view book_folder) {
  while (book_folder.size() > 1 && book_folder.back() == '/') book_folder.remove_suffix(1);
  const bool beneath_book = !book_folder.empty() && path.size() > book_folder.size() &&
                            std::string_view(path).substr(0, book_folder.size()) == book_folder &&
                            path[book_folder.size()] == '/';
  if (beneath_book) {
    // The page joins the book's path as it received it with "/": "/b/" gives "/b//book_meta.org".
    const std::size_t start = path.find_first_not_of('/', book_folder.size());
    if (start != std::string::npos) return {fs::path(book_folder), fs::path(path.substr(start))};
  }
  const fs::path file(path);
  return {file.parent_path(), file.filename()};
}

// Where a write of `path` lands: confined to its folder (no yes, or no longer a link out),
// through the link as it stands (a yes without a target), or at the very place the author
// allowed (`at`).
struct WritePlace {
  enum class How { confined, through_link, at_allowed_target } how = How::confined;
  std::string at;
};

std::string link_moved_text(const std::string& path, const std::string& now, const std::string& allowed) {
  return std::string(link_moved_prefix) + file_name_of(path) + " mène maintenant vers " + now + ", et non plus vers " +
         allowed + " où l'écriture a été autorisée : rien n'y est écrit.";
}

// Where the write of `path` goes under `rule`, judged now, just before writing; or why it is
// refused before anything is written: a link leading out of its confinement without the
// author's yes, or one that no longer leads where the yes was given.
Result<WritePlace> write_place(const std::string& path, const LinkOutRule& rule) {
  if (rule.through_link_out && !rule.allowed_target) return WritePlace{WritePlace::How::through_link, {}};
  const Confinement confinement = confinement_of(path, rule.book_folder);
  auto folder = ConfinedFolder::open(confinement.folder);
  if (!folder) return WritePlace{};
  if (!rule.through_link_out) {
    if (auto target = link_out_of_folder(*folder, confinement.relative)) {
      return make_error(link_out_refused_text(file_name_of(path), *target));
    }
    return WritePlace{};
  }
  auto now = place_out_of_folder(*folder, confinement.relative);
  if (!now) return WritePlace{};
  if (*now != *rule.allowed_target) return make_error(link_moved_text(path, *now, *rule.allowed_target));
  return WritePlace{WritePlace::How::at_allowed_target, std::move(*now)};
}

// The folder open at `fd`, as the system names it.
std::string folder_path_of(int fd) {
  char real[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), real, sizeof real - 1);
  return length > 0 ? std::string(real, static_cast<std::size_t>(length)) : std::string();
}

// Replaces the file at the place the author allowed, never through whatever the book's link
// leads to by then: the folder is opened and checked to be the one that holds that place, and
// the entry there is replaced, not written through.
Result<void> replace_at_allowed_target(const std::string& path, const std::string& target, const FillFile& fill,
                                       const ReplaceOptions& options) {
  auto opened = open_parent_folder(target);
  if (!opened) return std::move(opened).take_error();
  const int folder = *opened;
  const fs::path place(target);
  if (folder_path_of(folder) != place.parent_path().native()) {
    ::close(folder);
    return make_error(link_moved_text(path, folder_path_of(folder) + "/" + place.filename().native(), target));
  }
  auto replaced = replace_in_folder(folder, place.filename().string(), fill, options);
  ::close(folder);
  return replaced;
}

// Replaces the file at `path` where `place` says. Confined, a link out swapped in after the
// check is refused rather than followed.
Result<void> replace_file_at(const std::string& path, const FillFile& fill, const ReplaceOptions& options,
                             const LinkOutRule& rule, const WritePlace& place = {}) {
  switch (place.how) {
    case WritePlace::How::through_link:
      return replace_file_if(path, fill, options.accept, options.mode, options.displaced_kept);
    case WritePlace::How::at_allowed_target:
      return replace_at_allowed_target(path, place.at, fill, options);
    case WritePlace::How::confined:
      break;
  }
  const Confinement confinement = confinement_of(path, rule.book_folder);
  auto folder = ConfinedFolder::open(confinement.folder);
  if (!folder) return std::move(folder).take_error();
  return folder->replace_file(confinement.relative, fill, options);
}

// A read's failure; one that is no regular file names it, as the book's loader names its files.
Error read_failure(const std::string& path, const std::string& reason) {
  if (reason == not_a_regular_file_reason) return make_error("Lecture impossible de " + file_name_of(path) + ": " + reason);
  return prefixed("Lecture impossible: ", reason);
}

// A conditional write lands on a file its writer merged into: never while another program is
// still writing it, or its second half would land over (or under) the merged text; nor, without
// the author's word (`over_held_open`), while another program keeps it open for writing at all:
// what it writes later would go into the file replaced behind it, and be lost.
Result<void> refuse_while_being_written(const std::string& path, bool over_held_open) {
  auto state = file_write_state(path);
  if (!state) return {};
  if (state->being_written) return make_error(std::string(being_written_prefix) + path);
  if (state->held_open && !over_held_open) return make_error(std::string(held_open_prefix) + path);
  return {};
}

}  // namespace

Result<std::string> read_text_file(const std::string& path) {
  auto content = read_file(path);
  if (!content) return read_failure(path, content.error());
  if (!is_valid_utf8(*content)) return prefixed("Lecture impossible: ", "stream did not contain valid UTF-8");
  return content;
}

Result<Json> read_text_file_with_state(const std::string& path, const std::optional<std::string>& unless_stamp) {
  auto before = file_write_state(path);
  // The page looks at every open file every few seconds: one that has not changed since the
  // read it names is not read, escaped and sent whole again each time. Only where the system
  // can tell that no writer holds it: elsewhere the stamp alone proves nothing.
  if (before && unless_stamp && before->writers_known && !before->being_written && !before->held_open &&
      before->stamp == *unless_stamp) {
    return Json{{"unchanged", true},   {"beingWritten", false},
                {"heldOpen", false},   {"writersKnown", true},
                {"changedAgoMs", before->changed_ago_ms}, {"stamp", before->stamp}};
  }
  auto content = read_text_file(path);
  if (!content) return std::move(content).take_error();
  auto after = file_write_state(path);
  if (!before || !after) return prefixed("Lecture impossible: ", (!before ? before : after).error());
  // Changed while it was read: what was read may be half of it.
  const bool changed_meanwhile = before->stamp != after->stamp;
  return Json{{"content", std::move(*content)},
              {"beingWritten", after->being_written || changed_meanwhile},
              {"heldOpen", after->held_open},
              {"writersKnown", after->writers_known},
              {"changedAgoMs", changed_meanwhile ? 0 : after->changed_ago_ms},
              {"stamp", after->stamp}};
}

Result<void> write_text_file(const std::string& path, const std::string& content, const LinkOutRule& rule) {
  auto place = write_place(path, rule);
  if (!place) return std::move(place).take_error();
  if (auto folders = create_parent_folders(path); !folders) return folders;
  auto written = replace_file_at(path, [&](int fd) { return write_all(fd, content); }, {}, rule, *place);
  if (!written) {
    if (has_prefix(written.error(), link_moved_prefix)) return written;
    return prefixed("Écriture impossible: ", written.error());
  }
  return {};
}

Result<void> write_text_file_if_unchanged(const std::string& path, const std::string& content,
                                          const std::string& expected_sha256, const LinkOutRule& rule) {
  auto place = write_place(path, rule);
  if (!place) return std::move(place).take_error();
  // What the file holds is read where the write lands.
  const std::string& landing = place->how == WritePlace::How::at_allowed_target ? place->at : path;
  // Judged twice: once the new bytes are in the temporary file (a cheap early refusal), and on
  // the very file the replacement displaced, so another program's write landing while the
  // temporary file is synced is never replaced unseen. Its folder is not created: a file the
  // writer read cannot be in a folder that is gone.
  bool changed = false;
  std::string kept_at;
  const auto still_as_read = [&](const std::optional<std::string>& current) -> Result<void> {
    changed = !current || sha256_hex(*current) != expected_sha256;
    if (changed) return changed_since_read(path);
    return {};
  };
  auto written = replace_file_at(
      path,
      [&](int fd) -> Result<void> {
        if (auto filled = write_all(fd, content); !filled) return filled;
        auto current = read_file(landing);
        if (!current && !is_missing(landing)) return std::move(current).take_error();
        return still_as_read(current ? std::optional<std::string>(std::move(*current)) : std::nullopt);
      },
      ReplaceOptions{std::nullopt, still_as_read, [&](const std::string& kept) { kept_at = kept; }}, rule, *place);
  if (written) return {};
  if (has_prefix(written.error(), link_moved_prefix)) return written;
  // The other program's file, displaced by ours at the last moment, could not be put back: it
  // is kept beside, and the author must learn where (a plain "changed" would have the page
  // read and write again over it, unseen).
  if (!kept_at.empty()) return displaced_file_kept(path, kept_at);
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
  if (auto place = write_place(dest, {}); !place) return prefixed("Copie impossible: ", place.error());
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
      ReplaceOptions{source_info.st_mode & 07777, {}}, {});
  ::close(in);
  if (!copied) return prefixed("Copie impossible: ", copied.error());
  return dest;
}

void register_file_commands(CommandTable& table) {
  // `withState` answers the text with how the file stands, and `unlessStamp` spares reading a
  // file that still bears the stamp of a read before (see `read_text_file_with_state`).
  table.add(command<arg::Text, arg::OptionalBool, arg::OptionalText>(
      "read_text_file", RunKind::main, {"path", "withState", "unlessStamp"},
      [](std::string path, std::optional<bool> with_state, std::optional<std::string> unless_stamp) -> Result<Json> {
        if (with_state.value_or(false)) return read_text_file_with_state(path, unless_stamp);
        auto content = read_text_file(path);
        if (!content) return std::move(content).take_error();
        return Json(std::move(*content));
      }));
  // `ownerOnly` is for secrets such as private keys: the file is created new, never replacing
  // anything, and stays readable by its owner alone. `createNew` is for starter files that a
  // book lacks: created new too, never through a link. `expectedSha256` makes a replacing write
  // conditional on the file still holding the bytes the writer merged its change into; the two
  // creating writes refuse any existing file already and do not look at it.
  // `throughLinkOut` is the author's yes to writing through a book file that is a link leading
  // out of the book; without it such a write is refused. `linkTarget` is the place the author
  // was shown and said yes to: a link that leads elsewhere by the time of the write is refused.
  // `bookFolder`, the folder of the book the file belongs to, is what "out" is judged against
  // (see `LinkOutRule`). `overHeldOpen` is the author's word to replace a file another program
  // keeps open for writing, quiet (a conditional write is refused without it).
  table.add(command<arg::Text, arg::Text, arg::OptionalBool, arg::OptionalBool, arg::OptionalText, arg::OptionalBool,
                    arg::OptionalText, arg::OptionalText, arg::OptionalBool>(
      "write_text_file", RunKind::main,
      {"path", "content", "ownerOnly", "createNew", "expectedSha256", "throughLinkOut", "bookFolder", "linkTarget",
       "overHeldOpen"},
      [](std::string path, std::string content, std::optional<bool> owner_only, std::optional<bool> create_new,
         std::optional<std::string> expected_sha256, std::optional<bool> through_link_out,
         std::optional<std::string> book_folder, std::optional<std::string> link_target,
         std::optional<bool> over_held_open) -> Result<void> {
        if (owner_only.value_or(false)) return write_owner_only_text_file(path, content);
        if (create_new.value_or(false)) return create_text_file(path, content);
        const LinkOutRule rule{book_folder.value_or(""), through_link_out.value_or(false), std::move(link_target)};
        if (!expected_sha256) return write_text_file(path, content, rule);
        // A malformed hash would never match: the page would take it for an outside change and
        // merge again forever.
        if (!is_sha256_hex(*expected_sha256)) {
          return make_error(arg::invalid_args_text("write_text_file", "expectedSha256",
                                                   "expected 64 lowercase hexadecimal digits"));
        }
        if (auto settled = refuse_while_being_written(path, over_held_open.value_or(false)); !settled) return settled;
        return write_text_file_if_unchanged(path, content, *expected_sha256, rule);
      }));
  table.add(command<arg::Text>("read_binary_file", RunKind::main, {"path"}, read_binary_file));
  table.add(command<arg::Text, arg::ByteList>("write_binary_file", RunKind::main, {"path", "bytes"}, write_binary_file));
  table.add(command<arg::Text, arg::Text>("copy_file", RunKind::main, {"source", "dest"}, copy_file));
}

}  // namespace velmora
