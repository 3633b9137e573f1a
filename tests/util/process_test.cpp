#include "util/process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "support/temp_folder.hpp"
#include "util/running_children.hpp"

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

// The number a shell wrote into `file` once it is there (the child has started), or 0.
pid_t wait_for_pid_file(const std::filesystem::path& file) {
  for (int tries = 0; tries < 2000; ++tries) {
    std::ifstream in(file);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

// Whether the process is gone (or a zombie waiting for whoever adopted it), waiting for it a while.
bool process_ends(pid_t pid) {
  for (int tries = 0; tries < 2000; ++tries) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto state_at = line.rfind(')');
    if (state_at != std::string::npos && line.compare(state_at + 2, 1, "Z") == 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// A shell that starts a long program in the background, writes that program's number, and
// waits: stopping the shell alone would leave the program running.
ProcessRequest shell_with_a_long_program(const std::filesystem::path& pid_file, bool ignores_term = false) {
  const std::string trap = ignores_term ? "trap '' TERM; " : "";
  return {.argv = {"sh", "-c", trap + "sleep 60 & echo $! > '" + pid_file.string() + "'; echo started; wait"}};
}

TEST(Process, TimeLimitEndsTheChildAndWhatItStarted) {
  // A child that stops when asked, and one that ignores the request and is killed.
  for (const bool ignores_term : {false, true}) {
    SCOPED_TRACE(ignores_term ? "ignores SIGTERM" : "stops on SIGTERM");
    testing::TempFolder dir;
    ProcessRequest request = shell_with_a_long_program(dir / "pid", ignores_term);
    request.time_limit = 300ms;
    auto out = run_process(request);
    ASSERT_TRUE(out) << out.error();
    EXPECT_TRUE(out->stopped_at_limit);
    EXPECT_FALSE(out->cancelled);
    EXPECT_FALSE(out->success());
    EXPECT_EQ(out->stdout_text, "started\n");  // what it wrote before the limit is kept
    const pid_t background = wait_for_pid_file(dir / "pid");
    ASSERT_GT(background, 0);
    EXPECT_TRUE(process_ends(background));
  }
  // Under the limit nothing changes.
  auto quick = run_process({.argv = {"sh", "-c", "echo fine"}, .time_limit = 60000ms});
  ASSERT_TRUE(quick);
  EXPECT_TRUE(quick->success());
  EXPECT_FALSE(quick->stopped_at_limit);
  EXPECT_EQ(quick->stdout_text, "fine\n");
}

TEST(Process, CancelEndsTheRunningChildAndPreventsALaterOne) {
  testing::TempFolder dir;
  ProcessRequest request = shell_with_a_long_program(dir / "pid");
  request.cancel = std::make_shared<ChildCancel>();
  std::thread canceller([&] {
    if (wait_for_pid_file(dir / "pid") > 0) request.cancel->cancel();
  });
  auto out = run_process(request);
  canceller.join();
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(out->cancelled);
  EXPECT_FALSE(out->stopped_at_limit);
  EXPECT_FALSE(out->success());
  const pid_t background = wait_for_pid_file(dir / "pid");
  ASSERT_GT(background, 0);
  EXPECT_TRUE(process_ends(background));

  // Cancelled before it starts: the program never runs.
  auto never = run_process({.argv = {"touch", (dir / "ran").string()}, .cancel = request.cancel});
  ASSERT_TRUE(never);
  EXPECT_TRUE(never->cancelled);
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

// Each in a forked copy of the test: the application's closing and its crash cannot be undone.
class ProcessEnd : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
};

TEST_F(ProcessEnd, ClosingTheApplicationEndsEveryChildItWaitsFor) {
  testing::TempFolder dir;
  EXPECT_EXIT(
      {
        ProcessRequest request = shell_with_a_long_program(dir / "pid");
        ProcessOutput ended;
        std::thread waiting([&] { ended = run_process(request).value(); });
        if (wait_for_pid_file(dir / "pid") == 0) std::_Exit(2);
        end_running_children();
        waiting.join();
        // A child asked for once the application closes does not run either.
        auto later = run_process({.argv = {"touch", (dir / "ran").string()}});
        const bool ran_later = std::filesystem::exists(dir / "ran");
        std::_Exit(ended.cancelled && later && later->cancelled && !ran_later ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  const pid_t background = wait_for_pid_file(dir / "pid");
  ASSERT_GT(background, 0);
  EXPECT_TRUE(process_ends(background));
}

TEST_F(ProcessEnd, AChildWaitedForDiesWithAnApplicationThatCrashes) {
  testing::TempFolder dir;
  const auto child_file = dir / "child";
  EXPECT_EXIT(
      {
        std::thread([&] {
          (void)run_process({.argv = {"sh", "-c", "echo $$ > '" + child_file.string() + "'; exec sleep 60"}});
        }).detach();
        if (wait_for_pid_file(child_file) == 0) std::_Exit(2);
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  const pid_t child = wait_for_pid_file(child_file);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(process_ends(child));
}

}  // namespace
}  // namespace velmora
