#include "publish/commands.hpp"

namespace velmora {

void register_ebook_commands(CommandTable& table) { (void)table; }

}  // namespace velmora
