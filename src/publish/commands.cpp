/*
 * Registers the ebook, encryption and git commands into one command table.
 */
#include "publish/commands.hpp"

namespace velmora {

void register_publish_commands(CommandTable& table) {
  register_ebook_commands(table);
  register_crypto_commands(table);
  register_git_commands(table);
}

}  // namespace velmora
