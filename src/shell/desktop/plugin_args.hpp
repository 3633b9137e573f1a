#pragma once
// Reading the plugin commands' arguments, with the same refusal texts as the commands'.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/arguments.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora {

// An optional boolean: absent or null reads as `fallback`.
Result<bool> read_optional_flag(const Json& args, std::string_view command, std::string_view key, bool fallback);

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// `filters`: absent or null is no filter; otherwise a list of {name, extensions}.
Result<std::vector<FileFilter>> read_file_filters(const Json& args, std::string_view command);

}  // namespace velmora
