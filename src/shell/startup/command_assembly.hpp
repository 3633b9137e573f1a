#pragma once
// The application's start-up puts the command table together from every subsystem's
// commands. It stands above the subsystems, so the shell's core, which they all build on,
// never has to know them.
#include "shell/core/command_table.hpp"

namespace velmora {

// The table of every command the back end answers.
CommandTable build_command_table(const AppEnvironment& environment);

}  // namespace velmora
