#pragma once
// A book folder as a gzip-compressed tar stream, and back. Both directions stream through
// fixed buffers: a book of any size costs the same memory.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "publish/age_format.hpp"
#include "util/result.hpp"

namespace velmora {

struct FileIdentity {
  dev_t device;
  ino_t inode;
};

// Writes the folder's contents (paths relative to it, hidden files included, symbolic links
// followed while they stay beneath the folder, no entry for the folder itself) as a tar in a
// gzip stream (level 6, no name, zero time) into `sink`; answers the number of entries.
// `skip` names a file left out (the archive being written, should a link lead back to it).
// A link leading out of the folder is left out, its path added to `left_out`; a pipe, socket
// or device holds no book data (and opening a pipe would wait), so it is left out too, its
// path added to `special_left_out`.
// Errors: "Archivage impossible : {}", "Compression impossible : {}", or the sink's own
// error unchanged.
Result<std::size_t> write_tar_gz(const std::filesystem::path& folder, const age::Sink& sink,
                                 std::optional<FileIdentity> skip = std::nullopt,
                                 std::vector<std::string>* left_out = nullptr,
                                 std::vector<std::string>* special_left_out = nullptr);

// What an unpacking may write. A few megabytes of gzip can stand for gigabytes of zeros, and
// an archive comes from anyone: it is stopped before it writes more than `max_bytes` (the
// sizes its entries declare, holes included, plus `entry_cost` for each entry), or before the
// disk it writes to would keep less than `keep_free` bytes free.
struct UnpackBounds {
  static constexpr std::uint64_t entry_cost = 4096;
  std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t keep_free = std::uint64_t{1} << 30;
};

// Unpacks a gzip-compressed tar read from `source` into `folder`, which must exist. Refuses
// every entry that would land outside the folder: absolute paths, "..", links that lead out
// (judged by where they lead on disk, through the links already there, and judged again once
// every link is in place; one that leads out is removed), writes through links. Stops at the
// bounds, each entry judged by its declared size before anything of it is written, the free
// space checked again as the data goes. Every failed write fails the whole unpacking. Reads
// `source` to its end, so that a payload is authenticated whole. What was unpacked before a
// failure stays in the folder: the caller unpacks into a folder of its own.
// Errors: "Extraction impossible : {}", or the source's own error unchanged.
Result<void> untar_gz_into(const age::Source& source, const std::filesystem::path& folder,
                           const UnpackBounds& bounds = {});

// A size as the author reads it: "812 octets", "3,4 Mio", "1,0 Gio".
std::string size_text(std::uint64_t bytes);

// Reads a gzip-compressed tar from `source` to its end without writing anything; answers the
// number of entries. Errors as for untar_gz_into.
Result<std::size_t> count_tar_gz_entries(const age::Source& source);

// Where an entry named `name` lands, relative to the target folder ("" for the folder
// itself), or nothing when it would land outside it.
std::optional<std::string> contained_entry_path(std::string_view name);

// Whether a symbolic link at `entry_path` (already contained) pointing at `target` stays in
// the folder.
bool link_stays_inside(std::string_view entry_path, std::string_view target);

}  // namespace velmora
