/*
 * Holds commands in a map sorted by name: a duplicate name throws, find takes a string_view
 * without building a string, and names come back in sorted order.
 */
#include "shell/core/command_table.hpp"

#include <stdexcept>

namespace velmora {

void CommandTable::add(CommandSpec spec) {
  // Copied first, since emplace may move from spec even when the name is already taken, and the
  // error text still needs it.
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

}  // namespace velmora
