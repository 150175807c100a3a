#include "http/stdout_batcher.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace qel::http {
namespace {

constexpr size_t kMaxQueued = 1 << 20;  // beyond this, appenders wait (the reader is slow)
constexpr auto kGather = std::chrono::milliseconds(2);
// A line this soon after the last write means lines are coming fast: the next batch gathers.
constexpr auto kBusyGap = std::chrono::milliseconds(10);

void writeAll(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

class Batcher {
 public:
  Batcher() {
    std::atexit([] { Instance().flush(); });
    std::thread([this] { run(); }).detach();
  }

  // Never destroyed: the writer thread and atexit may use it until the very end.
  static Batcher& Instance() {
    static Batcher* b = new Batcher();
    return *b;
  }

  void append(std::string_view line) {
    std::unique_lock lock(mu_);
    drained_.wait(lock, [&] { return queued_.size() < kMaxQueued; });
    queued_ += line;
    if (writerWaiting_) {
      writerWaiting_ = false;
      ready_.notify_one();
    }
  }

  void flush() {
    std::lock_guard writing(writeMu_);
    std::string batch;
    {
      std::lock_guard lock(mu_);
      batch.swap(queued_);
      drained_.notify_all();
    }
    writeAll(batch);
  }

 private:
  void run() {
    std::string batch;
    std::chrono::steady_clock::time_point lastWrite{};
    while (true) {
      {
        std::unique_lock lock(mu_);
        while (queued_.empty()) {
          writerWaiting_ = true;
          ready_.wait(lock);
        }
        writerWaiting_ = false;
        // Under load, let a batch gather for a moment: one wake-up and one write for many lines
        // (waking this thread for every few lines cost the appenders a futex call each).
        bool busy = std::chrono::steady_clock::now() - lastWrite < kBusyGap;
        if (busy && queued_.size() < kMaxQueued / 4) {
          lock.unlock();
          std::this_thread::sleep_for(kGather);
          lock.lock();
        }
      }
      std::lock_guard writing(writeMu_);
      {
        std::lock_guard lock(mu_);
        batch.clear();
        batch.swap(queued_);
        drained_.notify_all();
      }
      writeAll(batch);
      lastWrite = std::chrono::steady_clock::now();
    }
  }

  std::mutex writeMu_;  // held while a batch is written; taken before mu_
  std::mutex mu_;
  std::condition_variable ready_;
  std::condition_variable drained_;
  std::string queued_;
  bool writerWaiting_ = false;
};

}  // namespace

void WriteStdoutLine(std::string_view line) { Batcher::Instance().append(line); }

void FlushStdoutLines() { Batcher::Instance().flush(); }

}  // namespace qel::http
