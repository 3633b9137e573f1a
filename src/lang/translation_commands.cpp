#include "lang/commands.hpp"

namespace velmora {

void register_translation_commands(CommandTable& table) { (void)table; }

}  // namespace velmora
