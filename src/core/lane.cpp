/*
 * Feeds a queue of jobs to a fixed set of threads, which take from its front and run each job with
 * the lock released. The queue, counters and stop flag sit under one mutex in a state that the
 * Lane and its threads own together. Ending goes one of two ways: close() lets the queue drain
 * before the threads are joined, while abandon() empties it and completes the dropped jobs through
 * their drop.
 */
#include "core/lane.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/call_abort.hpp"

namespace qel {

struct Lane::State {
  std::string name;
  size_t queueLimit = 1;
  mutable std::mutex mu;
  std::condition_variable ready;
  std::condition_variable ended;  // a thread has left its loop
  std::deque<Job> queue;
  std::vector<std::thread> threads;
  size_t busy = 0;
  size_t live = 0;  // threads still in their loop
  bool stopping = false;
  // Atomic because abandoned() reads it without taking mu.
  std::atomic<bool> abandoned{false};
  CallAbort abort;

  // Work waiting beyond the threads that are free counts against the limit. Under mu.
  bool refuses() const {
    // With 4 threads, 3 of them busy, and a limit of 2, one waiting job is due to the idle thread,
    // so the queue takes 3 jobs and refuses the next. Testing waiting >= idle first keeps the
    // unsigned subtraction from wrapping.
    size_t idle = threads.size() - busy;
    size_t waiting = queue.size();
    return stopping || (waiting >= idle && waiting - idle >= queueLimit);
  }

  void work() {
    CallAbort::SetForThisThread(&abort);
    std::unique_lock lock(mu);
    for (;;) {
      ready.wait(lock, [&] { return stopping || !queue.empty(); });
      if (queue.empty()) break;  // stopping, and everything queued has run
      Job job = std::move(queue.front());
      queue.pop_front();
      ++busy;
      lock.unlock();
      job.run();
      job = {};  // its captures go before the lock is taken again
      lock.lock();
      --busy;
    }
    --live;
    ended.notify_all();
  }
};

Lane::Lane(std::string name, size_t threads, size_t queueLimit)
    : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
  state_->queueLimit = std::max<size_t>(1, queueLimit);
  threads = std::max<size_t>(1, threads);
  state_->threads.reserve(threads);
  // Set before a thread starts, since each takes one off as it leaves its loop.
  state_->live = threads;
  for (size_t i = 0; i < threads; ++i) {
    // The thread shares the state: one left running past an abandon must not outlive it.
    state_->threads.emplace_back([s = state_] { s->work(); });
  }
}

Lane::~Lane() { stop(); }

void Lane::close() {
  {
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
  }
  state_->ready.notify_all();
}

bool Lane::awaitEnd(std::chrono::steady_clock::time_point until) {
  {
    std::unique_lock lock(state_->mu);
    // Once live is 0 the joins below wait only for threads past their loop. On a timeout no thread
    // is joined, which leaves that to stop().
    if (!state_->ended.wait_until(lock, until, [&] { return state_->live == 0; })) return false;
  }
  for (auto& t : state_->threads) {
    if (t.joinable()) t.join();
  }
  return true;
}

void Lane::stop() {
  close();
  for (auto& t : state_->threads) {
    if (t.joinable()) t.join();
  }
}

void Lane::abandon() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
    // Set before the abort below, so a job whose call is cut short finds abandoned() true and
    // refuses its caller.
    state_->abandoned = true;
    dropped.swap(state_->queue);
  }
  state_->ready.notify_all();
  state_->abort.abort();
  for (Job& job : dropped) job.drop();
}

bool Lane::abandoned() const { return state_->abandoned; }

bool Lane::submit(Job job) {
  {
    std::lock_guard lock(state_->mu);
    // Check and push share one lock, so two callers cannot both take the last place.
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
