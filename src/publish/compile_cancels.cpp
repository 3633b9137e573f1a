/*
 * Keeps, under one mutex, each book's running compilation cancel: started replaces any earlier
 * entry, finished removes only its own, and cancel signals the current one.
 */
#include "publish/compile_cancels.hpp"

namespace velmora {

std::shared_ptr<ChildCancel> CompileCancels::started(const std::string& book) {
  auto cancel = std::make_shared<ChildCancel>();
  std::lock_guard lock(mutex_);
  running_[book] = cancel;
  return cancel;
}

void CompileCancels::finished(const std::string& book, const std::shared_ptr<ChildCancel>& cancel) {
  std::lock_guard lock(mutex_);
  // A later compilation of the same book keeps its own entry.
  if (auto found = running_.find(book); found != running_.end() && found->second == cancel) running_.erase(found);
}

bool CompileCancels::cancel(const std::string& book) {
  std::lock_guard lock(mutex_);
  auto found = running_.find(book);
  if (found == running_.end()) return false;
  found->second->cancel();
  return true;
}

CompileCancels& compile_cancels() {
  // A function-local static, built on first call and shared by every caller.
  static CompileCancels instance;
  return instance;
}

}  // namespace velmora
