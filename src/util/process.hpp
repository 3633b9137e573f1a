#pragma once
// The one way the back end starts programs: an argument vector, never a shell.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace velmora {

// Lets another thread stop a child that a run waits for (the author cancelling a compilation).
// Shared between the run and whoever may cancel it; cancelling before the run starts the child
// means it never starts.
class ChildCancel {
 public:
  ChildCancel();
  ~ChildCancel();
  ChildCancel(const ChildCancel&) = delete;
  ChildCancel& operator=(const ChildCancel&) = delete;

  void cancel();
  bool cancelled() const { return cancelled_.load(); }
  // Readable once cancelled: the run waits on it beside the child's output.
  int wake_fd() const { return wake_fd_; }

 private:
  std::atomic<bool> cancelled_{false};
  int wake_fd_ = -1;
};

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
  // The longest the child may run: at the limit its process group is asked to stop, then
  // killed, and the run answers `stopped_at_limit`. Without one, a child runs as long as it
  // takes, unless cancelled or the application closes.
  std::optional<std::chrono::milliseconds> time_limit;
  std::shared_ptr<ChildCancel> cancel;
};

struct ProcessOutput {
  int exit_code = -1;             // -1 when the child ended on a signal or is still running
  int term_signal = 0;            // the signal that ended it, or 0
  bool timed_out = false;         // still running at `wait_limit`, and left to run
  bool stopped_at_limit = false;  // ended because it ran past `time_limit`
  bool cancelled = false;         // ended (or never started) by its cancel, or as the application closed
  std::string stdout_text;
  std::string stderr_text;
  bool success() const { return exit_code == 0; }
};

// Runs the program and collects its output. The child leads a process group of its own, and
// what it starts stays in it: stopping it stops them too. A child waited for to its end (no
// `wait_limit`) is ended when the application closes (`end_running_children`), and dies with
// the thread that started it should the application crash; a child that may be left running
// (`wait_limit`) outlives the application. The error is the system error text of a failed
// start ("No such file or directory (os error 2)" for a missing program).
Result<ProcessOutput> run_process(const ProcessRequest& request);

// Starts the program without waiting for it; a background thread reaps it so no zombie stays.
Result<void> spawn_detached(const std::vector<std::string>& argv,
                            const std::filesystem::path& working_dir = {});

}  // namespace velmora
