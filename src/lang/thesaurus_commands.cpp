/*
 * Registers the thesaurus commands on the command table. `thesaurus_lookup` runs on the pool and
 * turns any exception from the search into an error result prefixed with the interruption message.
 * `thesaurus_languages` runs on the main lane. Both first build the search folders from the
 * optional extra folder.
 */
#include <exception>

#include "lang/commands.hpp"
#include "lang/thesaurus.hpp"
#include "shell/core/command.hpp"

namespace velmora {

void register_thesaurus_commands(CommandTable& table) {
  table.add(command<arg::Text, arg::Text, arg::OptionalText>(
      "thesaurus_lookup", RunKind::pool, {"word", "lang", "extraDir"},
      [](std::string word, std::string lang, std::optional<std::string> extra_dir) -> Result<Json> {
        try {
          return thesaurus_lookup(word, lang, thesaurus_folders(extra_dir));
        } catch (const std::exception& e) {
          return make_error(std::string("Recherche interrompue : ") + e.what());
        }
      }));
  table.add(command<arg::OptionalText>("thesaurus_languages", RunKind::main, {"extraDir"},
                                       [](std::optional<std::string> extra_dir) -> Result<Json> {
                                         return thesaurus_languages(thesaurus_folders(extra_dir));
                                       }));
}

}  // namespace velmora
