#include "book/commands.hpp"

namespace velmora {

void register_book_commands(CommandTable& table, const AppEnvironment& environment) {
  (void)table;
  (void)environment;
}

}  // namespace velmora
