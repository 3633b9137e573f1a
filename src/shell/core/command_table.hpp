#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/command.hpp"

namespace velmora {

// What the shell knows that some command bodies need.
struct AppEnvironment {
  std::filesystem::path cache_dir;  // the application's per-user cache folder
};

class CommandTable {
 public:
  void add(CommandSpec spec);
  // Exact, case-sensitive match of the whole name; nullptr when no command has it.
  const CommandSpec* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, CommandSpec, std::less<>> commands_;
};

}  // namespace velmora
