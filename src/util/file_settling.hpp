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
  // `held_open_limit_ms` ago (see `file_write_state`).
  bool being_written = false;
  // Milliseconds since the file's content or metadata last changed; negative for a file
  // stamped in the future (a network share's clock).
  std::int64_t changed_ago_ms = 0;
  // Equal for two looks only when the file was not changed between them.
  std::string stamp;
};

// A program that keeps its file open for writing without changing it this long is taken as
// done writing: it may keep it open for as long as it runs.
inline constexpr std::int64_t held_open_limit_ms = 60'000;

// How the file at `path` stands now. Whether a writer holds it open is told by the system
// where it can (a read lease refused on Linux); where it cannot (a file of another owner, a
// file system without leases), `being_written` is false and the change time alone tells.
Result<FileWriteState> file_write_state(const std::filesystem::path& path);

}  // namespace velmora
