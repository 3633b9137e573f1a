/*
 * Tests starting, stopping and reading the state of the LibreTranslate docker container.
 * FakeDocker copies a scripted docker program into a temporary folder; files placed beside it
 * (state, mapping, port-listing, fail-*, vanish) script its outcome, and calls.log records the
 * arguments of every call. Each test therefore checks both the answer and the exact sequence of
 * docker steps. The command tests use SearchPath to put the fake program first on PATH, or leave
 * docker out entirely.
 */
#include "lang/translation_container.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "support/command_harness.hpp"
#include "support/temp_folder.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The docker stand-in copied into a folder of its own, with the files that script its outcome.
class FakeDocker {
 public:
  explicit FakeDocker(const std::map<std::string, std::string>& files = {}) {
    // The program's source comes from the test directory named at build time; every FakeDocker has
    // its own copy and its own log.
    fs::copy_file(fs::path(VELMORA_TEST_DIR) / "lang/fake_docker/docker", program());
    for (const auto& [name, content] : files) testing::put(folder_ / name, content);
  }
  fs::path program() const { return folder_ / "docker"; }
  const fs::path& folder() const { return folder_.path(); }
  DockerSettings settings() const { return {program().string()}; }
  std::string file(const std::string& name) const { return testing::slurp(folder_ / name); }

  // Every call's arguments, in order.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> calls;
    std::istringstream log(file("calls.log"));
    for (std::string line; std::getline(log, line);) {
      std::vector<std::string> args;
      std::istringstream fields(line);
      for (std::string arg; std::getline(fields, arg, '\t');) args.push_back(arg);
      calls.push_back(args);
    }
    return calls;
  }
  // The first argument of each call: which steps ran.
  std::vector<std::string> steps() const {
    std::vector<std::string> steps;
    // A call with no arguments counts as an empty step.
    for (const auto& call : calls()) steps.push_back(call.empty() ? "" : call.front());
    return steps;
  }

 private:
  testing::TempFolder folder_;
};

// A docker path that does not exist, for the cases where docker is missing.
const DockerSettings kNoDocker{"/nonexistent/velmora/docker"};

std::string answer_of(const Result<ContainerState>& result) {
  return result ? container_state_text(*result) : "error: " + result.error();
}

TEST(TranslationContainer, StateIsReadFromInspect) {
  struct Case {
    std::string state;
    ContainerState expected;
  };
  const Case cases[] = {
      {"running", ContainerState::running},          // "true" and a line feed
      {"stopped", ContainerState::stopped},          // "false"
      {"paused", ContainerState::stopped},           // any other output
      {"absent", ContainerState::absent},            // "No such object", matched whatever its case
      {"down", ContainerState::unavailable},         // daemon unreachable
      {"killed", ContainerState::unavailable},       // inspect ended by a signal
  };
  for (const auto& c : cases) {
    FakeDocker docker({{"state", c.state}});
    EXPECT_EQ(container_state(docker.settings()), c.expected) << c.state;
    // Each reading is a single inspect of the container's running flag.
    EXPECT_THAT(docker.calls(), ElementsAre(ElementsAre("inspect", "-f", "{{.State.Running}}", "velmora-libretranslate")));
  }
  EXPECT_EQ(container_state(kNoDocker), ContainerState::unavailable);
}

TEST(TranslationContainer, CreatingRunsTheServerOnTheLoopbackPort) {
  FakeDocker docker;
  EXPECT_EQ(answer_of(start_container(5123, docker.settings())), "running");
  const auto calls = docker.calls();
  // inspect finds no container, run creates it, and a second inspect confirms it is running.
  ASSERT_EQ(calls.size(), 3u);
  // The server is published on loopback only, from the requested port to port 5000 in the
  // container, and its models are kept in a named volume.
  EXPECT_THAT(calls[1], ElementsAreArray<std::string>(
                            {"run", "-d", "--name", "velmora-libretranslate", "-p", "127.0.0.1:5123:5000", "-e",
                             "LT_LOAD_ONLY=fr,en,es,it,de,ja,zh-Hans", "-e", "LT_UPDATE_MODELS=true", "-v",
                             "velmora-libretranslate-models:/home/libretranslate/.local",
                             "libretranslate/libretranslate:latest"}));
  EXPECT_EQ(docker.steps(), (std::vector<std::string>{"inspect", "run", "inspect"}));
}

TEST(TranslationContainer, StartAnswersEachOutcome) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;
    std::uint16_t port;
    std::string answer;
    std::vector<std::string> steps;
  };
  const std::string unavailable = "error: Docker est indisponible (non installé, démon arrêté ou droits insuffisants).";
  const std::string cannot_run = "error: Impossible d'exécuter docker : No such file or directory (os error 2)";
  // After start, the published port is read with port and compared with the one asked for. A
  // loopback or any-address listing of that port passes; another port, or none, is an error. The
  // final inspect follows only a match. run's stderr is trimmed of surrounding blank lines, and
  // inner line feeds are kept.
  const Case cases[] = {
      {"already running: one reading, nothing started", {{"state", "running"}}, 5000, "running", {"inspect"}},
      {"stopped, created for the same port",
       {{"state", "stopped"}, {"mapping", "127.0.0.1:5000:5000\n"}},
       5000,
       "running",
       {"inspect", "start", "port", "inspect"}},
      {"stopped, published on every address too",
       {{"state", "stopped"}, {"port-listing", "0.0.0.0:5001\n[::]:5001\n"}},
       5001,
       "running",
       {"inspect", "start", "port", "inspect"}},
      {"stopped, created for another port: started with it, and the real port is named",
       {{"state", "stopped"}, {"mapping", "127.0.0.1:5001:5000\n"}},
       5000,
       "error: Le conteneur velmora-libretranslate est démarré, mais il répond sur le port 5001 et non sur le port "
       "5000 demandé.",
       {"inspect", "start", "port"}},
      {"stopped, created without publishing the server",
       {{"state", "stopped"}},
       5000,
       "error: Le conteneur velmora-libretranslate est démarré, mais il ne publie pas le port du serveur sur cette "
       "machine.",
       {"inspect", "start", "port"}},
      {"daemon down", {{"state", "down"}}, 5000, unavailable, {"inspect"}},
      {"start fails",
       {{"state", "stopped"}, {"fail-start", "Error response from daemon: driver failed programming\n"}},
       5000,
       "error: Échec du démarrage : Error response from daemon: driver failed programming",
       {"inspect", "start"}},
      {"run fails",
       {{"fail-run", "  Unable to find image\ndocker: pull access denied.\n\n"}},
       5000,
       "error: Échec du démarrage : Unable to find image\ndocker: pull access denied.",
       {"inspect", "run"}},
      {"docker gone after the reading", {{"state", "stopped"}, {"vanish", ""}}, 5000, cannot_run, {"inspect"}},
  };
  for (const auto& c : cases) {
    FakeDocker docker(c.files);
    EXPECT_EQ(answer_of(start_container(c.port, docker.settings())), c.answer) << c.name;
    EXPECT_EQ(docker.steps(), c.steps) << c.name;
  }
  // Without docker at all, start is an error, not a state.
  EXPECT_EQ(answer_of(start_container(5000, kNoDocker)), unavailable);
}

TEST(TranslationContainer, AContainerOnAnotherPortIsLeftAsTheAuthorMadeIt) {
  FakeDocker docker({{"state", "stopped"}, {"mapping", "127.0.0.1:5001:5000\n"}});
  EXPECT_FALSE(start_container(5000, docker.settings()));
  // The container's port mapping is unchanged, and no step removes, recreates or stops it.
  EXPECT_EQ(docker.file("mapping"), "127.0.0.1:5001:5000\n");
  for (const auto& step : docker.steps()) EXPECT_THAT(step, ::testing::Not(::testing::AnyOf("rm", "run", "stop")));
  // Asked again, it now runs and is left running.
  EXPECT_EQ(answer_of(start_container(5000, docker.settings())), "running");
}

TEST(TranslationContainer, StopAnswersEachOutcome) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;
    std::string answer;
    std::vector<std::string> steps;
  };
  // Stop reads the state, stops only a running container, and reads again to report. Stopped,
  // absent and unavailable are answers, not errors; only a failed or impossible docker call is an
  // error.
  const Case cases[] = {
      {"running", {{"state", "running"}}, "stopped", {"inspect", "stop", "inspect"}},
      {"absent: read twice", {}, "absent", {"inspect", "inspect"}},
      {"stopped: read twice", {{"state", "stopped"}}, "stopped", {"inspect", "inspect"}},
      {"daemon down", {{"state", "down"}}, "unavailable", {"inspect", "inspect"}},
      {"stop fails",
       {{"state", "running"}, {"fail-stop", "Error response from daemon: cannot stop container\n"}},
       "error: Échec de l'arrêt : Error response from daemon: cannot stop container",
       {"inspect", "stop"}},
      {"docker gone after the reading",
       {{"state", "running"}, {"vanish", ""}},
       "error: Impossible d'exécuter docker : No such file or directory (os error 2)",
       {"inspect"}},
  };
  for (const auto& c : cases) {
    FakeDocker docker(c.files);
    EXPECT_EQ(answer_of(stop_container(docker.settings())), c.answer) << c.name;
    EXPECT_EQ(docker.steps(), c.steps) << c.name;
  }
  EXPECT_EQ(answer_of(stop_container(kNoDocker)), "unavailable");
}

TEST(TranslationContainer, StderrIsDecodedAndTrimmed) {
  ProcessOutput output;
  output.stderr_text = " \n\tdaemon \xff refused\n ";
  // Invalid UTF-8 becomes U+FFFD, and surrounding whitespace is trimmed.
  EXPECT_EQ(stderr_of(output), "daemon \xEF\xBF\xBD refused");
}

// The commands find docker on the search path; the test puts its own first, or none at all.
class SearchPath {
 public:
  // An unset PATH is saved as empty, so after restore it is set to empty rather than unset.
  explicit SearchPath(const std::string& value) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", value.c_str(), 1);
  }
  ~SearchPath() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

TEST(TranslationContainerCommands, DriveDockerFromTheSearchPath) {
  FakeDocker docker;
  testing::CommandHarness h;
  {
    // PATH is restored at the end of this block, before the port test below.
    SearchPath path(docker.folder().string() + ":/usr/bin:/bin");
    EXPECT_EQ(h.call("libretranslate_container_status").value, "absent");
    EXPECT_EQ(h.call("libretranslate_container_start", Json{{"port", 5123}}).value, "running");
    EXPECT_EQ(h.call("libretranslate_container_status").value, "running");
    EXPECT_EQ(h.call("libretranslate_container_stop").value, "stopped");
  }
  // The mapping file shows the container was created for the requested port 5123.
  EXPECT_EQ(docker.file("mapping"), "127.0.0.1:5123:5000\n");

  // 70000 does not fit in 16 bits, so argument parsing refuses it.
  const Reply refused = h.call("libretranslate_container_start", Json{{"port", 70000}});
  ASSERT_TRUE(refused.is_error());
  EXPECT_EQ(refused.error,
            "invalid args `port` for command `libretranslate_container_start`: invalid value: integer `70000`, "
            "expected u16");
}

TEST(TranslationContainerCommands, WithoutDockerStatusAndStopReadUnavailable) {
  testing::TempFolder empty;
  testing::CommandHarness h;
  // The folder is empty, so no docker can be found on the path.
  SearchPath path(empty.path().string());
  EXPECT_EQ(h.call("libretranslate_container_status").value, "unavailable");
  EXPECT_EQ(h.call("libretranslate_container_stop").value, "unavailable");
  const Reply start = h.call("libretranslate_container_start", Json{{"port", 5000}});
  ASSERT_TRUE(start.is_error());
  EXPECT_EQ(start.error, "Docker est indisponible (non installé, démon arrêté ou droits insuffisants).");
}

}  // namespace
}  // namespace velmora
