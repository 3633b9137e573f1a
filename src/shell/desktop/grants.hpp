#pragma once
// The page's permissions for plugin commands: the dialog and opener commands the front end
// uses are granted; every other "plugin:" name is refused. The application's own commands
// are not subject to grants.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

enum class PluginCommand {
  dialog_open,
  dialog_save,
  dialog_message,
  dialog_ask,
  opener_open_url,
  opener_open_path,
  opener_reveal_item,
};

inline constexpr std::string_view plugin_prefix = "plugin:";

// The granted command for an exact name, or nothing when the name is outside the grants.
std::optional<PluginCommand> granted_plugin_command(std::string_view name);

// "Command {} not allowed by ACL"
std::string not_allowed_by_acl_text(std::string_view name);

// Whether a URL matches one of the scope's patterns, where "*" stands for any run of characters.
bool url_in_scope(std::string_view url, const std::vector<std::string>& patterns);

}  // namespace velmora
