#pragma once
// Calls commands the way the page does, with a main-thread queue of our own standing in for
// the shell's loop: `call` waits for the answer, running posted work as the loop would.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "shell/core/command_handler.hpp"
#include "shell/startup/command_assembly.hpp"

namespace velmora::testing {

class MainLoop {
 public:
  MainThreadPost poster() {
    return [this](std::function<void()> work) {
      {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
      }
      ready_.notify_one();
    };
  }
  // Runs posted work until `done` holds or the time is up.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (!ready_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return false;
      auto work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      work();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

class CommandHarness {
 public:
  explicit CommandHarness(AppEnvironment environment = {})
      : handler_(build_command_table(environment), loop_.poster()) {}

  // The command's reply; a name no command has gives the shell's not-found error.
  Reply call(const std::string& name, const Json& args = Json::object()) {
    std::optional<Reply> reply;
    if (!handler_.handle(name, args, [&](Reply r) { reply = std::move(r); })) {
      return Reply::of_error(command_not_found_text(name));
    }
    if (!loop_.run_until([&] { return reply.has_value(); })) throw std::runtime_error("no answer from " + name);
    return std::move(*reply);
  }

  CommandHandler& handler() { return handler_; }
  MainLoop& loop() { return loop_; }

 private:
  MainLoop loop_;
  CommandHandler handler_;
};

}  // namespace velmora::testing
