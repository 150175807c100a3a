/*
 * Runs posted tasks on detached threads that share one State under a single mutex. post() queues a
 * task and either starts a thread or wakes an idle one; workerLoop takes tasks from the front and
 * runs them unlocked. The destructor raises the stop flag and waits until the thread count is
 * zero.
 */
#include "http/worker_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/metrics.hpp"

namespace qel::http {

struct WorkerPool::State {
  size_t minThreads;
  size_t maxThreads;
  std::chrono::milliseconds idleTimeout;

  std::mutex mu;
  std::condition_variable work;
  std::condition_variable done;
  std::deque<Task> queue;
  size_t threads = 0;
  size_t idle = 0;
  bool stopping = false;
};

namespace {

void workerLoop(std::shared_ptr<WorkerPool::State> s);

// Called with the lock held.
void spawn(const std::shared_ptr<WorkerPool::State>& s) {
  // Counted before the thread runs, so post() and the destructor already see a worker that is
  // still starting.
  ++s->threads;
  std::thread(workerLoop, s).detach();
}

void workerLoop(std::shared_ptr<WorkerPool::State> s) {
  std::unique_lock lock(s->mu);
  while (true) {
    if (s->queue.empty()) {
      // Tested only once the queue is empty, which is how tasks queued before the stop still get
      // run.
      if (s->stopping) break;
      ++s->idle;
      bool woke = s->work.wait_for(lock, s->idleTimeout,
                                   [&] { return !s->queue.empty() || s->stopping; });
      --s->idle;
      // `woke` is false only after a full timeout with no task and no stop; with a minimum of 2,
      // the third thread leaves and the last two wait again.
      if (!woke && s->threads > s->minThreads) break;  // idle long enough: shrink
      continue;
    }
    WorkerPool::Task task = std::move(s->queue.front());
    s->queue.pop_front();
    --metrics::Metrics().WorkerQueue();
    // Unlocked while the task runs, so other workers go on and the task itself may call post().
    lock.unlock();
    task();
    task = nullptr;  // release what the task holds before taking the lock again
    lock.lock();
  }
  --s->threads;
  s->done.notify_all();
}

}  // namespace

WorkerPool::WorkerPool(size_t minThreads, size_t maxThreads, std::chrono::milliseconds idleTimeout)
    : state_(std::make_shared<State>()) {
  state_->minThreads = minThreads;
  state_->maxThreads = maxThreads < 1 ? 1 : maxThreads;
  state_->idleTimeout = idleTimeout;
  std::lock_guard lock(state_->mu);
  for (size_t i = 0; i < minThreads && i < state_->maxThreads; ++i) spawn(state_);
}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(state_->mu);
  state_->stopping = true;
  state_->work.notify_all();
  state_->done.wait(lock, [&] { return state_->threads == 0; });
}

void WorkerPool::post(Task task) {
  std::lock_guard lock(state_->mu);
  state_->queue.push_back(std::move(task));
  ++metrics::Metrics().WorkerQueue();
  // Each idle worker takes one task; more tasks than idle workers means everyone is busy.
  if (state_->queue.size() > state_->idle && state_->threads < state_->maxThreads) {
    // A woken worker counts as idle until it has the lock again, so the queue length is compared
    // too: with one idle worker, a second quick post makes 2 > 1 and starts a thread.
    spawn(state_);
  } else {
    state_->work.notify_one();
  }
}

size_t WorkerPool::threads() const {
  std::lock_guard lock(state_->mu);
  return state_->threads;
}

}  // namespace qel::http
