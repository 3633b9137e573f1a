#pragma once
// Root may write anything, so a write the system refuses can only be seen as someone else.
// A test that needs it starts with RUN_AS_ORDINARY_USER(): run as root, the macro runs this
// very test again in a child process as the user "nobody" (through setpriv), reports how that
// run ended and returns; run as anyone else, the test simply goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "util/process.hpp"

namespace velmora::testing {

enum class OrdinaryUserRun { here, done, no_setpriv };

inline std::string find_setpriv() {
  for (const char* folder : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    const std::string path = std::string(folder) + "/setpriv";
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// A copy of this test program that "nobody" may run, wherever the build folder lives (a
// checkout under /root is closed to other users). Made once per process.
inline const std::filesystem::path& program_for_ordinary_user() {
  // Never destroyed: the copy is removed at exit, after static objects are gone.
  static const auto* copy = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "velmora-nobody-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    ::chmod(folder.c_str(), 0755);
    auto* program = new std::filesystem::path(std::filesystem::path(folder) / "tests");
    std::filesystem::copy_file("/proc/self/exe", *program);
    ::chmod(program->c_str(), 0755);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(program_for_ordinary_user().parent_path(), ignored);
    });
    return program;
  }();
  return *copy;
}

inline OrdinaryUserRun run_as_ordinary_user() {
  if (::geteuid() != 0) return OrdinaryUserRun::here;
  const std::string setpriv = find_setpriv();
  if (setpriv.empty()) return OrdinaryUserRun::no_setpriv;
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  ProcessRequest request;
  request.argv = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", program_for_ordinary_user().string(),
                  "--gtest_filter=" + name};
  request.working_dir = "/";
  request.extra_env = {{"TMPDIR", "/tmp"}};
  auto run = run_process(request);
  if (!run) {
    ADD_FAILURE() << "setpriv did not start: " << run.error();
  } else {
    const std::string passed = "[  PASSED  ] 1 test.";
    EXPECT_TRUE(run->success() && run->stdout_text.find(passed) != std::string::npos)
        << "as nobody:\n" << run->stdout_text << run->stderr_text;
  }
  return OrdinaryUserRun::done;
}

}  // namespace velmora::testing

#define RUN_AS_ORDINARY_USER()                                                              \
  switch (::velmora::testing::run_as_ordinary_user()) {                                     \
    case ::velmora::testing::OrdinaryUserRun::here:                                         \
      break;                                                                                \
    case ::velmora::testing::OrdinaryUserRun::no_setpriv:                                   \
      GTEST_SKIP() << "root writes anything, and setpriv is missing to test as another user"; \
    case ::velmora::testing::OrdinaryUserRun::done:                                         \
      return;                                                                               \
  }
