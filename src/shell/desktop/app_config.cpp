/*
 * Parses the packed JSON configuration into AppConfig: the names, the window labelled main, the
 * URL patterns granted to the opener and the security policy flattened into one header text. Any
 * missing key or wrong type throws inside the JSON library and comes back as one error calling the
 * configuration invalid.
 */
#include "shell/desktop/app_config.hpp"

#include "util/json.hpp"

namespace velmora {

Result<AppConfig> parse_app_config(std::string_view json_text) {
  try {
    const Json json = Json::parse(json_text);
    AppConfig config;
    config.product_name = json.at("productName").get<std::string>();
    config.version = json.at("version").get<std::string>();
    config.identifier = json.at("identifier").get<std::string>();
    config.package_name = json.at("package").at("name").get<std::string>();
    config.description = json.at("package").at("description").get<std::string>();
    // An identifier holding '/' would add levels under the per-user data and cache folders it
    // names, so it is refused.
    if (config.identifier.empty() || config.identifier.find('/') != std::string::npos) {
      return make_error("the identifier must be a non-empty reverse-domain name");
    }

    bool found_main = false;
    for (const auto& window : json.at("windows")) {
      // Only windows labelled main are read; a second one with that label would overwrite the
      // first.
      if (window.at("label") != "main") continue;
      found_main = true;
      WindowConfig& w = config.main_window;
      w.label = "main";
      w.start_page = window.at("url").get<std::string>();
      w.title = window.at("title").get<std::string>();
      w.width = window.at("width").get<int>();
      w.height = window.at("height").get<int>();
      w.min_width = window.at("minWidth").get<int>();
      w.min_height = window.at("minHeight").get<int>();
    }
    if (!found_main) return make_error("no window labelled main");

    for (const auto& capability : json.at("capabilities")) {
      for (const auto& permission : capability.at("permissions")) {
        // Permissions given as plain strings are skipped; only objects with this identifier add
        // their allow URLs.
        if (!permission.is_object() || permission.value("identifier", "") != "opener:allow-open-url") continue;
        for (const auto& scope : permission.at("allow")) config.open_url_scope.push_back(scope.at("url").get<std::string>());
      }
    }
    const Json no_policy;
    const Json& security = json.contains("security") ? json.at("security") : no_policy;
    if (const Json& policy = security.is_object() && security.contains("csp") ? security.at("csp") : no_policy;
        !policy.is_null()) {
      // Each directive becomes its name followed by its sources, joined by "; ": {"img-src":
      // ["'self'", "data:"]} gives "img-src 'self' data:", in the order the object yields its
      // keys.
      for (const auto& [directive, sources] : policy.items()) {
        if (!config.content_security_policy.empty()) config.content_security_policy += "; ";
        config.content_security_policy += directive;
        for (const auto& source : sources) config.content_security_policy += " " + source.get<std::string>();
      }
    }
    return config;
  } catch (const std::exception& e) {
    return make_error(std::string("the built-in configuration is invalid: ") + e.what());
  }
}

}  // namespace velmora
