#include "publish/book_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

#include "util/confined_folder.hpp"
#include "util/system_error.hpp"

namespace velmora {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t io_block = 256 * 1024;

std::string archive_text(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown error";
}

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// --- Writing --------------------------------------------------------------------------------

class TarGzWriter {
 public:
  TarGzWriter(const age::Sink& sink, std::optional<FileIdentity> skip, std::vector<std::string>* left_out,
              std::vector<std::string>* special_left_out)
      : sink_(sink), skip_(skip), left_out_(left_out), special_left_out_(special_left_out) {
    archive_ = archive_write_new();
    buffer_.resize(io_block);
  }
  ~TarGzWriter() { archive_write_free(archive_); }

  Result<std::size_t> run(const fs::path& folder) {
    // GNU tar headers keep names as raw bytes (long ones in extension records): no
    // character-set conversion that could fail on a file name.
    if (archive_write_set_format_gnutar(archive_) != ARCHIVE_OK ||
        archive_write_add_filter_gzip(archive_) != ARCHIVE_OK ||
        archive_write_set_options(archive_, "gzip:compression-level=6,gzip:!timestamp") != ARCHIVE_OK ||
        archive_write_set_bytes_per_block(archive_, 0) != ARCHIVE_OK ||
        archive_write_open2(archive_, this, nullptr, &TarGzWriter::on_write, nullptr, nullptr) != ARCHIVE_OK) {
      return tar_failure();
    }
    auto root_folder = ConfinedFolder::open(folder);
    if (!root_folder) return make_error("Archivage impossible : " + root_folder.error());
    root_ = &*root_folder;
    struct stat root {};
    if (::fstat(root_->descriptor(), &root) != 0) return own_failure("", errno);
    ancestors_.push_back({root.st_dev, root.st_ino});
    if (auto added = add_folder(folder, ""); !added) return std::move(added).take_error();
    // Closing writes the end-of-archive blocks and finishes the gzip stream.
    if (archive_write_close(archive_) != ARCHIVE_OK) {
      if (sink_error_) return std::move(*sink_error_);
      return make_error("Compression impossible : " + archive_text(archive_));
    }
    return entries_;
  }

 private:
  static la_ssize_t on_write(archive* a, void* self_pointer, const void* data, size_t size) {
    auto* self = static_cast<TarGzWriter*>(self_pointer);
    auto written = self->sink_(std::string_view(static_cast<const char*>(data), size));
    if (!written) {
      self->sink_error_ = std::move(written).take_error();
      archive_set_error(a, EIO, "the archive could not be written");
      return -1;
    }
    return static_cast<la_ssize_t>(size);
  }

  Error tar_failure() {
    if (sink_error_) return std::move(*sink_error_);
    return make_error("Archivage impossible : " + archive_text(archive_));
  }
  Error own_failure(const std::string& entry, int error_number) {
    return make_error("Archivage impossible : " + (entry.empty() ? std::string() : entry + ": ") +
                      system_error_text(error_number));
  }

  Result<void> add_folder(const fs::path& disk_folder, const std::string& prefix) {
    std::vector<std::string> names;
    {
      std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(disk_folder.c_str()), &::closedir);
      if (!dir) return own_failure(prefix, errno);
      errno = 0;
      while (const dirent* item = ::readdir(dir.get())) {
        const std::string_view name = item->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
      }
      if (errno != 0) return own_failure(prefix, errno);
    }
    // A stable order: the same folder gives the same archive.
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
      const fs::path disk_path = disk_folder / name;
      const std::string entry_path = prefix.empty() ? name : prefix + "/" + name;
      struct stat info {};
      if (::lstat(disk_path.c_str(), &info) != 0) return own_failure(entry_path, errno);
      if (S_ISLNK(info.st_mode) && !root_->resolve(entry_path)) {
        // A link that never ends is the book's own fault, told as such.
        if (::stat(disk_path.c_str(), &info) != 0 && errno == ELOOP) return own_failure(entry_path, ELOOP);
        // A link out of the book would put the author's other files (a key folder, a home)
        // in an archive meant for the book alone.
        if (left_out_) left_out_->push_back(entry_path);
        continue;
      }
      if (::stat(disk_path.c_str(), &info) != 0) return own_failure(entry_path, errno);

      if (S_ISDIR(info.st_mode)) {
        // A link back to a folder we are inside would be followed forever.
        const bool loop = std::any_of(ancestors_.begin(), ancestors_.end(), [&](const FileIdentity& a) {
          return a.device == info.st_dev && a.inode == info.st_ino;
        });
        if (loop) return own_failure(entry_path, ELOOP);
        if (auto r = add_header(entry_path, info, AE_IFDIR, 0); !r) return r;
        ancestors_.push_back({info.st_dev, info.st_ino});
        auto added = add_folder(disk_path, entry_path);
        ancestors_.pop_back();
        if (!added) return added;
      } else if (S_ISREG(info.st_mode)) {
        if (skip_ && skip_->device == info.st_dev && skip_->inode == info.st_ino) continue;
        if (auto r = add_file(entry_path); !r) return r;
      } else {
        // Sockets, pipes and devices hold no book data: opening a pipe would even block. Named,
        // so that the author knows the archive lacks them.
        leave_out_special(entry_path);
      }
    }
    return {};
  }

  Result<void> add_header(const std::string& entry_path, const struct stat& info, unsigned type, la_int64_t size) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), &archive_entry_free);
    archive_entry_copy_pathname(entry.get(), entry_path.c_str());
    archive_entry_set_filetype(entry.get(), type);
    archive_entry_set_perm(entry.get(), info.st_mode & 07777);
    archive_entry_set_size(entry.get(), size);
    archive_entry_set_mtime(entry.get(), info.st_mtim.tv_sec, 0);
    archive_entry_set_uid(entry.get(), info.st_uid);
    archive_entry_set_gid(entry.get(), info.st_gid);
    if (archive_write_header(archive_, entry.get()) < ARCHIVE_WARN) return tar_failure();
    ++entries_;
    return {};
  }

  Result<void> add_file(const std::string& entry_path) {
    // Non-blocking so that a file swapped for a pipe since the stat cannot hang us; opened
    // beneath the book, so that one swapped for a link out is not read either.
    Fd file(root_->open_beneath(entry_path, O_RDONLY | O_NOCTTY | O_NONBLOCK));
    if (file.fd == -EXDEV || file.fd == -ELOOP) {
      if (left_out_) left_out_->push_back(entry_path);
      return {};
    }
    if (file.fd < 0) return own_failure(entry_path, -file.fd);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return own_failure(entry_path, errno);
    if (!S_ISREG(info.st_mode)) {
      leave_out_special(entry_path);
      return {};
    }
    if (auto r = add_header(entry_path, info, AE_IFREG, info.st_size); !r) return r;

    la_int64_t left = info.st_size;
    while (left > 0) {
      const ssize_t n = ::read(file.fd, buffer_.data(), std::min<la_int64_t>(left, buffer_.size()));
      if (n < 0) {
        if (errno == EINTR) continue;
        return own_failure(entry_path, errno);
      }
      if (n == 0) {
        // The header already promised the old size: padding it would store a damaged file.
        return make_error("Archivage impossible : " + entry_path + ": the file shrank while it was being archived");
      }
      if (archive_write_data(archive_, buffer_.data(), static_cast<size_t>(n)) < 0) return tar_failure();
      left -= n;
    }
    if (archive_write_finish_entry(archive_) < ARCHIVE_WARN) return tar_failure();
    return {};
  }

  void leave_out_special(const std::string& entry_path) {
    if (special_left_out_) special_left_out_->push_back(entry_path);
  }

  const age::Sink& sink_;
  std::optional<FileIdentity> skip_;
  std::vector<std::string>* left_out_;
  std::vector<std::string>* special_left_out_;
  const ConfinedFolder* root_ = nullptr;
  archive* archive_ = nullptr;
  std::optional<Error> sink_error_;
  std::vector<FileIdentity> ancestors_;
  std::string buffer_;
  std::size_t entries_ = 0;
};

// --- Reading --------------------------------------------------------------------------------

class TarGzReader {
 public:
  explicit TarGzReader(const age::Source& source) : source_(source) {
    archive_ = archive_read_new();
    buffer_.resize(io_block);
  }
  ~TarGzReader() { archive_read_free(archive_); }

  Result<void> open() {
    archive_read_support_filter_gzip(archive_);
    archive_read_support_format_tar(archive_);
    if (archive_read_open(archive_, this, nullptr, &TarGzReader::on_read, nullptr) != ARCHIVE_OK) return failure();
    return {};
  }

  // The next entry, or null at the end of the archive.
  Result<archive_entry*> next() {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(archive_, &entry);
    if (status == ARCHIVE_EOF) return static_cast<archive_entry*>(nullptr);
    if (status < ARCHIVE_WARN) return failure();
    return entry;
  }

  Error failure() {
    if (source_error_) return std::move(*source_error_);
    return make_error("Extraction impossible : " + archive_text(archive_));
  }

  // Reads what is left of the source, so that its end is checked too.
  Result<void> drain() {
    if (source_error_) return std::move(*source_error_);
    for (;;) {
      auto n = source_(buffer_.data(), buffer_.size());
      if (!n) return std::move(n).take_error();
      if (*n == 0) return {};
    }
  }

  archive* handle() { return archive_; }

 private:
  static la_ssize_t on_read(archive* a, void* self_pointer, const void** data) {
    auto* self = static_cast<TarGzReader*>(self_pointer);
    auto n = self->source_(self->buffer_.data(), self->buffer_.size());
    if (!n) {
      self->source_error_ = std::move(n).take_error();
      archive_set_error(a, EIO, "the archive could not be read");
      return -1;
    }
    *data = self->buffer_.data();
    return static_cast<la_ssize_t>(*n);
  }

  const age::Source& source_;
  archive* archive_ = nullptr;
  std::optional<Error> source_error_;
  std::string buffer_;
};

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::string parent_of(std::string_view entry_path) {
  const auto slash = entry_path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(entry_path.substr(0, slash));
}

Error refused(std::string_view name, std::string_view why) {
  return make_error("Extraction impossible : refusing entry " + std::string(name) + ": " + std::string(why));
}

// How often, in bytes written, the free space is read again while a file's data goes: others
// write to the same disk meanwhile.
constexpr std::uint64_t space_recheck_every = 8 * 1024 * 1024;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// What an entry costs against the bound: the size it declares (a sparse file's holes are
// bytes too once copied anywhere) and a block for its own place on the disk.
std::uint64_t entry_cost(archive_entry* entry) {
  const la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
  return saturating_add(size > 0 ? static_cast<std::uint64_t>(size) : 0, UnpackBounds::entry_cost);
}

Error too_large(std::uint64_t max_bytes) {
  return make_error("Extraction impossible : l'archive se décompresse en plus de " + size_text(max_bytes) +
                    ", bien au-delà de ce que justifie sa taille. Elle n'a pas été restaurée.");
}

Error no_room(std::uint64_t left, std::uint64_t keep_free) {
  return make_error("Extraction impossible : la restauration laisserait moins de " + size_text(keep_free) +
                    " libres sur le disque (" + size_text(left) +
                    " disponibles). Libérez de la place ou choisissez un autre emplacement.");
}

}  // namespace

std::optional<std::string> contained_entry_path(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::string path;
  for (std::string_view part : components(name)) {
    if (part == "..") return std::nullopt;
    if (!path.empty()) path += '/';
    path += part;
  }
  return path;
}

bool link_stays_inside(std::string_view entry_path, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  // The link's own folder, then the target's steps from it, never climbing above the root.
  std::vector<std::string_view> parts = components(entry_path);
  if (!parts.empty()) parts.pop_back();
  for (std::string_view part : components(target)) {
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  return true;
}

Result<std::size_t> write_tar_gz(const fs::path& folder, const age::Sink& sink, std::optional<FileIdentity> skip,
                                 std::vector<std::string>* left_out, std::vector<std::string>* special_left_out) {
  TarGzWriter writer(sink, skip, left_out, special_left_out);
  return writer.run(folder);
}

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " octets";
  static constexpr const char* units[] = {"Kio", "Mio", "Gio", "Tio", "Pio", "Eio"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(units)) value /= 1024, ++unit;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string shown = text;
  // The French decimal comma, whatever the process's locale.
  if (const auto dot = shown.find('.'); dot != std::string::npos) shown[dot] = ',';
  return shown + " " + units[unit];
}

Result<void> untar_gz_into(const age::Source& source, const fs::path& folder, const UnpackBounds& bounds) {
  // Links are checked against the real folder, so resolve the ones above it once.
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved) == nullptr) {
    return make_error("Extraction impossible : " + last_system_error_text());
  }
  const std::string root = resolved;
  auto confined = ConfinedFolder::open(root);
  if (!confined) return make_error("Extraction impossible : " + confined.error());
  // Where a path leads on disk through the links already unpacked, or nothing when it leaves.
  const auto resolve_inside = [&](std::string_view path) -> std::optional<std::string> {
    // Paths here are relative to the folder: "/x" is an entry's parent "" joined to "x".
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    auto inside = confined->resolve(fs::path(path));
    if (!inside) return std::nullopt;
    return inside->string();
  };

  TarGzReader reader(source);
  if (auto opened = reader.open(); !opened) return opened;

  std::unique_ptr<archive, int (*)(archive*)> disk(archive_write_disk_new(), &archive_write_free);
  // The entries' paths are joined to the absolute root below, so absolute names are refused
  // by our own check; libarchive still refuses ".." and any write through a symbolic link.
  archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                 ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  // A failure of the system names the entry and the system's own words; libarchive's text
  // would name our temporary path instead.
  const auto disk_failure = [&](std::string_view inside) {
    const int error_number = archive_errno(disk.get());
    if (error_number > 0) {
      const std::string where = inside.empty() ? std::string() : std::string(inside) + ": ";
      return make_error("Extraction impossible : " + where + system_error_text(error_number));
    }
    return make_error("Extraction impossible : " + archive_text(disk.get()));
  };

  // The space left on the folder's own disk must cover `upcoming` bytes and the margin.
  const auto check_space = [&](std::uint64_t upcoming) -> Result<void> {
    struct statvfs disk_space {};
    if (::fstatvfs(confined->descriptor(), &disk_space) != 0) {
      return make_error("Extraction impossible : " + last_system_error_text());
    }
    const std::uint64_t left = static_cast<std::uint64_t>(disk_space.f_bavail) * disk_space.f_frsize;
    if (left < saturating_add(bounds.keep_free, upcoming)) return no_room(left, bounds.keep_free);
    return {};
  };
  std::uint64_t charged = 0;

  // Every link made, checked again once all are in place: a later entry can turn a link that
  // led inside into one that leads out ("x -> d/.." before "d -> ..").
  std::vector<std::string> links_made;
  const auto unpack_entries = [&]() -> Result<void> {
    for (;;) {
      auto next = reader.next();
      if (!next) return std::move(next).take_error();
      archive_entry* entry = *next;
      if (entry == nullptr) break;

      const char* raw_name = archive_entry_pathname(entry);
      const std::string name = raw_name != nullptr ? raw_name : "";
      auto inside = contained_entry_path(name);
      if (!inside) return refused(name, "it would land outside the folder");
      const auto type = archive_entry_filetype(entry);
      const char* hardlink = archive_entry_hardlink(entry);

      if (inside->empty()) {
        // "./" as written by `tar -C folder .`: the folder itself, which exists already.
        if (type == AE_IFDIR) continue;
        return refused(name, "it would replace the folder");
      }
      if (hardlink != nullptr) {
        // The system follows links on the way to what is linked: name the file it really is.
        auto linked = contained_entry_path(hardlink);
        if (linked) linked = resolve_inside(*linked);
        if (!linked || linked->empty()) return refused(name, "its link leads outside the folder");
        archive_entry_copy_hardlink(entry, (root + "/" + *linked).c_str());
      } else if (type == AE_IFLNK) {
        const char* target = archive_entry_symlink(entry);
        if (target == nullptr || !link_stays_inside(*inside, target) ||
            !resolve_inside(parent_of(*inside) + "/" + target)) {
          return refused(name, "its link leads outside the folder");
        }
        links_made.push_back(*inside);
      } else if (type != AE_IFREG && type != AE_IFDIR) {
        return refused(name, "only files, folders and links are unpacked");
      }
      archive_entry_copy_pathname(entry, (root + "/" + *inside).c_str());

      // Judged whole before anything of it is written: one entry may declare gigabytes.
      const std::uint64_t cost = entry_cost(entry);
      charged = saturating_add(charged, cost);
      if (charged > bounds.max_bytes) return too_large(bounds.max_bytes);
      if (auto room = check_space(cost); !room) return room;

      if (archive_write_header(disk.get(), entry) < ARCHIVE_WARN) return disk_failure(*inside);
      const la_int64_t declared = archive_entry_size(entry);
      if (declared > 0 && hardlink == nullptr) {
        std::uint64_t since_check = 0;
        for (;;) {
          const void* block = nullptr;
          size_t size = 0;
          la_int64_t offset = 0;
          const int status = archive_read_data_block(reader.handle(), &block, &size, &offset);
          if (status == ARCHIVE_EOF) break;
          if (status < ARCHIVE_WARN) return reader.failure();
          if (since_check >= space_recheck_every) {
            const la_int64_t rest = declared - offset;
            if (auto room = check_space(rest > 0 ? static_cast<std::uint64_t>(rest) : 0); !room) return room;
            since_check = 0;
          }
          // libarchive answers a failed write (a full disk, a file too large) with a mere
          // warning and goes on, leaving a file of the right size with holes where the data
          // should be: any answer but OK fails the unpacking.
          if (archive_write_data_block(disk.get(), block, size, offset) != ARCHIVE_OK) return disk_failure(*inside);
          since_check += size;
        }
      }
      // Holes at a file's end are made here, by extending the file: a failure is fatal then.
      if (archive_write_finish_entry(disk.get()) < ARCHIVE_WARN) return disk_failure(*inside);
    }
    // Folder times and modes are set last, on close.
    if (archive_write_close(disk.get()) < ARCHIVE_WARN) return disk_failure("");
    return {};
  };
  Result<void> unpacked = unpack_entries();

  // Left in place, a link that leads out would carry the next save of its file outside the
  // folder: every such link goes, whether the unpacking failed or not, and only then is the
  // outcome told. All are judged before any is removed, as removing one changes the others.
  std::vector<std::string> leading_out;
  for (const std::string& link : links_made) {
    if (!resolve_inside(link)) leading_out.push_back(link);
  }
  for (const std::string& link : leading_out) ::unlink((root + "/" + link).c_str());
  if (!unpacked) return unpacked;
  if (!leading_out.empty()) return refused(leading_out.front(), "its link leads outside the folder");
  return reader.drain();
}

Result<std::size_t> count_tar_gz_entries(const age::Source& source) {
  TarGzReader reader(source);
  if (auto opened = reader.open(); !opened) return std::move(opened).take_error();
  std::size_t count = 0;
  for (;;) {
    auto next = reader.next();
    if (!next) return std::move(next).take_error();
    if (*next == nullptr) break;
    if (archive_read_data_skip(reader.handle()) < ARCHIVE_WARN) return reader.failure();
    ++count;
  }
  if (auto drained = reader.drain(); !drained) return std::move(drained).take_error();
  return count;
}

}  // namespace velmora
