#include "publish/book_crypto.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "publish/book_archive.hpp"
#include "util/file_io.hpp"
#include "util/system_error.hpp"
#include "util/utf8.hpp"

namespace velmora {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view archive_suffix = ".livre.age";

// White space as Unicode defines it, at either end of a UTF-8 text: the size of the blank
// that `text` starts (front) or ends (back) with, or 0.
std::size_t blank_size(std::string_view text, bool front) {
  static constexpr std::string_view multibyte[] = {
      "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
      "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  if (text.empty()) return 0;
  const char c = front ? text.front() : text.back();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (std::string_view blank : multibyte) {
    if (front ? text.starts_with(blank) : text.ends_with(blank)) return blank.size();
  }
  return 0;
}

std::string_view trim(std::string_view s) {
  while (const std::size_t n = blank_size(s, true)) s.remove_prefix(n);
  while (const std::size_t n = blank_size(s, false)) s.remove_suffix(n);
  return s;
}

// A passphrase or key list takes part only when it holds more than white space.
bool present(const std::optional<std::string>& text) { return text && !trim(*text).empty(); }

// The key lines of a list: trimmed, without blank lines and "#" comments.
std::vector<std::string_view> key_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    const std::size_t newline = text.find('\n');
    std::string_view line = trim(text.substr(0, newline));
    if (!line.empty() && line.front() != '#') lines.push_back(line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return lines;
}

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

age::Source file_source(int fd) {
  return [fd](char* buffer, std::size_t capacity) -> Result<std::size_t> {
    for (;;) {
      const ssize_t n = ::read(fd, buffer, capacity);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return make_error(last_system_error_text());
    }
  };
}

void sync_folder(const fs::path& folder) {
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd >= 0) ::fsync(dir.fd);
}

// Whether `output` would be written inside `folder` (links resolved where they exist): it
// would then be archived into itself, and deleted with the folder.
bool lies_inside(const fs::path& folder, const fs::path& output) {
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return false;
  const fs::path where = fs::weakly_canonical(fs::absolute(output, ec).parent_path(), ec);
  if (ec) return false;
  auto r = root.begin();
  auto w = where.begin();
  for (; r != root.end(); ++r, ++w) {
    if (w == where.end() || *r != *w) return false;
  }
  return true;
}

// Everything under `path`, even folders an archive made read-only.
void remove_everything(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (!ec) return;
  for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
}

// The archive just written, read back from the disk: header MAC, every payload chunk and the
// whole tar stream, with the file key we wrapped (no identity needed).
Result<void> verify_archive(const fs::path& path, const age::FileKey& file_key, std::size_t entries) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return make_error(last_system_error_text());
  auto decryptor = age::Decryptor::open(file_source(file.fd));
  if (!decryptor) return std::move(decryptor).take_error();
  if (auto unlocked = decryptor->unlock_with_file_key(file_key); !unlocked) return unlocked;
  const age::Source plaintext = [&](char* buffer, std::size_t capacity) { return decryptor->read(buffer, capacity); };
  auto counted = count_tar_gz_entries(plaintext);
  if (!counted) return std::move(counted).take_error();
  if (*counted != entries) return make_error("the archive read back holds " + std::to_string(*counted) + " entries of " +
                                            std::to_string(entries));
  return {};
}

std::string path_text(const fs::path& path) { return to_valid_utf8(path.string()); }

// Inside a restore's temporary folder, the book itself: the temporary folder holds none of a
// book's files at its top, so what a killed restore leaves never opens as the book.
constexpr const char* unpacked_book = "restauration-inachevee";

// "roman/", "roman/." and "roman" name the same folder; its own name is the last of these.
fs::path without_trailing_slashes(const fs::path& path) {
  std::string text = path.string();
  for (bool changed = true; changed;) {
    changed = false;
    while (text.size() > 1 && text.back() == '/') text.pop_back(), changed = true;
    if (text.size() > 2 && text.ends_with("/.")) text.resize(text.size() - 2), changed = true;
  }
  return text;
}

// What the temporary folders of a restore to `target` are named, before mkdtemp's six
// characters: hidden, and saying what they are.
std::string restore_staging_prefix(const fs::path& target) {
  std::string name = target.filename().string();
  // Room for the rest of the name within the system's 255 bytes.
  if (name.size() > 200) name.resize(200);
  return "." + name + ".restauration-";
}

// Removes the temporary folders that killed restores to `target` left beside it. A restore
// holds a lock on its folder while it runs, released by the system however the restore ends:
// a folder whose lock can be taken was abandoned. (Two restores to the same name at once can
// only both fail here, in the instant between one's creating its folder and locking it; one of
// them would fail on the name anyway.)
void remove_abandoned_restores(const fs::path& target) {
  const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string prefix = restore_staging_prefix(target);
  std::error_code ec;
  for (auto it = fs::directory_iterator(parent, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) continue;
    Fd folder(::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0 || ::flock(folder.fd, LOCK_EX | LOCK_NB) != 0) continue;
    remove_everything(it->path());
  }
}

// Moves the unpacked book to its name unless something took the name meanwhile. Answers 0 or
// the error number.
int land_without_replacing(const fs::path& unpacked, const fs::path& target) {
  if (::renameat2(AT_FDCWD, unpacked.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a plain rename would replace an empty folder there.
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0) return EEXIST;
  return ::rename(unpacked.c_str(), target.c_str()) == 0 ? 0 : errno;
}

UnpackBounds restore_bounds(std::uint64_t archive_size) {
  UnpackBounds bounds;
  const std::uint64_t expanded = archive_size > bounds.max_bytes / restore_expansion ? bounds.max_bytes
                                                                                      : archive_size * restore_expansion;
  bounds.max_bytes = std::max(restore_floor, expanded);
  return bounds;
}

}  // namespace

Json to_json(const KeyPair& pair) { return Json{{"public_key", pair.public_key}, {"private_key", pair.private_key}}; }

KeyPair generate_keypair() {
  const age::Key32 secret = age::generate_secret_key();
  return KeyPair{age::recipient_text(age::public_key_of(secret)), age::identity_text(secret)};
}

fs::path default_archive_path(const fs::path& book_path) {
  // The folder's own name, however the path was written ("livre/", "livre/.").
  std::string text = book_path.string();
  for (bool changed = true; changed;) {
    changed = false;
    while (text.size() > 1 && text.back() == '/') text.pop_back(), changed = true;
    if (text.size() > 2 && text.ends_with("/.")) text.resize(text.size() - 2), changed = true;
  }
  const fs::path path(text);
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == ".." || name == "/" || !is_valid_utf8(name)) name = "livre";
  return path.parent_path() / (name + std::string(archive_suffix));
}

fs::path default_restore_path(const fs::path& archive_path) {
  std::string name = archive_path.filename().string();
  if (!is_valid_utf8(name)) name.clear();
  while (name.ends_with(archive_suffix)) name.resize(name.size() - archive_suffix.size());
  while (name.ends_with(".age")) name.resize(name.size() - 4);
  if (name.empty()) name = "livre_dechiffre";
  return archive_path.parent_path() / name;
}

Json to_json(const EncryptedBook& book) {
  Json json = Json::object();
  json["path"] = book.path;
  json["left_out"] = book.left_out;
  json["special_left_out"] = book.special_left_out;
  return json;
}

Result<EncryptedBook> encrypt_book(const EncryptBookRequest& request) {
  const fs::path book(request.book_path);
  struct stat book_info {};
  if (::stat(book.c_str(), &book_info) != 0 || !S_ISDIR(book_info.st_mode)) {
    return make_error("Le dossier du livre est introuvable.");
  }

  const bool with_passphrase = present(request.passphrase);
  const bool with_keys = present(request.public_keys);
  if (with_passphrase && with_keys) {
    return make_error(
        "age ne permet pas de combiner une phrase de passe et des clés publiques dans le même fichier : "
        "choisissez l'une des deux méthodes.");
  }
  std::vector<age::Recipient> recipients;
  if (with_passphrase) {
    recipients.push_back(age::ScryptRecipient{*request.passphrase, request.scrypt_work_factor});
  } else if (with_keys) {
    for (std::string_view line : key_lines(*request.public_keys)) {
      auto key = age::parse_recipient(line);
      if (!key) return make_error("Clé publique invalide : " + std::string(line));
      recipients.push_back(age::X25519Recipient{*key});
    }
    if (recipients.empty()) return make_error("Indiquez au moins une clé publique valide.");
  } else {
    return make_error("Indiquez une phrase de passe ou une clé publique pour chiffrer le livre.");
  }

  const fs::path output = request.output_path ? fs::path(*request.output_path) : default_archive_path(book);
  const std::string output_text = request.output_path ? *request.output_path : path_text(output);
  struct stat existing {};
  const auto taken_text = [&] { return "Le fichier " + output_text + " existe déjà. Choisissez un autre emplacement."; };
  if (::lstat(output.c_str(), &existing) == 0) return make_error(taken_text());
  if (lies_inside(book, output)) {
    return make_error(
        "Le fichier chiffré ne peut pas être enregistré dans le dossier du livre : choisissez un autre emplacement.");
  }

  auto encryptor = age::Encryptor::prepare(recipients);
  if (!encryptor) return make_error("Impossible de préparer le chiffrement : " + encryptor.error());

  if (auto created = create_parent_folders(output); !created) return std::move(created).take_error();

  // The archive grows under a hidden temporary name beside its final one; only a complete,
  // synced archive takes the final name, and never one another file took meanwhile.
  auto opened_folder = open_parent_folder(output.string());
  if (!opened_folder) return make_error("Création du fichier chiffré impossible : " + opened_folder.error());
  const Fd folder(*opened_folder);
  enum class Stage { creating, filling, placing } stage = Stage::creating;
  std::vector<std::string> left_out;
  std::vector<std::string> special_left_out;
  std::size_t entries = 0;
  auto placed = create_in_folder(
      folder.fd, 1, [&](int) { return output.filename().string(); },
      [&](int fd) -> Result<void> {
        stage = Stage::filling;
        struct stat temp_info {};
        ::fstat(fd, &temp_info);
        std::string write_prefix = "Chiffrement impossible : ";
        auto started = encryptor->start([&write_prefix, fd](std::string_view bytes) -> Result<void> {
          if (auto written = write_all(fd, bytes); !written) return make_error(write_prefix + written.error());
          return {};
        });
        if (!started) return std::move(started).take_error();

        write_prefix = "Écriture impossible : ";
        const age::Sink into_encryptor = [&](std::string_view bytes) { return encryptor->write(bytes); };
        auto written = write_tar_gz(book, into_encryptor, FileIdentity{temp_info.st_dev, temp_info.st_ino}, &left_out,
                                    &special_left_out);
        if (!written) return std::move(written).take_error();
        entries = *written;

        write_prefix = "Finalisation du chiffrement impossible : ";
        if (auto finished = encryptor->finish(); !finished) return std::move(finished).take_error();
        stage = Stage::placing;
        return {};
      },
      default_new_file_mode());
  if (!placed) {
    // The archive's own errors carry their words; the system's texts get the step they fell in.
    if (stage == Stage::creating) return make_error("Création du fichier chiffré impossible : " + placed.error());
    if (stage == Stage::placing && placed.error() == system_error_text(EEXIST)) return make_error(taken_text());
    if (stage == Stage::placing) return make_error("Finalisation du chiffrement impossible : " + placed.error());
    return std::move(placed).take_error();
  }

  if (request.delete_source) {
    const auto not_removed = [&](const std::string& why) {
      return make_error("Le livre a été chiffré dans " + output_text +
                        ", mais la suppression du dossier en clair a échoué : " + why);
    };
    if (auto verified = verify_archive(output, encryptor->file_key(), entries); !verified) {
      return not_removed("the archive read back does not decrypt: " + verified.error());
    }
    std::error_code ec;
    fs::remove_all(book, ec);
    if (ec) return not_removed(system_error_text(ec.value()));
  }
  return EncryptedBook{output_text, std::move(left_out), std::move(special_left_out)};
}

Result<std::string> decrypt_book(const DecryptBookRequest& request) {
  const fs::path archive_path(request.archive_path);
  struct stat archive_info {};
  if (::stat(archive_path.c_str(), &archive_info) != 0 || !S_ISREG(archive_info.st_mode)) {
    return make_error("Le fichier chiffré est introuvable.");
  }

  std::vector<age::Identity> identities;
  if (present(request.passphrase)) identities.push_back(age::ScryptIdentity{*request.passphrase});
  if (present(request.private_keys)) {
    for (std::string_view line : key_lines(*request.private_keys)) {
      auto key = age::parse_identity(line);
      if (!key) return make_error("Clé privée invalide.");
      identities.push_back(age::X25519Identity{*key});
    }
  }
  if (identities.empty()) {
    return make_error("Indiquez la phrase de passe et/ou la clé privée utilisée pour chiffrer ce livre.");
  }

  // Opened without waiting, and read only as a regular file: a pipe chosen as the archive would
  // hold the restore until another program wrote to it.
  Fd file(::open(archive_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd < 0) return make_error("Lecture du fichier chiffré impossible : " + last_system_error_text());
  struct stat opened_info {};
  if (::fstat(file.fd, &opened_info) != 0) {
    return make_error("Lecture du fichier chiffré impossible : " + last_system_error_text());
  }
  if (!S_ISREG(opened_info.st_mode)) {
    return make_error("Lecture du fichier chiffré impossible : " + to_valid_utf8(archive_path.filename().native()) + ": " +
                      std::string(not_a_regular_file_reason));
  }
  auto decryptor = age::Decryptor::open(file_source(file.fd));
  if (!decryptor) return make_error("Fichier chiffré invalide : " + decryptor.error());
  if (auto unlocked = decryptor->unlock(identities); !unlocked) {
    return make_error("Déchiffrement impossible (phrase de passe ou clé incorrecte ?) : " + unlocked.error());
  }

  const fs::path output = request.output_path ? fs::path(*request.output_path) : default_restore_path(archive_path);
  const std::string output_text = request.output_path ? *request.output_path : path_text(output);
  const auto taken_text = [&] { return "Le dossier " + output_text + " existe déjà. Choisissez un autre emplacement."; };
  struct stat existing {};
  if (::lstat(output.c_str(), &existing) == 0) return make_error(taken_text());

  const fs::path target = without_trailing_slashes(output);
  remove_abandoned_restores(target);

  // Remember the folders this call creates, so that a failure leaves none of them behind.
  std::vector<fs::path> created;
  for (fs::path above = target.parent_path(); !above.empty() && above != above.root_path();
       above = above.parent_path()) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(above, ec))) break;
    created.push_back(above);
  }
  const auto remove_created = [&] {
    for (const fs::path& folder : created) ::rmdir(folder.c_str());
  };
  const auto creation_failure = [&](int error_number) {
    remove_created();
    return make_error("Création du dossier impossible : " + system_error_text(error_number));
  };
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) return creation_failure(errno);
  }

  // The book is unpacked beside its name, in a hidden folder of this restore's own (0700, so
  // no one reads the book before it is whole), locked for as long as the restore runs.
  const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::string staging = (parent / (restore_staging_prefix(target) + "XXXXXX")).string();
  if (::mkdtemp(staging.data()) == nullptr) return creation_failure(errno);
  Fd staging_lock(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (staging_lock.fd >= 0) ::flock(staging_lock.fd, LOCK_EX);
  const auto failed = [&](Error error) {
    remove_everything(staging);
    remove_created();
    return error;
  };
  const fs::path unpacked = fs::path(staging) / unpacked_book;
  if (::mkdir(unpacked.c_str(), 0777) != 0) {
    return failed(make_error("Création du dossier impossible : " + last_system_error_text()));
  }

  const age::Source plaintext = [&](char* buffer, std::size_t capacity) -> Result<std::size_t> {
    auto n = decryptor->read(buffer, capacity);
    if (!n) return make_error("Lecture du contenu déchiffré impossible : " + n.error());
    return n;
  };
  const UnpackBounds bounds =
      request.bounds ? *request.bounds : restore_bounds(static_cast<std::uint64_t>(archive_info.st_size));
  if (auto done = untar_gz_into(plaintext, unpacked, bounds); !done) return failed(std::move(done).take_error());

  // On the disk before it takes its name: after a power cut the name never shows a book whose
  // files were still in memory. The sync also reports a write the disk failed afterwards.
  {
    Fd book(::open(unpacked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (book.fd < 0 || ::syncfs(book.fd) != 0) {
      return failed(make_error("Extraction impossible : " + last_system_error_text()));
    }
  }
  if (const int failure = land_without_replacing(unpacked, target); failure != 0) {
    if (failure == EEXIST || failure == ENOTEMPTY) return failed(make_error(taken_text()));
    return failed(make_error("Extraction impossible : " + system_error_text(failure)));
  }
  remove_everything(staging);
  sync_folder(parent);
  return output_text;
}

}  // namespace velmora
