#pragma once
// The one way the back end starts programs: an argument vector, never a shell.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace velmora {

struct ProcessRequest {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH when it has no slash
  std::filesystem::path working_dir;  // empty: the current folder
  std::optional<std::string> stdin_data;  // nothing: the child reads /dev/null
  std::vector<std::pair<std::string, std::string>> extra_env;
  // Without a limit the call waits for the child however long it runs. With one, a child
  // still running at the limit is left to run, reaped in the background, and reported as
  // `timed_out` with what it wrote so far; what it writes afterwards is read and dropped in
  // the background, so it can go on writing (an editor the user keeps open).
  std::optional<std::chrono::milliseconds> wait_limit;
  // The child's output goes to /dev/null instead of being collected.
  bool discard_output = false;
  // The output is collected in two unnamed temporary files instead of pipes: a child left
  // running past `wait_limit` can go on writing even once this process has ended (an editor
  // that outlives the application). It is read when the child ends.
  bool collect_output_in_files = false;
};

struct ProcessOutput {
  int exit_code = -1;     // -1 when the child ended on a signal or is still running
  int term_signal = 0;    // the signal that ended it, or 0
  bool timed_out = false;
  std::string stdout_text;
  std::string stderr_text;
  bool success() const { return exit_code == 0; }
};

// Runs the program and collects its output. The error is the system error text of a failed
// start ("No such file or directory (os error 2)" for a missing program).
Result<ProcessOutput> run_process(const ProcessRequest& request);

// Starts the program without waiting for it; a background thread reaps it so no zombie stays.
Result<void> spawn_detached(const std::vector<std::string>& argv,
                            const std::filesystem::path& working_dir = {});

}  // namespace velmora
