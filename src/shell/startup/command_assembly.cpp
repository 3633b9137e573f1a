/*
 * Builds the command table by letting the file, book, language and publishing subsystems each
 * register their commands; only the book commands receive the environment.
 */
#include "shell/startup/command_assembly.hpp"

#include "book/commands.hpp"
#include "lang/commands.hpp"
#include "publish/commands.hpp"
#include "shell/core/file_commands.hpp"

namespace velmora {

CommandTable build_command_table(const AppEnvironment& environment) {
  CommandTable table;
  register_file_commands(table);
  register_book_commands(table, environment);
  register_lang_commands(table);
  register_publish_commands(table);
  return table;
}

}  // namespace velmora
