#pragma once
#include "shell/core/command_table.hpp"

namespace velmora {

// Book folder commands: loading, creation, writing log, images, Emacs, thumbnails.
void register_book_commands(CommandTable& table, const AppEnvironment& environment);

}  // namespace velmora
