/*
 * Checks parse_app_config against the project's own config/app.json and against small inline
 * texts. The first test reads the product, window and link-opening fields. The second splits the
 * content security policy into directives, so spacing and directive order do not matter. The third
 * feeds texts that must come back as errors.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "shell/desktop/app_config.hpp"

namespace velmora {
namespace {

// Reads the file whole through its stream buffer. A file that cannot be opened gives an empty
// string, which parse_app_config refuses (see the last test), so the ASSERT that follows reports
// it.
std::string project_config() {
  std::ifstream in(std::string(VELMORA_TEST_DIR) + "/../config/app.json");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AppConfig, TheProjectsConfigurationGivesTheWindowAndGrants) {
  const auto config = parse_app_config(project_config());
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->product_name, "Velmora GUI");
  EXPECT_EQ(config->version, "0.1.0");
  EXPECT_EQ(config->package_name, "velmora-gui");
  EXPECT_EQ(config->description, "GUI pour gérer des livres Org-mode");
  // Only the shape is checked: the identifier must hold at least one dot.
  EXPECT_NE(config->identifier.find('.'), std::string::npos);
  const WindowConfig& w = config->main_window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.start_page, "index.html");
  EXPECT_EQ(w.title, "Velmora GUI");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1440, 900));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(900, 600));
  // The comparison is element by element, so the order of the patterns counts as well as their
  // values.
  EXPECT_EQ(config->open_url_scope, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

// The page runs only the application's own scripts: no inline script, no eval, no script from
// elsewhere, whatever markup a fault would let through. Style sheets are its own too, but for
// the preview's web fonts from their one service.
TEST(AppConfig, ThePagePolicyAllowsOnlyTheApplicationsOwnScriptsAndStyles) {
  const auto config = parse_app_config(project_config());
  ASSERT_TRUE(config.ok()) << config.error();
  std::map<std::string, std::string> directives;
  std::istringstream policy(config->content_security_policy);
  for (std::string part; std::getline(policy, part, ';');) {
    std::istringstream words(part);
    std::string name, sources, source;
    words >> name;
    while (words >> source) sources += (sources.empty() ? "" : " ") + source;
    directives[name] = sources;
  }
  EXPECT_EQ(directives["default-src"], "'self'");
  EXPECT_EQ(directives["script-src"], "'self'");
  EXPECT_EQ(directives["style-src"], "'self' https://fonts.googleapis.com");
  EXPECT_EQ(directives["font-src"], "'self' https://fonts.gstatic.com");
  EXPECT_EQ(directives["object-src"], "'none'");
  EXPECT_EQ(directives["base-uri"], "'none'");
  EXPECT_EQ(directives["img-src"], "'self' velmora-file: data: blob: http: https:");
  // Neither finer script directive may appear, since either one would take over from script-src
  // for its own kind of script.
  EXPECT_EQ(directives.count("script-src-attr") + directives.count("script-src-elem"), 0u);

  // A null csp is accepted and gives an empty policy rather than an error.
  EXPECT_EQ(parse_app_config(R"({"productName":"a","version":"1","identifier":"x.y","package":{"name":"a","description":"d"},
    "windows":[{"label":"main","url":"index.html","title":"t","width":1,"height":1,"minWidth":1,"minHeight":1}],
    "security":{"csp":null},"capabilities":[]})")->content_security_policy, "");
}

TEST(AppConfig, DamagedConfigurationIsAnErrorNotACrash) {
  // The texts are: an empty text, an unclosed one, an empty object, a field of the wrong type, and
  // a text that differs from the accepted one above by having no window and an identifier without
  // a dot.
  for (const char* text : {"", "{", "{}", R"({"productName": 5})",
                           R"({"productName":"a","version":"1","identifier":"x","package":{"name":"a","description":"d"},"windows":[],"capabilities":[]})"}) {
    EXPECT_FALSE(parse_app_config(text).ok()) << text;
  }
}

}  // namespace
}  // namespace velmora
