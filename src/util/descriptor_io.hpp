#pragma once
// Reading and writing through a file already opened: the lowest step under every file routine,
// the atomic replace included, so that it depends on nothing but the system's error texts.
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmora {

// Why a file that is not a regular one (a pipe, a device, a socket) is not read: a pipe holds
// its reader until another program writes to it, and the window would wait as long.
inline constexpr std::string_view not_a_regular_file_reason =
    "ce n'est pas un fichier ordinaire (un tube, un périphérique ou une socket)";

// The whole of a file already opened (with O_NONBLOCK, so that the open itself did not wait),
// read only when it is a regular file: anything else fails with `not_a_regular_file_reason`
// (a folder with the system's text).
Result<std::string> read_regular_file(int fd);

// Writes all of `data` to `fd`, retrying short writes.
Result<void> write_all(int fd, std::string_view data);

}  // namespace velmora
