#pragma once
#include "shell/core/command_table.hpp"

namespace velmora {

// Export, encryption and history: EPUB, age archives and key pairs, git word history.
void register_publish_commands(CommandTable& table);

void register_ebook_commands(CommandTable& table);
void register_crypto_commands(CommandTable& table);
void register_git_commands(CommandTable& table);

}  // namespace velmora
