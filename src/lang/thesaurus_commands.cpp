#include "lang/commands.hpp"

namespace velmora {

void register_thesaurus_commands(CommandTable& table) { (void)table; }

}  // namespace velmora
