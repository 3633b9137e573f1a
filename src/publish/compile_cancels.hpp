#pragma once
// The compilations under way, by book folder as the page names it, so that the page can stop
// the one of a book: the author's "Annuler", or the book closing.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "util/process.hpp"

namespace velmora {

class CompileCancels {
 public:
  // The cancel of a compilation of `book` that starts now; it stays listed until `finished`.
  std::shared_ptr<ChildCancel> started(const std::string& book);
  void finished(const std::string& book, const std::shared_ptr<ChildCancel>& cancel);
  // Cancels the compilation of `book`; false when none runs.
  bool cancel(const std::string& book);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<ChildCancel>> running_;
};

// The one list the commands share.
CompileCancels& compile_cancels();

}  // namespace velmora
