/*
 * Registers the grammar, thesaurus and translation commands into one command table.
 */
#include "lang/commands.hpp"

namespace velmora {

void register_lang_commands(CommandTable& table) {
  register_grammar_commands(table);
  register_thesaurus_commands(table);
  register_translation_commands(table);
}

}  // namespace velmora
