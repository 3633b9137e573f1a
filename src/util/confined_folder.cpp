/*
 * Confines file access to one folder held open by descriptor. Every relative path is first
 * resolved by hand, following links only while they stay inside the folder. The resulting
 * link-free path is then opened with openat2 refusing any link, or component by component with
 * O_NOFOLLOW when that call is unavailable or walk_only is set. Reads, replacements, creations,
 * folder making and moves all go through that resolution, and writes go to the atomic replacement
 * helpers on a descriptor of the resolved parent. A refusal for leaving the folder carries the
 * book's own refusal text; other failures carry the system's text.
 */
#include "util/confined_folder.hpp"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>

#include "util/file_io.hpp"
#include "util/system_error.hpp"
#include "util/utf8.hpp"

namespace velmora {
namespace fs = std::filesystem;

namespace {

// Set through use_component_walk_only; when true, open_beneath skips openat2 and always walks
// component by component.
std::atomic<bool> walk_only{false};

// resolve fails once more than this many links have been followed in one path, which also ends
// link cycles.
constexpr int most_links = 40;  // the system's own limit

// Owns one descriptor and closes it on destruction or reset; release hands it out without closing
// it.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Splits on '/' and drops empty and '.' parts but keeps '..': "a//./b/../c" gives a, b, .., c.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += '/';
    text += part;
  }
  return text;
}

Error errno_error(int error_number) { return make_error(system_error_text(error_number)); }

// Copies from offset 0 with pread, so the source's file position neither matters nor moves; EINTR
// retries the same read and a zero-byte read ends the copy.
Result<void> copy_bytes(int from, int to) {
  std::string buffer(1 << 16, '\0');
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(from, buffer.data(), buffer.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    if (n == 0) return {};
    if (auto written = write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(n))); !written) return written;
    offset += n;
  }
}

}  // namespace

void use_component_walk_only(bool only) { walk_only = only; }

std::string leads_out_of_book_text(std::string_view shown) {
  return std::string(shown) + " : ce chemin mène hors du dossier du livre (lien symbolique ou chemin absolu), refusé.";
}

// Answers a target only when the entry itself is a link and resolve refuses the path; any other
// entry, a link that stays inside or a missing entry gives nothing. The target is shown canonical
// where that works, else as the link's raw text.
std::optional<std::string> link_out_of_folder(const ConfinedFolder& folder, const fs::path& relative) {
  struct stat entry {};
  if (::fstatat(folder.descriptor(), relative.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(entry.st_mode) ||
      folder.resolve(relative)) {
    return std::nullopt;
  }
  std::error_code ec;
  const fs::path path = folder.path() / relative;
  fs::path target = fs::weakly_canonical(path, ec);
  if (ec) target = fs::read_symlink(path, ec);
  return to_valid_utf8(target.native());
}

// Opens the parent of path as a confined folder, so only the last component is judged; a parent
// that cannot be opened gives nothing.
std::optional<std::string> link_out_of_folder(const fs::path& path) {
  auto folder = ConfinedFolder::open(path.parent_path());
  if (!folder) return std::nullopt;
  return link_out_of_folder(*folder, path.filename());
}

// Widens the link check to any existing entry that resolve refuses, such as a path climbing above
// the folder, and answers its canonical path or else the folder's path joined with relative.
std::optional<std::string> place_out_of_folder(const ConfinedFolder& folder, const fs::path& relative) {
  if (auto target = link_out_of_folder(folder, relative)) return target;
  struct stat entry {};
  if (::fstatat(folder.descriptor(), relative.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || folder.resolve(relative)) {
    return std::nullopt;
  }
  std::error_code ec;
  const fs::path path = folder.path() / relative;
  const fs::path target = fs::weakly_canonical(path, ec);
  return to_valid_utf8((ec ? path : target).native());
}

std::string link_out_refused_text(std::string_view shown, std::string_view target) {
  return std::string(shown) + " est un lien symbolique qui mène hors du dossier du livre, vers " + std::string(target) +
         " : rien n'y est écrit sans votre accord.";
}

ConfinedFolder::ConfinedFolder(int fd, fs::path path, std::string real_path)
    : fd_(fd), path_(std::move(path)), real_path_(std::move(real_path)) {}

ConfinedFolder::ConfinedFolder(ConfinedFolder&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), real_path_(std::move(other.real_path_)) {
  // The moved-from object keeps -1, so its destructor closes nothing.
  other.fd_ = -1;
}

ConfinedFolder& ConfinedFolder::operator=(ConfinedFolder&& other) noexcept {
  if (this != &other) {
    // The descriptor held before is closed first; a self-move changes nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
    path_ = std::move(other.path_);
    real_path_ = std::move(other.real_path_);
  }
  return *this;
}

ConfinedFolder::~ConfinedFolder() {
  if (fd_ >= 0) ::close(fd_);
}

Result<ConfinedFolder> ConfinedFolder::open(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno_error(errno);
  // Read through the descriptor: the folder that was opened, whatever its path meant.
  char real[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), real, sizeof real - 1);
  std::string real_path;
  // real_path_ stays empty when the link cannot be read or names no absolute path, and resolve
  // then refuses every absolute link.
  if (length > 0 && real[0] == '/') real_path.assign(real, static_cast<std::size_t>(length));
  return ConfinedFolder(fd, folder, std::move(real_path));
}

// Replaces each link met by its content and carries on from there, answering a folder-relative
// path with no link left, or nothing when the path would leave. Example: at "a/x" where x links to
// "../y", resolved becomes [a], pending becomes [.., y], and the answer is "y".
std::optional<fs::path> ConfinedFolder::resolve(const fs::path& relative) const {
  if (relative.is_absolute()) return std::nullopt;
  std::deque<std::string> pending;
  for (std::string& part : components(relative.native())) pending.push_back(std::move(part));
  std::vector<std::string> resolved;
  int links = 0;
  bool missing = false;
  std::string target(PATH_MAX, '\0');

  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == "..") {
      // What is already resolved holds no link, so climbing is a matter of text.
      if (resolved.empty()) return std::nullopt;
      resolved.pop_back();
      continue;
    }
    resolved.push_back(std::move(part));
    if (missing) continue;
    const std::string here = joined(resolved);
    struct stat info {};
    if (::fstatat(fd_, here.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // Nothing there: what follows cannot pass through a link either.
      missing = true;
      continue;
    }
    if (!S_ISLNK(info.st_mode)) continue;
    if (++links > most_links) return std::nullopt;
    const ssize_t length = ::readlinkat(fd_, here.c_str(), target.data(), target.size());
    // A link text that fills the PATH_MAX buffer may have been cut, so it is refused like an
    // unreadable one.
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    const std::string_view text(target.data(), static_cast<std::size_t>(length));
    resolved.pop_back();
    std::string_view steps_text = text;
    if (text.front() == '/') {
      // An absolute link counts only when it names a place inside the folder.
      if (real_path_.empty()) return std::nullopt;
      // For a folder that is the root itself the prefix is empty, so every absolute link stays
      // inside.
      const std::string_view root = real_path_ == "/" ? std::string_view() : std::string_view(real_path_);
      // Example: with real_path_ /data/book, a link to /data/book/pics passes and restarts from
      // "pics", while /data/bookish fails because the character after the prefix is not '/'.
      if (text.substr(0, root.size()) != root || (text.size() > root.size() && text[root.size()] != '/')) {
        return std::nullopt;
      }
      resolved.clear();
      steps_text = text.substr(root.size());
    }
    auto steps = components(steps_text);
    // Pushed in reverse so that the link's own steps are handled, in order, before whatever
    // followed the link.
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) pending.push_front(std::move(*step));
  }
  return fs::path(joined(resolved));
}

// Answers a descriptor or a negated errno, with -EXDEV when resolve refuses the path.
int ConfinedFolder::open_beneath(const fs::path& relative, int flags, mode_t mode) const {
  const auto resolved = resolve(relative);
  if (!resolved) return -EXDEV;
  const std::string path = resolved->empty() ? std::string(".") : resolved->string();
  // O_TMPFILE shares its bits with O_DIRECTORY, so the whole mask is compared; only creating opens
  // pass a mode to openat2, which rejects a mode otherwise.
  const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;

  if (!walk_only) {
    // The resolved path holds no link: one met now was swapped in since, and fails the open.
    open_how how{};
    how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
    how.mode = creates ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, fd_, path.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // Kernels before 5.6, and sandboxes that filter the call, do not know it.
    if (errno != ENOSYS && errno != EPERM) return -errno;
  }

  // The same, one component at a time, refusing every link.
  const std::vector<std::string> parts = components(path);
  // An empty path is the folder itself, opened again through '.'.
  if (parts.empty()) {
    const int fd = ::openat(fd_, ".", flags | O_CLOEXEC, mode);
    return fd >= 0 ? fd : -errno;
  }
  Descriptor current;
  int at = fd_;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // O_PATH descriptors are enough to walk through; with O_NOFOLLOW and O_DIRECTORY a link at a
    // component is no folder, so ENOTDIR is reported as ELOOP, like openat2's refusal of a link.
    const int next = ::openat(at, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return errno == ENOTDIR ? -ELOOP : -errno;
    // Each step's descriptor replaces and closes the previous one; the folder's own fd_ is never
    // closed here.
    current.reset(next);
    at = next;
  }
  // The last component gets the caller's flags, and O_NOFOLLOW refuses a link standing there.
  const int fd = ::openat(at, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  return fd >= 0 ? fd : -errno;
}

Result<std::string> ConfinedFolder::read_file(const fs::path& relative) const {
  // Opened without waiting: a pipe standing at the name would hold the window until another
  // program wrote to it.
  const int opened = open_beneath(relative, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (opened == -EXDEV) return make_error(leads_out_of_book_text(relative.string()));
  // Any other failure is a negated errno, turned back into the system's text.
  if (opened < 0) return errno_error(-opened);
  Descriptor fd(opened);
  return read_regular_file(fd.get());
}

// Answers an open descriptor of the resolved parent and sets name to the last component, for the
// atomic helpers that work by folder and name. An empty resolution is the folder itself, refused
// as a folder. ELOOP from the open means a link appeared on the way after resolving.
Result<int> ConfinedFolder::open_parent_beneath(const fs::path& relative, std::string& name) const {
  const std::string shown = relative.string();
  const auto resolved = resolve(relative);
  if (!resolved) return make_error(leads_out_of_book_text(shown));
  if (resolved->empty()) return errno_error(EISDIR);
  name = resolved->filename().string();
  const int opened = open_beneath(resolved->parent_path(), O_RDONLY | O_DIRECTORY);
  if (opened == -EXDEV || opened == -ELOOP) return make_error(leads_out_of_book_text(shown));
  if (opened < 0) return errno_error(-opened);
  return opened;
}

Result<void> ConfinedFolder::replace_file(const fs::path& relative, const FillFile& fill,
                                          const ReplaceOptions& options) const {
  std::string name;
  auto opened = open_parent_beneath(relative, name);
  if (!opened) return std::move(opened).take_error();
  // Descriptor closes the parent once the replacement returns, whatever its outcome.
  Descriptor folder(*opened);
  return replace_in_folder(folder.get(), name, fill, options);
}

Result<void> ConfinedFolder::write_file(const fs::path& relative, std::string_view content) const {
  // Default options: an existing regular file keeps its mode, a new one gets the mode new files
  // get.
  return replace_file(relative, [content](int fd) { return write_all(fd, content); });
}

Result<void> ConfinedFolder::create_file(const fs::path& relative, std::string_view content, mode_t mode) const {
  std::string name;
  auto opened = open_parent_beneath(relative, name);
  // Naming the folder itself is reported as an existing entry, the same answer a taken name gets.
  if (!opened) return opened.error() == system_error_text(EISDIR) ? errno_error(EEXIST) : std::move(opened).take_error();
  Descriptor folder(*opened);
  return create_in_folder(folder.get(), name, content, mode);
}

Result<void> ConfinedFolder::make_folders(const fs::path& relative) const {
  const auto resolved = resolve(relative);
  if (!resolved) return make_error(leads_out_of_book_text(relative.string()));
  Descriptor current;
  int at = fd_;
  for (const std::string& part : components(resolved->native())) {
    // An existing entry is accepted here, but the open that follows needs a folder reached without
    // following a link; the 0777 mode is reduced by the umask.
    if (::mkdirat(at, part.c_str(), 0777) != 0 && errno != EEXIST) return errno_error(errno);
    const int next = ::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return errno_error(errno);
    current.reset(next);
    at = next;
  }
  return {};
}

Result<void> ConfinedFolder::move_into(const fs::path& source, const fs::path& relative) const {
  const fs::path parent = relative.parent_path();
  const std::string name = relative.filename().string();
  // Only the parent goes through open_beneath, so the last name must be a plain component.
  if (name.empty() || name == "." || name == "..") return errno_error(EINVAL);
  const int opened = open_beneath(parent, O_RDONLY | O_DIRECTORY);
  if (opened == -EXDEV || opened == -ELOOP) return make_error(leads_out_of_book_text(parent.string() + "/"));
  if (opened < 0) return errno_error(-opened);
  Descriptor folder(opened);

  // source is used as the caller gives it, outside the confinement; within one file system the
  // rename moves it in one step and the folder is then synced.
  if (::renameat(AT_FDCWD, source.c_str(), folder.get(), name.c_str()) == 0) {
    ::fsync(folder.get());
    return {};
  }
  // Only a cross-file-system refusal falls back to copying.
  if (errno != EXDEV) return errno_error(errno);

  // Another file system: a copy beside the name, renamed over it.
  Descriptor from(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (from.get() < 0) return errno_error(errno);
  // The copy lands through a staged file with the default new-file mode and no acceptance check,
  // and the source is unlinked only after the copy stands.
  auto copied = replace_in_folder(
      folder.get(), name, [&](int fd) { return copy_bytes(from.get(), fd); }, ReplaceOptions{default_new_file_mode(), {}});
  if (!copied) return copied;
  ::unlink(source.c_str());
  return {};
}

Result<void> copy_descriptor_to(int fd, const fs::path& destination) {
  // Creates destination fresh with mode 0600, refusing an existing entry or a link there; the
  // bytes are copied from the start of fd.
  Descriptor file(::open(destination.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) return errno_error(errno);
  if (auto copied = copy_bytes(fd, file.get()); !copied) return copied;
  if (::close(file.release()) != 0) return errno_error(errno);
  return {};
}

}  // namespace velmora
