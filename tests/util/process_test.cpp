#include "util/process.hpp"

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;

TEST(Process, CollectsOutputStatusAndInput) {
  // Through pipes, and through files as for a child that may outlive this process.
  for (const bool in_files : {false, true}) {
    SCOPED_TRACE(in_files ? "output in files" : "output through pipes");
    testing::TempFolder dir;
    ProcessRequest request;
    request.argv = {"sh", "-c", "pwd; cat; echo oops >&2; echo \"$VELMORA_X\"; exit 3"};
    request.working_dir = dir.path();
    request.stdin_data = std::string(200000, 'z');  // more than a pipe holds
    request.extra_env = {{"VELMORA_X", "set"}};
    request.collect_output_in_files = in_files;
    auto out = run_process(request);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->exit_code, 3);
    EXPECT_EQ(out->stdout_text, dir.path().string() + "\n" + std::string(200000, 'z') + "set\n");
    EXPECT_EQ(out->stderr_text, "oops\n");
  }
}

TEST(Process, MissingProgramGivesTheSystemText) {
  auto out = run_process({.argv = {"velmora-no-such-program"}});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "No such file or directory (os error 2)");
}

TEST(Process, ArgumentsAreNeverParsedByAShell) {
  auto out = run_process({.argv = {"printf", "%s|", "a b", "$(echo no)", ";", "-x"}});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_text, "a b|$(echo no)|;|-x|");
}

TEST(Process, WaitLimitLeavesALongChildRunning) {
  auto out = run_process({.argv = {"sleep", "5"}, .wait_limit = 200ms});
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->timed_out);
  auto quick = run_process({.argv = {"true"}, .wait_limit = 5000ms});
  ASSERT_TRUE(quick);
  EXPECT_FALSE(quick->timed_out);
  EXPECT_TRUE(quick->success());
}

}  // namespace
}  // namespace velmora
