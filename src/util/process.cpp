#include "util/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

#include "util/running_children.hpp"
#include "util/system_error.hpp"

extern char** environ;

namespace velmora {
namespace {

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end = fds[0];
    write_end = fds[1];
    return true;
  }
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  void close_both() {
    close_fd(read_end);
    close_fd(write_end);
  }
};

std::vector<std::string> build_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    bool overridden = false;
    for (const auto& [key, value] : extra) {
      if (entry.rfind(key + "=", 0) == 0) overridden = true;
    }
    if (!overridden) env.push_back(std::move(entry));
  }
  for (const auto& [key, value] : extra) env.push_back(key + "=" + value);
  return env;
}

std::vector<char*> as_c_strings(std::vector<std::string>& items) {
  std::vector<char*> pointers;
  pointers.reserve(items.size() + 1);
  for (auto& item : items) pointers.push_back(item.data());
  pointers.push_back(nullptr);
  return pointers;
}

void reap_in_background(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Reads what a child left running still writes, and drops it, until it closes its ends: it
// then never blocks on a full pipe nor dies of a closed one. Takes the two descriptors.
void drain_in_background(int out_fd, int err_fd) {
  if (out_fd < 0 && err_fd < 0) return;
  std::thread([out_fd, err_fd] {
    int fds[2] = {out_fd, err_fd};
    char buffer[1 << 14];
    while (fds[0] >= 0 || fds[1] >= 0) {
      pollfd polled[2];
      int count = 0;
      for (int fd : fds) {
        if (fd >= 0) polled[count++] = {fd, POLLIN, 0};
      }
      if (::poll(polled, static_cast<nfds_t>(count), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int k = 0; k < count; ++k) {
        if (!(polled[k].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
        const ssize_t n = ::read(polled[k].fd, buffer, sizeof buffer);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        for (int& fd : fds) {
          if (fd == polled[k].fd) {
            ::close(fd);
            fd = -1;
          }
        }
      }
    }
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }).detach();
}

// A file of the temporary folder that has no name: it goes away with its last descriptor.
int open_unlinked_temp_file() {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) folder = "/tmp";
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system without O_TMPFILE: a named file, unlinked at once.
  std::string name = (folder / "velmora-output-XXXXXX").string();
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// All a file holds, read from its start whatever its offset (the child shares it).
std::string read_from_start(int fd) {
  std::string text;
  char buffer[1 << 16];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  return text;
}

// What the child does between fork and exec: only calls that are safe there (no allocation,
// no lock), on what the parent prepared.
struct ChildSetup {
  char* const* argv;
  char* const* envp;
  const char* working_dir;  // null: the parent's folder
  int streams[3];
  bool dies_with_parent;
  pid_t parent;
  int report_fd;  // the exec failure's errno is written here
};

[[noreturn]] void fail_in_child(const ChildSetup& setup) {
  const int error_number = errno;
  (void)!::write(setup.report_fd, &error_number, sizeof error_number);
  ::_exit(127);
}

[[noreturn]] void become_child(const ChildSetup& setup) {
  // Its own process group: stopping the child stops whatever it started in turn.
  ::setpgid(0, 0);
  if (setup.dies_with_parent) {
    // Should the application crash, the child goes with it (with the thread that started it,
    // which waits for it to the end). A parent gone before this line is caught just after.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != setup.parent) ::_exit(127);
  }
  // The child starts with default signal handling whatever the application changed.
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Moved out of the way first, so that a stream already standing at 0, 1 or 2 is not
  // overwritten before it is placed.
  int moved[3];
  for (int k = 0; k < 3; ++k) {
    moved[k] = ::fcntl(setup.streams[k], F_DUPFD_CLOEXEC, 3);
    if (moved[k] < 0) fail_in_child(setup);
  }
  for (int k = 0; k < 3; ++k) {
    if (::dup2(moved[k], k) < 0) fail_in_child(setup);
  }
  if (setup.working_dir && ::chdir(setup.working_dir) != 0) fail_in_child(setup);
  ::execvpe(setup.argv[0], setup.argv, setup.envp);
  fail_in_child(setup);
}

// Starts the child with the given descriptors as its standard streams. Forked by hand rather
// than spawned, for the few steps the child takes before it runs the program.
Result<pid_t> start_child(std::vector<std::string> argv, const std::filesystem::path& working_dir,
                          const std::vector<std::pair<std::string, std::string>>& extra_env, int in_fd,
                          int out_fd, int err_fd, bool dies_with_parent) {
  if (argv.empty()) return make_error(system_error_text(EINVAL));
  auto env = build_environment(extra_env);
  auto c_argv = as_c_strings(argv);
  auto c_env = as_c_strings(env);
  Pipe report;
  if (!report.open()) return make_error(last_system_error_text());
  const std::string folder = working_dir.string();
  const ChildSetup setup{c_argv.data(), c_env.data(), folder.empty() ? nullptr : folder.c_str(),
                         {in_fd, out_fd, err_fd}, dies_with_parent, ::getpid(), report.write_end};

  const pid_t pid = ::fork();
  if (pid == 0) become_child(setup);
  const int fork_error = errno;
  Pipe::close_fd(report.write_end);
  if (pid < 0) {
    report.close_both();
    return make_error(system_error_text(fork_error));
  }
  // The report pipe closes on exec; an errno read from it is why the program did not start.
  int error_number = 0;
  ssize_t n;
  while ((n = ::read(report.read_end, &error_number, sizeof error_number)) < 0 && errno == EINTR) {
  }
  report.close_both();
  if (n == sizeof error_number) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return make_error(system_error_text(error_number));
  }
  return pid;
}

// The leader's end, seen without reaping it: until it is reaped, its number (the group's)
// cannot be given to another process, so the group may still be signalled.
bool leader_has_ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// A descriptor that becomes readable when the child ends; -1 where the system has none (the
// wait then looks again every few milliseconds).
int open_pid_fd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

ChildCancel::ChildCancel() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ChildCancel::~ChildCancel() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void ChildCancel::cancel() {
  cancelled_.store(true);
  const std::uint64_t one = 1;
  if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
}

Result<ProcessOutput> run_process(const ProcessRequest& request) {
  Pipe in, out, err;
  if (!out.open() || !err.open()) {
    Error e = make_error(last_system_error_text());
    out.close_both();
    err.close_both();
    return e;
  }
  if (request.discard_output) {
    out.close_both();
    err.close_both();
    out.write_end = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    err.write_end = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  }
  // With files, the descriptors the child writes to stay open here, to be read once it ends.
  int out_file = -1, err_file = -1;
  if (request.collect_output_in_files && !request.discard_output) {
    out.close_both();
    err.close_both();
    out_file = open_unlinked_temp_file();
    err_file = open_unlinked_temp_file();
    if (out_file < 0 || err_file < 0) {
      Error e = make_error(last_system_error_text());
      Pipe::close_fd(out_file);
      Pipe::close_fd(err_file);
      return e;
    }
    out.write_end = ::dup(out_file);
    err.write_end = ::dup(err_file);
  }
  int child_stdin = -1;
  if (request.stdin_data) {
    if (!in.open()) {
      Error e = make_error(last_system_error_text());
      out.close_both();
      err.close_both();
      return e;
    }
    child_stdin = in.read_end;
  } else {
    child_stdin = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    in.read_end = child_stdin;
  }

  // A child that may be left running is neither tied to this thread nor ended at closing.
  const bool waited_to_end = !request.wait_limit;
  if ((request.cancel && request.cancel->cancelled()) || (waited_to_end && running_children_must_end())) {
    in.close_both();
    out.close_both();
    err.close_both();
    Pipe::close_fd(out_file);
    Pipe::close_fd(err_file);
    ProcessOutput never_started;
    never_started.cancelled = true;
    return never_started;
  }
  auto started = start_child(request.argv, request.working_dir, request.extra_env, child_stdin, out.write_end,
                             err.write_end, waited_to_end);
  Pipe::close_fd(in.read_end);
  Pipe::close_fd(out.write_end);
  Pipe::close_fd(err.write_end);
  if (!started) {
    in.close_both();
    out.close_both();
    err.close_both();
    Pipe::close_fd(out_file);
    Pipe::close_fd(err_file);
    return std::move(started).take_error();
  }
  const pid_t pid = *started;
  const bool enlisted = waited_to_end && enlist_running_child(pid);
  int pid_fd = open_pid_fd(pid);

  ProcessOutput output;
  std::string_view pending_input = request.stdin_data ? std::string_view(*request.stdin_data) : std::string_view();
  if (in.write_end >= 0) {
    ::fcntl(in.write_end, F_SETFL, ::fcntl(in.write_end, F_GETFL) | O_NONBLOCK);
    if (pending_input.empty()) Pipe::close_fd(in.write_end);
  }

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto wait_deadline = request.wait_limit ? start + *request.wait_limit : Clock::time_point::max();
  const auto limit_deadline = request.time_limit ? start + *request.time_limit : Clock::time_point::max();
  // Once the child is asked to stop: when it is killed if it has not gone by then.
  std::optional<Clock::time_point> kill_deadline;
  bool killed = false;
  const auto stop_child = [&] {
    if (kill_deadline) return;
    ::kill(-pid, SIGTERM);
    kill_deadline = Clock::now() + child_end_grace;
  };
  if (waited_to_end && !enlisted) {
    // The application closed while the child was starting.
    output.cancelled = true;
    ::kill(-pid, SIGKILL);
    killed = true;
    kill_deadline = Clock::now();
  }

  char buffer[1 << 16];
  for (;;) {
    const bool ended = leader_has_ended(pid);
    const bool pipes_open = out.read_end >= 0 || err.read_end >= 0;
    const auto now = Clock::now();
    // The child's output is read to its end, unless the child was killed or its watch is over:
    // what it started and let out of its group may hold the pipes, and is not waited for.
    if (ended && (!pipes_open || killed || now >= wait_deadline)) break;
    if (!ended && now >= wait_deadline) {
      output.timed_out = true;
      Pipe::close_fd(pid_fd);
      in.close_both();
      drain_in_background(std::exchange(out.read_end, -1), std::exchange(err.read_end, -1));
      Pipe::close_fd(out_file);
      Pipe::close_fd(err_file);
      reap_in_background(pid);
      return output;
    }

    pollfd fds[5];
    int count = 0;
    int out_index = -1, err_index = -1, in_index = -1;
    if (out.read_end >= 0) out_index = count, fds[count++] = {out.read_end, POLLIN, 0};
    if (err.read_end >= 0) err_index = count, fds[count++] = {err.read_end, POLLIN, 0};
    if (in.write_end >= 0) in_index = count, fds[count++] = {in.write_end, POLLOUT, 0};
    if (request.cancel && !kill_deadline) fds[count++] = {request.cancel->wake_fd(), POLLIN, 0};
    if (pid_fd >= 0 && !ended) fds[count++] = {pid_fd, POLLIN, 0};

    auto next = std::min(wait_deadline, kill_deadline ? (killed ? Clock::time_point::max() : *kill_deadline) : limit_deadline);
    // Without a descriptor for its end, the child is looked at again every few milliseconds.
    if ((pid_fd < 0 || ended) && !pipes_open) next = std::min(next, Clock::now() + std::chrono::milliseconds(5));
    int timeout_ms = -1;
    if (next != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
      timeout_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
    }
    const int ready = ::poll(fds, static_cast<nfds_t>(count), timeout_ms);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      const auto drain = [&](int index, int& fd, std::string& sink) {
        if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
          sink.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          Pipe::close_fd(fd);
        }
      };
      drain(out_index, out.read_end, output.stdout_text);
      drain(err_index, err.read_end, output.stderr_text);
      if (in_index >= 0 && (fds[in_index].revents & (POLLOUT | POLLERR | POLLHUP))) {
        const ssize_t n = ::write(in.write_end, pending_input.data(), pending_input.size());
        if (n > 0) pending_input.remove_prefix(static_cast<size_t>(n));
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || pending_input.empty()) Pipe::close_fd(in.write_end);
      }
    }

    // The application closing signals the child itself, which wakes the wait.
    const auto after = Clock::now();
    if (!kill_deadline) {
      if ((request.cancel && request.cancel->cancelled()) || (enlisted && running_children_must_end())) {
        output.cancelled = true;
        stop_child();
      } else if (after >= limit_deadline) {
        output.stopped_at_limit = !leader_has_ended(pid);
        stop_child();
      }
    } else if (!killed && after >= *kill_deadline) {
      ::kill(-pid, SIGKILL);
      killed = true;
    }
    if (kill_deadline && !killed && leader_has_ended(pid)) {
      // The leader went; whatever it left in its group goes with it.
      ::kill(-pid, SIGKILL);
      killed = true;
    }
  }
  in.close_both();
  Pipe::close_fd(pid_fd);

  int status = 0;
  // Discharged before it is reaped: the group's number is never signalled once free.
  if (enlisted) discharge_running_child(pid);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Anything still holding the child's pipes (a program it left running) is not waited for.
  drain_in_background(std::exchange(out.read_end, -1), std::exchange(err.read_end, -1));
  if (out_file >= 0) output.stdout_text = read_from_start(out_file);
  if (err_file >= 0) output.stderr_text = read_from_start(err_file);
  Pipe::close_fd(out_file);
  Pipe::close_fd(err_file);
  if (WIFEXITED(status)) output.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) output.term_signal = WTERMSIG(status);
  return output;
}

Result<void> spawn_detached(const std::vector<std::string>& argv, const std::filesystem::path& working_dir) {
  const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto started = start_child(argv, working_dir, {}, null_in, null_out, null_out, false);
  ::close(null_in);
  ::close(null_out);
  if (!started) return std::move(started).take_error();
  reap_in_background(*started);
  return {};
}

}  // namespace velmora
