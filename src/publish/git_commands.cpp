#include "publish/commands.hpp"

namespace velmora {

void register_git_commands(CommandTable& table) { (void)table; }

}  // namespace velmora
