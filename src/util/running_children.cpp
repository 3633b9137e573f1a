#include "util/running_children.hpp"

#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <set>

namespace velmora {
namespace {

struct Registry {
  std::mutex mutex;
  std::condition_variable emptied;
  std::set<pid_t> groups;
  bool closing = false;
};

Registry& registry() {
  // Never destroyed: threads still waiting on children may reach it while the process exits.
  static Registry* const instance = new Registry();
  return *instance;
}

}  // namespace

bool enlist_running_child(pid_t group) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.closing) return false;
  r.groups.insert(group);
  return true;
}

void discharge_running_child(pid_t group) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.groups.erase(group);
  if (r.groups.empty()) r.emptied.notify_all();
}

bool running_children_must_end() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.closing;
}

void end_running_children(std::chrono::milliseconds grace) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  r.closing = true;
  // Signalled under the lock: a listed group's leader is not reaped yet, so its number is
  // still its own.
  for (pid_t group : r.groups) ::kill(-group, SIGTERM);
  r.emptied.wait_for(lock, grace, [&] { return r.groups.empty(); });
  for (pid_t group : r.groups) ::kill(-group, SIGKILL);
}

}  // namespace velmora
