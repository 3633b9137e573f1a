/*
 * Checks that choose_page_rendering sets the variable named by cpu_rendering_variable to "1" when
 * the folder it is given holds no render node or does not exist, and leaves it unset otherwise.
 * The fixture gives each test a fresh folder, named after the process id, to fill with empty
 * device-named files.
 */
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
    ::unsetenv(cpu_rendering_variable);
  }
  // The variable is unset before and after each test because the environment belongs to the whole
  // process; otherwise one test's choice would carry into the next.
  void TearDown() override {
    ::unsetenv(cpu_rendering_variable);
    fs::remove_all(folder_);
  }
  void touch(const std::string& name) { std::ofstream(folder_ / name).put('\n'); }
  static std::string variable() {
    const char* value = std::getenv(cpu_rendering_variable);
    return value ? value : "(unset)";
  }
  fs::path folder_;
};

TEST_F(PageRendering, DrawsOnTheProcessorOnlyWithoutARenderNode) {
  // A card node alone (no render node) is what a display-only device offers.
  touch("card0");
  EXPECT_FALSE(has_render_node(folder_));
  choose_page_rendering(folder_);
  EXPECT_EQ(variable(), "1");

  ::unsetenv(cpu_rendering_variable);
  touch("renderD128");
  EXPECT_TRUE(has_render_node(folder_));
  choose_page_rendering(folder_);
  EXPECT_EQ(variable(), "(unset)");

  // No /dev/dri at all, as in a virtual machine or under Xvfb.
  ::unsetenv(cpu_rendering_variable);
  choose_page_rendering(folder_ / "missing");
  EXPECT_EQ(variable(), "1");
}

// A value the user already set, even "0", is kept whatever the folder holds.
TEST_F(PageRendering, KeepsTheUsersOwnChoice) {
  ::setenv(cpu_rendering_variable, "0", 1);
  choose_page_rendering(folder_ / "missing");
  EXPECT_EQ(variable(), "0");
}

}  // namespace
}  // namespace velmora
