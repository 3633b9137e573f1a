#include "util/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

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

// Starts the child with the given descriptors as its standard streams.
Result<pid_t> start_child(std::vector<std::string> argv, const std::filesystem::path& working_dir,
                          const std::vector<std::pair<std::string, std::string>>& extra_env, int in_fd,
                          int out_fd, int err_fd) {
  if (argv.empty()) return make_error(system_error_text(EINVAL));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with default signal handling whatever the application changed.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  auto env = build_environment(extra_env);
  auto c_argv = as_c_strings(argv);
  auto c_env = as_c_strings(env);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, c_argv[0], &actions, &attributes, c_argv.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return make_error(system_error_text(rc));
  return pid;
}

}  // namespace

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

  auto started = start_child(request.argv, request.working_dir, request.extra_env, child_stdin, out.write_end,
                             err.write_end);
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

  ProcessOutput output;
  std::string_view pending_input = request.stdin_data ? std::string_view(*request.stdin_data) : std::string_view();
  if (in.write_end >= 0) {
    ::fcntl(in.write_end, F_SETFL, ::fcntl(in.write_end, F_GETFL) | O_NONBLOCK);
    if (pending_input.empty()) Pipe::close_fd(in.write_end);
  }

  const auto deadline = request.wait_limit ? std::chrono::steady_clock::now() + *request.wait_limit
                                           : std::chrono::steady_clock::time_point::max();
  char buffer[1 << 16];
  const bool no_pipes = out.read_end < 0 && err.read_end < 0;
  while (out.read_end >= 0 || err.read_end >= 0 || (no_pipes && in.write_end >= 0)) {
    pollfd fds[3];
    int count = 0;
    int out_index = -1, err_index = -1, in_index = -1;
    if (out.read_end >= 0) out_index = count, fds[count++] = {out.read_end, POLLIN, 0};
    if (err.read_end >= 0) err_index = count, fds[count++] = {err.read_end, POLLIN, 0};
    if (in.write_end >= 0) in_index = count, fds[count++] = {in.write_end, POLLOUT, 0};
    int timeout_ms = -1;
    if (request.wait_limit) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      timeout_ms = static_cast<int>(left.count());
    }
    const int ready = ::poll(fds, static_cast<nfds_t>(count), timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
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
  in.close_both();

  int status = 0;
  for (;;) {
    pid_t done = 0;
    if (request.wait_limit) {
      done = ::waitpid(pid, &status, WNOHANG);
      if (done == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
          output.timed_out = true;
          drain_in_background(std::exchange(out.read_end, -1), std::exchange(err.read_end, -1));
          Pipe::close_fd(out_file);
          Pipe::close_fd(err_file);
          reap_in_background(pid);
          return output;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
    } else {
      done = ::waitpid(pid, &status, 0);
    }
    if (done < 0 && errno == EINTR) continue;
    break;
  }
  // The child has ended; anything still holding its pipes (a program it left running) is not
  // waited for.
  out.close_both();
  err.close_both();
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
  auto started = start_child(argv, working_dir, {}, null_in, null_out, null_out);
  ::close(null_in);
  ::close(null_out);
  if (!started) return std::move(started).take_error();
  reap_in_background(*started);
  return {};
}

}  // namespace velmora
