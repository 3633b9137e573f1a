/*
 * Forks a child that rewrites the same file without end, kills it after a delay that grows each
 * round, then checks that the file holds one of the two whole texts.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "shell/core/file_commands.hpp"
#include "support/temp_folder.hpp"

namespace velmora {
namespace {

// A writer killed at any moment leaves the manuscript either old or new, never short or mixed.
TEST(CrashSafety, KilledWriterLeavesOldOrNewContent) {
  testing::TempFolder dir;
  const std::string path = (dir / "livre.org").string();
  // Six mebibytes each, so a kill is likely to land in the middle of a write.
  const std::string a(6 * 1024 * 1024, 'a');
  const std::string b(6 * 1024 * 1024, 'b');
  ASSERT_TRUE(write_text_file(path, a));

  for (int round = 0; round < 8; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop; i = 0 writes b, then a, b, …
      for (int i = 0;; ++i) (void)write_text_file(path, i % 2 ? a : b);
    }
    // Delays run 20, 37, 54 … up to 139 ms over the eight rounds.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 17 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string content = testing::slurp(path);
    ASSERT_TRUE(content == a || content == b) << "round " << round << ": " << content.size() << " bytes";
  }
}

}  // namespace
}  // namespace velmora
