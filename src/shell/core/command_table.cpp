#include "shell/core/command_table.hpp"

#include <stdexcept>

#include "book/commands.hpp"
#include "lang/commands.hpp"
#include "publish/commands.hpp"
#include "shell/core/file_commands.hpp"

namespace velmora {

void CommandTable::add(CommandSpec spec) {
  std::string name = spec.name;
  if (!commands_.emplace(name, std::move(spec)).second) throw std::logic_error("command registered twice: " + name);
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> names;
  for (const auto& [name, spec] : commands_) names.push_back(name);
  return names;
}

CommandTable build_command_table(const AppEnvironment& environment) {
  CommandTable table;
  register_file_commands(table);
  register_book_commands(table, environment);
  register_lang_commands(table);
  register_publish_commands(table);
  return table;
}

}  // namespace velmora
