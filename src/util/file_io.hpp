#pragma once
// Reading and writing the user's files by path. Every write lands through the one atomic
// routine of atomic_replace.hpp: readers and crashes see the old content or the new one, never
// a mix. Reads never wait on a pipe. Error texts are the system error text alone (or
// `not_a_regular_file_reason`); callers add their own prefix.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/atomic_replace.hpp"
#include "util/result.hpp"

namespace velmora {

// Why a file that is not a regular one (a pipe, a device, a socket) is not read: a pipe holds
// its reader until another program writes to it, and the window would wait as long.
inline constexpr std::string_view not_a_regular_file_reason =
    "ce n'est pas un fichier ordinaire (un tube, un périphérique ou une socket)";

// The whole file, as bytes. It is opened without waiting and read only when it is a regular
// file: anything else fails with `not_a_regular_file_reason` (a folder with the system's text).
Result<std::string> read_file(const std::filesystem::path& path);

// The same for a file already opened (with O_NONBLOCK, so that the open itself did not wait).
Result<std::string> read_regular_file(int fd);

// Creates the path's parent and every missing folder above it (mode 0777 less the umask).
// A bare file name or the root needs nothing.
Result<void> create_parent_folders(const std::filesystem::path& path);

// Writes `content` into a temporary file beside the target, syncs it and renames it over the
// target (see atomic_replace.hpp). The file keeps its mode (a new file gets the default mode
// for new files); a symbolic link is written through to the file it points to. An existing
// file that cannot be opened for writing is refused with the system's text, never replaced.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content);

// The same, with the content produced by `fill` into the temporary file's descriptor, and an
// optional mode to give the result.
Result<void> replace_file_atomically(const std::filesystem::path& path, const FillFile& fill,
                                     std::optional<mode_t> mode = std::nullopt);

// The same, replacing the file only if `accept` agrees with what it held at the very moment of
// the replacement (see `ReplaceOptions::accept` and `ReplaceOptions::displaced_kept`).
Result<void> replace_file_if(const std::filesystem::path& path, const FillFile& fill, const AcceptReplaced& accept,
                            std::optional<mode_t> mode = std::nullopt,
                            const std::function<void(const std::string&)>& displaced_kept = {});

// Creates a new file at `path` holding `content`, with `mode` (0666 less the umask for an
// ordinary file). Nothing already at the path is ever replaced or written through: an existing
// file, folder or symbolic link (a dangling one included) fails with the system's text for
// EEXIST. The content is written beside it first, so the file appears whole or not at all.
Result<void> create_file_exclusively(const std::filesystem::path& path, std::string_view content, mode_t mode);

// Writes all of `data` to `fd`, retrying short writes.
Result<void> write_all(int fd, std::string_view data);

// Follows symbolic links from `path` to the entry they end at (which may not exist yet).
std::filesystem::path resolve_links(const std::filesystem::path& path);

// Candidates for a free file name beside a taken target, in the order they are tried:
// photo.jpg -> photo_2.jpg ... photo_999.jpg; notes -> notes_2; .hidden -> .hidden_2.
std::filesystem::path free_name_candidate(const std::filesystem::path& target, int n);

}  // namespace velmora
