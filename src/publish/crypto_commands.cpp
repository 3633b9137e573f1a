#include "publish/commands.hpp"

namespace velmora {

void register_crypto_commands(CommandTable& table) { (void)table; }

}  // namespace velmora
