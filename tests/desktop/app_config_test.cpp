#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "shell/desktop/app_config.hpp"

namespace velmora {
namespace {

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
  EXPECT_NE(config->identifier.find('.'), std::string::npos);
  const WindowConfig& w = config->main_window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.start_page, "index.html");
  EXPECT_EQ(w.title, "Velmora GUI");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1440, 900));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(900, 600));
  EXPECT_EQ(config->open_url_scope, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(AppConfig, DamagedConfigurationIsAnErrorNotACrash) {
  for (const char* text : {"", "{", "{}", R"({"productName": 5})",
                           R"({"productName":"a","version":"1","identifier":"x","package":{"name":"a","description":"d"},"windows":[],"capabilities":[]})"}) {
    EXPECT_FALSE(parse_app_config(text).ok()) << text;
  }
}

}  // namespace
}  // namespace velmora
