#include "book/emacs.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "support/command_harness.hpp"
#include "support/temp_folder.hpp"
#include "util/process.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::put;
using testing::slurp;
using testing::TempFolder;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Waits for something a child process does on its own time; false when it never happens.
bool eventually(const std::function<bool()>& happened, std::chrono::seconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!happened()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Child processes of this one, running or left as zombies: a reaped child is gone from both.
int child_processes() {
  int children = 0;
  DIR* proc = ::opendir("/proc");
  while (const dirent* entry = ::readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 2, "%c %d", &state, &parent) == 2 && parent == ::getpid()) ++children;
  }
  ::closedir(proc);
  return children;
}

// Stand-ins for the two programs on a search path of their own: each records its arguments,
// one per line, then behaves as the case asks.
class OpenInEmacs : public ::testing::Test {
 protected:
  TempFolder dir;
  fs::path bin() const { return dir / "bin"; }
  fs::path record(const char* program) const { return dir / (std::string(program) + ".args"); }

  void install(const char* program, const std::string& behaviour) {
    const fs::path script = bin() / program;
    put(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record(program).string() + ".part'\n/bin/mv '" +
                    record(program).string() + ".part' '" + record(program).string() + "'\n" + behaviour + "\n");
    ::chmod(script.c_str(), 0755);
  }
  std::string file() {
    put(dir / "book" / "livre.org", "* Livre\n");
    return (dir / "book" / "livre.org").string();
  }
};

TEST_F(OpenInEmacs, ClientFirstThenEmacsAsTheFallback) {
  struct Case {
    const char* description;
    std::optional<std::string> client;  // nothing: no emacsclient on the path
    std::optional<std::string> emacs;
    bool emacs_started;
    std::string error;
  } cases[] = {
      {"client opens it", "exit 0", "exit 0", false, ""},
      {"client fails", "exit 1", "exit 0", true, ""},
      {"client killed by a signal", "kill -9 $$", "exit 0", true, ""},
      {"no client", std::nullopt, "exit 0", true, ""},
      {"neither program", std::nullopt, std::nullopt, false,
       "Impossible de lancer Emacs (essayé emacsclient et emacs): No such file or directory (os error 2)"},
      // A terminal Emacs started without a terminal, as from the desktop.
      {"emacs ends at once with an error", "exit 1", "echo 'emacs: standard input is not a tty' >&2; exit 1", true,
       "Impossible de lancer Emacs (essayé emacsclient et emacs): emacs: standard input is not a tty"},
      {"emacs says why on its output", std::nullopt, "printf 'Display :9 unavailable\\n\\n'; exit 255", true,
       "Impossible de lancer Emacs (essayé emacsclient et emacs): Display :9 unavailable"},
      {"emacs ends at once saying nothing", std::nullopt, "exit 3", true,
       "Impossible de lancer Emacs (essayé emacsclient et emacs): code de sortie 3"},
      {"emacs killed at once", std::nullopt, "kill -9 $$", true,
       "Impossible de lancer Emacs (essayé emacsclient et emacs): arrêté par le signal 9"},
  };
  for (const auto& c : cases) {
    fs::remove_all(bin());
    fs::create_directories(bin());
    fs::remove(record("emacsclient"));
    fs::remove(record("emacs"));
    if (c.client) install("emacsclient", *c.client);
    if (c.emacs) install("emacs", *c.emacs);
    ScopedEnv path("PATH", bin().string());
    const std::string target = file();

    // A watch far longer than any of these stand-ins needs to end: none is mistaken for an
    // editor still running.
    auto opened = open_in_emacs(target, emacsclient_wait_limit, 20s);
    if (!c.error.empty()) {
      ASSERT_FALSE(opened.ok()) << c.description;
      EXPECT_EQ(opened.error(), c.error) << c.description;
    } else {
      ASSERT_TRUE(opened.ok()) << c.description << ": " << opened.error();
    }
    if (c.client) {
      EXPECT_EQ(slurp(record("emacsclient")), "-a\nemacs\n--no-wait\n" + target + "\n") << c.description;
    }
    if (c.emacs_started) {
      ASSERT_TRUE(eventually([&] { return fs::exists(record("emacs")); })) << c.description;
      EXPECT_EQ(slurp(record("emacs")), target + "\n") << c.description;
    } else {
      EXPECT_FALSE(fs::exists(record("emacs"))) << c.description;
    }
  }
  EXPECT_TRUE(eventually([] { return child_processes() == 0; })) << "every child is reaped";
}

TEST_F(OpenInEmacs, AClientThatKeepsRunningDoesNotHoldTheWindow) {
  fs::create_directories(bin());
  // The client stands in for an editor session: it keeps running past the wait and still
  // writes to its output afterwards, which must not kill it.
  const fs::path finished = dir / "session-ended";
  install("emacsclient", "/bin/sleep 0.5; echo still editing; echo warning >&2; : > '" + finished.string() + "'");
  install("emacs", "exit 0");
  ScopedEnv path("PATH", bin().string());
  const std::string target = file();

  auto opened = open_in_emacs(target, 100ms);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_TRUE(fs::exists(record("emacsclient")));
  EXPECT_FALSE(fs::exists(finished)) << "the call returned while the client still ran";
  EXPECT_TRUE(eventually([&] { return fs::exists(finished); })) << "the client wrote and ended normally";
  EXPECT_TRUE(eventually([] { return child_processes() == 0; })) << "the client is reaped once it ends";
  EXPECT_FALSE(fs::exists(record("emacs"))) << "a client still running counts as opened";
}

TEST_F(OpenInEmacs, AnEmacsStillRunningAfterItsFirstMomentHasOpenedAndMayGoOnWriting) {
  fs::create_directories(bin());
  const fs::path finished = dir / "session-ended";
  install("emacsclient", "exit 1");
  install("emacs", "/bin/sleep 0.5; echo still editing; echo warning >&2; : > '" + finished.string() + "'; exit 1");
  ScopedEnv path("PATH", bin().string());
  const std::string target = file();

  auto opened = open_in_emacs(target, emacsclient_wait_limit, 100ms);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_TRUE(fs::exists(record("emacs")));
  EXPECT_FALSE(fs::exists(finished)) << "the call returned while Emacs still ran";
  EXPECT_TRUE(eventually([&] { return fs::exists(finished); })) << "Emacs wrote and ended normally";
  EXPECT_TRUE(eventually([] { return child_processes() == 0; })) << "Emacs is reaped once it ends";
}

TEST_F(OpenInEmacs, PathsAreCheckedAndNeverReadAsOptions) {
  fs::create_directories(bin());
  install("emacsclient", "exit 0");
  ScopedEnv path("PATH", bin().string());
  testing::CommandHarness harness;

  put(dir / "-nw.org", "");
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  const Reply reply = harness.call("open_in_emacs", Json{{"filePath", "-nw.org"}});
  fs::current_path(previous);
  ASSERT_FALSE(reply.is_error()) << reply.error;
  EXPECT_EQ(slurp(record("emacsclient")), "-a\nemacs\n--no-wait\n" + (dir / "-nw.org").string() + "\n");

  fs::create_directory(dir / "folder");
  for (const std::string& bad : {(dir / "folder").string(), (dir / "missing.org").string()}) {
    EXPECT_EQ(harness.call("open_in_emacs", Json{{"filePath", bad}}).error, "Fichier introuvable: " + bad);
  }
}

// The real Debian Emacs: a daemon on a socket of this test's own, reached by the client.
TEST_F(OpenInEmacs, OpensTheFileInARunningEmacsServer) {
  if (!fs::exists("/usr/bin/emacs") || !fs::exists("/usr/bin/emacsclient")) GTEST_SKIP() << "Emacs is not installed";
  const std::string socket = (dir / "server").string();
  ProcessRequest start;
  start.argv = {"emacs", "-Q", "--daemon=" + socket};
  start.extra_env = {{"HOME", dir.path().string()}};
  start.wait_limit = 30s;
  auto started = run_process(start);
  if (!started || !started->success()) GTEST_SKIP() << "the Emacs daemon did not start";
  const auto ask = [&](const std::string& expression) {
    ProcessRequest request;
    request.argv = {"emacsclient", "-s", socket, "--eval", expression};
    request.wait_limit = 20s;
    auto answer = run_process(request);
    return answer ? answer->stdout_text : answer.error();
  };

  const std::string target = file();
  ScopedEnv socket_name("EMACS_SOCKET_NAME", socket);
  auto opened = open_in_emacs(target);
  const std::string visiting = ask("(if (get-file-buffer \"" + target + "\") \"visiting\" \"not visiting\")");
  ask("(kill-emacs)");
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(visiting, "\"visiting\"\n");
}

}  // namespace
}  // namespace velmora
