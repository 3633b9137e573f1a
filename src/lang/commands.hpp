#pragma once
#include "shell/core/command_table.hpp"

namespace velmora {

// Language tools: grammar checks, thesaurus, translation server.
void register_lang_commands(CommandTable& table);

void register_grammar_commands(CommandTable& table);
void register_thesaurus_commands(CommandTable& table);
void register_translation_commands(CommandTable& table);

}  // namespace velmora
