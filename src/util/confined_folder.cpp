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
#include <random>

#include "util/file_io.hpp"
#include "util/system_error.hpp"

namespace velmora {
namespace fs = std::filesystem;

namespace {

std::atomic<bool> walk_only{false};

constexpr int most_links = 40;  // the system's own limit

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

// A hidden name for a file that becomes `name` once complete; never one that exists.
std::string temporary_name(const std::string& name) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string text = "." + name + ".";
  for (int i = 0; i < 8; ++i) text += letters[random() % (sizeof letters - 1)];
  return text;
}

// Creates a new temporary file in the folder open at `folder`; answers its descriptor and name.
Result<std::pair<int, std::string>> create_temporary(int folder, const std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = temporary_name(name);
    const int fd = ::openat(folder, temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return std::make_pair(fd, std::move(temp));
    if (errno != EEXIST) return errno_error(errno);
  }
  return errno_error(EEXIST);
}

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

ConfinedFolder::ConfinedFolder(int fd, fs::path path, std::string real_path)
    : fd_(fd), path_(std::move(path)), real_path_(std::move(real_path)) {}

ConfinedFolder::ConfinedFolder(ConfinedFolder&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), real_path_(std::move(other.real_path_)) {
  other.fd_ = -1;
}

ConfinedFolder& ConfinedFolder::operator=(ConfinedFolder&& other) noexcept {
  if (this != &other) {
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
  if (length > 0 && real[0] == '/') real_path.assign(real, static_cast<std::size_t>(length));
  return ConfinedFolder(fd, folder, std::move(real_path));
}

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
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    const std::string_view text(target.data(), static_cast<std::size_t>(length));
    resolved.pop_back();
    std::string_view steps_text = text;
    if (text.front() == '/') {
      // An absolute link counts only when it names a place inside the folder.
      if (real_path_.empty()) return std::nullopt;
      const std::string_view root = real_path_ == "/" ? std::string_view() : std::string_view(real_path_);
      if (text.substr(0, root.size()) != root || (text.size() > root.size() && text[root.size()] != '/')) {
        return std::nullopt;
      }
      resolved.clear();
      steps_text = text.substr(root.size());
    }
    auto steps = components(steps_text);
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) pending.push_front(std::move(*step));
  }
  return fs::path(joined(resolved));
}

int ConfinedFolder::open_beneath(const fs::path& relative, int flags, mode_t mode) const {
  const auto resolved = resolve(relative);
  if (!resolved) return -EXDEV;
  const std::string path = resolved->empty() ? std::string(".") : resolved->string();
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
  if (parts.empty()) {
    const int fd = ::openat(fd_, ".", flags | O_CLOEXEC, mode);
    return fd >= 0 ? fd : -errno;
  }
  Descriptor current;
  int at = fd_;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next = ::openat(at, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return errno == ENOTDIR ? -ELOOP : -errno;
    current.reset(next);
    at = next;
  }
  const int fd = ::openat(at, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  return fd >= 0 ? fd : -errno;
}

Result<std::string> ConfinedFolder::read_file(const fs::path& relative) const {
  const int opened = open_beneath(relative, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (opened == -EXDEV) return make_error(leads_out_of_book_text(relative.string()));
  if (opened < 0) return errno_error(-opened);
  Descriptor fd(opened);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return errno_error(errno);
  if (S_ISDIR(info.st_mode)) return errno_error(EISDIR);
  if (!S_ISREG(info.st_mode)) return errno_error(EINVAL);
  std::string content;
  content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    if (n == 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

Result<void> ConfinedFolder::write_file(const fs::path& relative, std::string_view content) const {
  const std::string shown = relative.string();
  const auto resolved = resolve(relative);
  if (!resolved) return make_error(leads_out_of_book_text(shown));
  if (resolved->empty()) return errno_error(EISDIR);
  const std::string name = resolved->filename().string();
  const int opened = open_beneath(resolved->parent_path(), O_RDONLY | O_DIRECTORY);
  if (opened == -EXDEV || opened == -ELOOP) return make_error(leads_out_of_book_text(shown));
  if (opened < 0) return errno_error(-opened);
  Descriptor folder(opened);

  struct stat existing {};
  const bool exists = ::fstatat(folder.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  const bool regular = exists && S_ISREG(existing.st_mode);
  if (exists && S_ISDIR(existing.st_mode)) return errno_error(EISDIR);
  if (regular) {
    // The rename needs only the folder's permission: a file the user may not write would
    // otherwise be replaced silently.
    Descriptor probe(::openat(folder.get(), name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (probe.get() < 0) return errno_error(errno);
  }

  auto temp = create_temporary(folder.get(), name);
  if (!temp) return std::move(temp).take_error();
  Descriptor file(temp->first);
  const auto discard = [&](int error_number) {
    file.reset();
    ::unlinkat(folder.get(), temp->second.c_str(), 0);
    return errno_error(error_number);
  };
  if (::fchmod(file.get(), regular ? (existing.st_mode & 07777) : default_new_file_mode()) != 0) return discard(errno);
  if (regular && ::fchown(file.get(), existing.st_uid, existing.st_gid) != 0) {
    // Only root may give a file away; keeping the owner is a courtesy.
  }
  if (auto written = write_all(file.get(), content); !written) {
    discard(0);
    return written;
  }
  if (::fsync(file.get()) != 0) return discard(errno);
  if (::close(file.release()) != 0) return discard(errno);
  // renameat replaces whatever stands at the name, a link swapped in meanwhile included,
  // without following it.
  if (::renameat(folder.get(), temp->second.c_str(), folder.get(), name.c_str()) != 0) return discard(errno);
  ::fsync(folder.get());
  return {};
}

Result<void> ConfinedFolder::create_file(const fs::path& relative, std::string_view content, mode_t mode) const {
  const std::string shown = relative.string();
  const auto resolved = resolve(relative);
  if (!resolved) return make_error(leads_out_of_book_text(shown));
  if (resolved->empty()) return errno_error(EEXIST);
  const std::string name = resolved->filename().string();
  const int opened = open_beneath(resolved->parent_path(), O_RDONLY | O_DIRECTORY);
  if (opened == -EXDEV || opened == -ELOOP) return make_error(leads_out_of_book_text(shown));
  if (opened < 0) return errno_error(-opened);
  Descriptor folder(opened);

  auto temp = create_temporary(folder.get(), name);
  if (!temp) return std::move(temp).take_error();
  Descriptor file(temp->first);
  const auto discard = [&](int error_number) {
    file.reset();
    ::unlinkat(folder.get(), temp->second.c_str(), 0);
    return errno_error(error_number);
  };
  if (::fchmod(file.get(), mode) != 0) return discard(errno);
  if (auto written = write_all(file.get(), content); !written) {
    discard(0);
    return written;
  }
  if (::fsync(file.get()) != 0 || ::close(file.release()) != 0) return discard(errno);
  // linkat and RENAME_NOREPLACE refuse any entry at the name and never follow a link there.
  if (::linkat(folder.get(), temp->second.c_str(), folder.get(), name.c_str(), 0) == 0) {
    ::unlinkat(folder.get(), temp->second.c_str(), 0);
    ::fsync(folder.get());
    return {};
  }
  if (errno == EPERM || errno == ENOTSUP || errno == EMLINK) {
    // File systems without hard links (a book on a FAT stick).
    if (::renameat2(folder.get(), temp->second.c_str(), folder.get(), name.c_str(), RENAME_NOREPLACE) == 0) {
      ::fsync(folder.get());
      return {};
    }
  }
  return discard(errno);
}

Result<void> ConfinedFolder::make_folders(const fs::path& relative) const {
  const auto resolved = resolve(relative);
  if (!resolved) return make_error(leads_out_of_book_text(relative.string()));
  Descriptor current;
  int at = fd_;
  for (const std::string& part : components(resolved->native())) {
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
  if (name.empty() || name == "." || name == "..") return errno_error(EINVAL);
  const int opened = open_beneath(parent, O_RDONLY | O_DIRECTORY);
  if (opened == -EXDEV || opened == -ELOOP) return make_error(leads_out_of_book_text(parent.string() + "/"));
  if (opened < 0) return errno_error(-opened);
  Descriptor folder(opened);

  if (::renameat(AT_FDCWD, source.c_str(), folder.get(), name.c_str()) == 0) {
    ::fsync(folder.get());
    return {};
  }
  if (errno != EXDEV) return errno_error(errno);

  // Another file system: a copy beside the name, renamed over it.
  Descriptor from(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (from.get() < 0) return errno_error(errno);
  auto temp = create_temporary(folder.get(), name);
  if (!temp) return std::move(temp).take_error();
  Descriptor file(temp->first);
  const auto discard = [&](int error_number) {
    file.reset();
    ::unlinkat(folder.get(), temp->second.c_str(), 0);
    return errno_error(error_number);
  };
  if (::fchmod(file.get(), default_new_file_mode()) != 0) return discard(errno);
  if (auto copied = copy_bytes(from.get(), file.get()); !copied) {
    discard(0);
    return copied;
  }
  if (::fsync(file.get()) != 0 || ::close(file.release()) != 0) return discard(errno);
  if (::renameat(folder.get(), temp->second.c_str(), folder.get(), name.c_str()) != 0) return discard(errno);
  ::fsync(folder.get());
  ::unlink(source.c_str());
  return {};
}

Result<void> copy_descriptor_to(int fd, const fs::path& destination) {
  Descriptor file(::open(destination.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) return errno_error(errno);
  if (auto copied = copy_bytes(fd, file.get()); !copied) return copied;
  if (::close(file.release()) != 0) return errno_error(errno);
  return {};
}

}  // namespace velmora
