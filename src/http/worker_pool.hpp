// An elastic pool of threads for request handlers, which block (database, bcrypt, SMTP, model
// calls): it grows when every worker is busy, up to a large cap, and shrinks back when idle.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace qel::http {

class WorkerPool {
 public:
  using Task = std::function<void()>;

  WorkerPool(size_t minThreads, size_t maxThreads,
             std::chrono::milliseconds idleTimeout = std::chrono::seconds(30));
  // Lets queued tasks finish, then waits for every worker to end.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(Task task);
  size_t threads() const;

  struct State;  // shared with the (detached) workers, so it outlives the pool object

 private:
  std::shared_ptr<State> state_;  // shared with the (detached) workers
};

}  // namespace qel::http
