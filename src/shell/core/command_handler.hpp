#pragma once
// The one handler of the page's calls: it matches the name against the command table, runs
// a main-thread command at once and hands an asynchronous one to its lane of worker threads.
// Every call it accepts is answered exactly once, always on the main thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/core/command_table.hpp"
#include "shell/core/worker_pool.hpp"

namespace velmora {

using Responder = std::function<void(Reply)>;
// Runs a function on the main thread (the shell's loop; tests bring their own).
using MainThreadPost = std::function<void(std::function<void()>)>;

// "Command {} not found", the shell's answer for a name no command has.
std::string command_not_found_text(std::string_view name);

class CommandHandler {
 public:
  CommandHandler(CommandTable table, MainThreadPost post_to_main);
  ~CommandHandler();

  // True when the name is a command: `respond` is then called exactly once, now or later.
  // False otherwise, and `respond` is not called: the call is left to the shell.
  // The arguments are the command's to take apart: a caller that sends a whole book moves them in.
  bool handle(std::string_view name, Json args, Responder respond);

  const CommandTable& table() const { return table_; }

 private:
  CommandTable table_;
  MainThreadPost post_to_main_;
  std::unique_ptr<WorkerPool> compute_pool_;
  std::unique_ptr<WorkerPool> waiting_pool_;
};

}  // namespace velmora
