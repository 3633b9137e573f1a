#pragma once
// The built-in configuration (config/app.json, packed into the executable): what the window
// looks like, what the application is called and what the page's plugins may do.
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace velmora {

struct WindowConfig {
  std::string label;
  std::string start_page;  // an asset path without its leading "/"
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-domain; names the per-user data and cache folders
  std::string package_name;
  std::string description;
  WindowConfig main_window;
  std::vector<std::string> open_url_scope;  // patterns the opener may open, such as "https://*"
  // The policy the application's pages are served with ("directive sources; ..."), empty for
  // none: only the application's own scripts run, whatever markup reaches the page.
  std::string content_security_policy;
};

Result<AppConfig> parse_app_config(std::string_view json_text);

}  // namespace velmora
