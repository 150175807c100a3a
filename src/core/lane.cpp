/*
 * Runs queued jobs on a fixed set of threads that share one State, guarded by its mutex. submit()
 * queues a job or refuses it, and work() takes jobs in order and runs them unlocked. stop() sets
 * the flag, wakes the threads and joins them once the queue is empty.
 */
#include "core/lane.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace qel {

struct Lane::State {
  std::string name;
  size_t queueLimit = 1;
  mutable std::mutex mu;
  std::condition_variable ready;
  std::deque<std::function<void()>> queue;
  std::vector<std::thread> threads;
  size_t busy = 0;
  bool stopping = false;

  // Work waiting beyond the threads that are free counts against the limit. Under mu.
  bool refuses() const {
    // With 4 threads, 3 busy, 2 jobs queued and a limit of 1, one job has a free thread and the
    // other fills the limit, so the next is refused. Testing `waiting >= idle` first keeps the
    // unsigned subtraction from wrapping.
    size_t idle = threads.size() - busy;
    size_t waiting = queue.size();
    return stopping || (waiting >= idle && waiting - idle >= queueLimit);
  }

  void work() {
    std::unique_lock lock(mu);
    for (;;) {
      ready.wait(lock, [&] { return stopping || !queue.empty(); });
      if (queue.empty()) return;  // stopping, and everything queued has run
      std::function<void()> job = std::move(queue.front());
      queue.pop_front();
      ++busy;
      lock.unlock();
      // An exception leaving the job would end the process; run() therefore catches what its work
      // throws.
      job();
      job = nullptr;  // its captures go before the lock is taken again
      lock.lock();
      --busy;
    }
  }
};

Lane::Lane(std::string name, size_t threads, size_t queueLimit)
    : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
  state_->queueLimit = std::max<size_t>(1, queueLimit);
  threads = std::max<size_t>(1, threads);
  state_->threads.reserve(threads);
  for (size_t i = 0; i < threads; ++i) {
    // The raw pointer stays valid because the destructor joins the threads before the state is
    // released.
    state_->threads.emplace_back([s = state_.get()] { s->work(); });
  }
}

Lane::~Lane() { stop(); }

void Lane::stop() {
  {
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
  }
  state_->ready.notify_all();
  for (auto& t : state_->threads) {
    // The joinable() test lets the destructor call stop() again after an explicit stop.
    if (t.joinable()) t.join();
  }
}

bool Lane::submit(std::function<void()> job) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->refuses()) return false;
    state_->queue.push_back(std::move(job));
  }
  state_->ready.notify_one();
  return true;
}

Lane::Stats Lane::stats() const {
  std::lock_guard lock(state_->mu);
  return {state_->threads.size(), state_->busy, state_->queue.size()};
}

bool Lane::full() const {
  std::lock_guard lock(state_->mu);
  return state_->refuses();
}

const std::string& Lane::name() const { return state_->name; }

}  // namespace qel
