/*
 * Runs jobs on threads started on demand: submit queues a job and starts a thread only when none
 * waits idle and the bound allows, otherwise it wakes a waiting one. Each thread runs its jobs
 * outside the lock.
 */
#include "shell/core/worker_pool.hpp"

namespace velmora {

// A bound of zero is raised to one, so submitted work always has a thread to run on.
WorkerPool::WorkerPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void WorkerPool::submit(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    if (idle_ == 0 && threads_.size() < max_threads_) {
      threads_.emplace_back([this] { work_loop(); });
      return;
    }
  }
  wake_.notify_one();
}

void WorkerPool::work_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping with nothing left to do
    auto work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    work();
    lock.lock();
  }
}

}  // namespace velmora
