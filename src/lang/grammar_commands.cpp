#include "lang/commands.hpp"

namespace velmora {

void register_grammar_commands(CommandTable& table) { (void)table; }

}  // namespace velmora
