#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/desktop/page_rendering.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class PageRendering : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("velmora-dri-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    unset_both();
  }
  void TearDown() override {
    unset_both();
    fs::remove_all(folder_);
  }
  static void unset_both() {
    ::unsetenv(cpu_rendering_variable);
    ::unsetenv(no_compositing_variable);
  }
  void touch(const std::string& name) { std::ofstream(folder_ / name).put('\n'); }
  // Both variables, as "drawing/compositing".
  static std::string variables() {
    const char* drawing = std::getenv(cpu_rendering_variable);
    const char* compositing = std::getenv(no_compositing_variable);
    return std::string(drawing ? drawing : "(unset)") + "/" + (compositing ? compositing : "(unset)");
  }
  fs::path folder_;
};

TEST_F(PageRendering, DrawsOnTheProcessorOnlyWithoutARenderNode) {
  // A card node alone (no render node) is what a display-only device offers.
  touch("card0");
  EXPECT_FALSE(has_render_node(folder_));
  choose_page_rendering(folder_);
  EXPECT_EQ(variables(), "1/1");

  unset_both();
  touch("renderD128");
  EXPECT_TRUE(has_render_node(folder_));
  choose_page_rendering(folder_);
  EXPECT_EQ(variables(), "(unset)/(unset)");

  // No /dev/dri at all, as in a virtual machine or under Xvfb.
  unset_both();
  choose_page_rendering(folder_ / "missing");
  EXPECT_EQ(variables(), "1/1");
}

TEST_F(PageRendering, KeepsTheUsersOwnChoice) {
  ::setenv(cpu_rendering_variable, "0", 1);
  choose_page_rendering(folder_ / "missing");
  EXPECT_EQ(variables(), "0/1");

  unset_both();
  ::setenv(no_compositing_variable, "0", 1);
  choose_page_rendering(folder_ / "missing");
  EXPECT_EQ(variables(), "1/0");
}

}  // namespace
}  // namespace velmora
