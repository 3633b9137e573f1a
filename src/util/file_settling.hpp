#pragma once
// Whether another program may still be writing a file. Many editors and sync tools save in
// place (truncate, then write, sometimes in parts with pauses): what a read finds meanwhile is
// half a file, which must never be taken for their edit nor written over.
#include <cstdint>
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace velmora {

struct FileWriteState {
  // Some process holds the file open for writing and changed it less than
  // `held_open_limit_ms()` ago (see `file_write_state`).
  bool being_written = false;
  // Some process holds the file open for writing, however long ago it last changed it (a logger
  // appending now and then). Its later writes would go into a file replaced behind it.
  bool held_open = false;
  // Whether the system can tell that a writer holds the file: false on a network or FUSE mount,
  // where a lease sees only the opens made on this machine through the mount, and wherever no
  // lease can be had. Then `being_written` and `held_open` are false and tell nothing.
  bool writers_known = true;
  // Milliseconds since the file's content or metadata last changed; negative for a file
  // stamped in the future (a network share's clock).
  std::int64_t changed_ago_ms = 0;
  // Equal for two looks only when the file was not changed between them.
  std::string stamp;
};

// A program that keeps its file open for writing without changing it this long is taken as
// done writing: what it holds may be read as its edit. It may keep the file open for as long as
// it runs, so the file is still never replaced behind it (see `held_open`).
inline constexpr std::int64_t default_held_open_limit_ms = 60'000;
// Sets another limit in milliseconds, for tests that hold a file open for a few seconds only.
inline constexpr const char* held_open_limit_variable = "VELMORA_HELD_OPEN_LIMIT_MS";
// The limit in force: `default_held_open_limit_ms` unless the environment sets another.
std::int64_t held_open_limit_ms();

// How the file at `path` stands now. Whether a writer holds it open is told by the system
// where it can (a read lease refused on Linux, on a local file system); where it cannot (a file
// of another owner, a network or FUSE mount), `writers_known` is false and the change time alone
// tells.
Result<FileWriteState> file_write_state(const std::filesystem::path& path);

}  // namespace velmora
