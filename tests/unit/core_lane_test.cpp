// Lanes: a fixed set of threads with an exact queue limit, answers and exceptions delivered on
// the awaiting coroutine's own executor, a destructor that lets queued work finish, and an
// abandon that ends queued, running and hanging work at once.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/client_errors.hpp"
#include "core/curl_http.hpp"
#include "core/lane.hpp"

namespace qel {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// Until `done` holds, or two seconds.
template <class Pred>
bool eventually(Pred done) {
  auto until = std::chrono::steady_clock::now() + 2s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// An event loop on a thread of its own, kept running until destroyed.
class LoopThread {
 public:
  LoopThread() : guard_(asio::make_work_guard(ioc_)), thread_([this] {
    id_ = std::this_thread::get_id();
    ioc_.run();
  }) {}
  ~LoopThread() {
    guard_.reset();
    thread_.join();
  }
  asio::io_context& ioc() { return ioc_; }
  std::thread::id id() const { return id_; }

 private:
  asio::io_context ioc_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::atomic<std::thread::id> id_;
  std::thread thread_;
};

// One job's outcome as seen by the coroutine that awaited it.
struct Outcome {
  std::atomic<bool> done{false};
  bool ok = false;
  bool busy = false;
  std::string thrown;
  std::thread::id resumedOn;
};

// Hands `job` to the lane from a coroutine on `ioc` and records how it came back.
template <class F>
void submitFrom(asio::io_context& ioc, Lane& lane, F job, Outcome& out) {
  asio::co_spawn(
      ioc,
      [&lane, job, &out]() -> Task<void> {
        try {
          Result<int> r = co_await lane.run(job);
          out.ok = r.has_value();
          out.busy = !r && r.error().is(ErrServerBusy);
        } catch (const std::exception& e) {
          out.thrown = e.what();
        }
        out.resumedOn = std::this_thread::get_id();
        out.done = true;
      },
      asio::detached);
}

TEST(Lane, RunsOnItsFixedThreadsOnly) {
  Lane lane("fixed", 3, 100);
  EXPECT_EQ(lane.stats().threads, 3u);
  std::mutex mu;
  std::set<std::thread::id> seen;
  LoopThread loop;
  std::vector<std::unique_ptr<Outcome>> outcomes;
  for (int i = 0; i < 40; ++i) {
    outcomes.push_back(std::make_unique<Outcome>());
    submitFrom(
        loop.ioc(), lane,
        [&]() -> Result<int> {
          {
            std::lock_guard lock(mu);
            seen.insert(std::this_thread::get_id());
          }
          std::this_thread::sleep_for(2ms);
          return 1;
        },
        *outcomes.back());
  }
  ASSERT_TRUE(eventually([&] {
    for (auto& o : outcomes) {
      if (!o->done) return false;
    }
    return true;
  }));
  for (auto& o : outcomes) EXPECT_TRUE(o->ok);
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen.count(loop.id()), 0u);  // never on the caller's loop
  EXPECT_EQ(lane.stats().threads, 3u);
}

// With every thread busy and the queue full, the next call is refused at once, and the lane
// takes work again as soon as there is room. Submitted in one burst (before the threads have
// picked anything up) or once the threads are seen busy, the limit is the same.
TEST(Lane, TheQueueLimitIsExact) {
  constexpr size_t kThreads = 2, kQueue = 3;
  for (bool waitForBusy : {false, true}) {
    SCOPED_TRACE(waitForBusy ? "threads seen busy first" : "one burst");
    Lane lane("limited", kThreads, kQueue);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto blocked = [released]() -> Result<int> {
      released.wait();
      return 1;
    };
    LoopThread loop;
    std::vector<std::unique_ptr<Outcome>> accepted;
    for (size_t i = 0; i < kThreads + kQueue; ++i) {
      accepted.push_back(std::make_unique<Outcome>());
      submitFrom(loop.ioc(), lane, blocked, *accepted.back());
      if (waitForBusy && i + 1 == kThreads) {
        ASSERT_TRUE(eventually([&] { return lane.stats().busy == kThreads; }));
      }
    }
    ASSERT_TRUE(eventually([&] {
      Lane::Stats s = lane.stats();
      return s.busy + s.queued == kThreads + kQueue;
    }));

    Outcome refused;
    auto asked = std::chrono::steady_clock::now();
    submitFrom(loop.ioc(), lane, blocked, refused);
    ASSERT_TRUE(eventually([&] { return refused.done.load(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms);
    EXPECT_TRUE(refused.busy);
    for (auto& o : accepted) EXPECT_FALSE(o->done) << "accepted work ended before its release";
    // A woken thread may not have taken its work yet on a loaded machine.
    EXPECT_TRUE(eventually([&] { return lane.stats().busy == kThreads; }));
    EXPECT_EQ(lane.stats().queued, kQueue);

    release.set_value();
    ASSERT_TRUE(eventually([&] {
      for (auto& o : accepted) {
        if (!o->done) return false;
      }
      return true;
    }));
    for (auto& o : accepted) EXPECT_TRUE(o->ok);
    Outcome again;
    submitFrom(loop.ioc(), lane, blocked, again);
    ASSERT_TRUE(eventually([&] { return again.done.load(); }));
    EXPECT_TRUE(again.ok);
  }
}

// The awaiting coroutine resumes on its own event loop, with the value or with the exception,
// and that loop is kept alive by the work in the lane: a loop with nothing else to do does not
// end its run() while the lane still works for it.
TEST(Lane, AnswersAndExceptionsComeBackOnTheCallersLoop) {
  Lane lane("answers", 2, 4);
  std::atomic<std::thread::id> ranOn;
  asio::io_context ioc;
  Outcome value, thrown;
  submitFrom(
      ioc, lane,
      [&]() -> Result<int> {
        ranOn = std::this_thread::get_id();
        std::this_thread::sleep_for(50ms);
        return 7;
      },
      value);
  submitFrom(
      ioc, lane,
      []() -> Result<int> {
        std::this_thread::sleep_for(80ms);
        throw std::runtime_error("job failed");
      },
      thrown);
  ioc.run();  // on this thread, with no work guard: only the lane's work keeps it running

  ASSERT_TRUE(value.done);
  EXPECT_TRUE(value.ok);
  EXPECT_EQ(value.resumedOn, std::this_thread::get_id());
  EXPECT_NE(ranOn.load(), std::this_thread::get_id());
  ASSERT_TRUE(thrown.done);
  EXPECT_EQ(thrown.thrown, "job failed");
  EXPECT_EQ(thrown.resumedOn, std::this_thread::get_id());
}

TEST(Lane, AwaitedThroughRunSync) {
  Lane lane("sync", 1, 1);
  auto task = [&]() -> Task<Result<int>> {
    co_return co_await lane.run([]() -> Result<int> {
      std::this_thread::sleep_for(30ms);
      return 5;
    });
  };
  Result<int> r = RunSync(task());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 5);
}

TEST(Lane, DestructionWaitsForQueuedWork) {
  LoopThread loop;
  std::atomic<int> ran{0};
  std::vector<std::unique_ptr<Outcome>> outcomes;
  {
    Lane lane("draining", 1, 10);
    for (int i = 0; i < 5; ++i) {
      outcomes.push_back(std::make_unique<Outcome>());
      submitFrom(
          loop.ioc(), lane,
          [&]() -> Result<int> {
            std::this_thread::sleep_for(30ms);
            ++ran;
            return 1;
          },
          *outcomes.back());
    }
    ASSERT_TRUE(eventually([&] {
      Lane::Stats s = lane.stats();
      return s.busy + s.queued == 5;
    }));
  }
  EXPECT_EQ(ran, 5);
  ASSERT_TRUE(eventually([&] {
    for (auto& o : outcomes) {
      if (!o->done) return false;
    }
    return true;
  }));
  for (auto& o : outcomes) EXPECT_TRUE(o->ok);
}

// A peer on 127.0.0.1 that takes connections (the kernel completes them) and never answers.
class SilentPeer {
 public:
  SilentPeer() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(fd_, 16) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~SilentPeer() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

TEST(Lane, AbandonAnswersEveryCallerBusyAndAbortsACallThatHangs) {
  SilentPeer peer;
  ASSERT_NE(peer.port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/";
  LoopThread loop;
  Lane lane("abandoned", 1, 10);
  std::atomic<bool> callReturned{false};
  std::atomic<int> queuedRan{0};
  Outcome hanging;
  submitFrom(
      loop.ioc(), lane,
      [&]() -> Result<int> {
        // Its own time-out is a minute away: only the abandon can end it sooner.
        auto r = PerformHttp({.url = url, .totalTimeout = std::chrono::minutes(1)});
        callReturned = true;
        return r ? 0 : 1;
      },
      hanging);
  std::vector<std::unique_ptr<Outcome>> queued;
  for (int i = 0; i < 3; ++i) {
    queued.push_back(std::make_unique<Outcome>());
    submitFrom(
        loop.ioc(), lane, [&]() -> Result<int> { return ++queuedRan; }, *queued.back());
  }
  ASSERT_TRUE(eventually([&] {
    Lane::Stats s = lane.stats();
    return s.busy == 1 && s.queued == 3;
  }));

  auto abandoned = std::chrono::steady_clock::now();
  lane.abandon();
  ASSERT_TRUE(eventually([&] { return callReturned.load(); })) << "the transfer was not aborted";
  EXPECT_LT(std::chrono::steady_clock::now() - abandoned, 1s);
  ASSERT_TRUE(eventually([&] {
    if (!hanging.done) return false;
    for (auto& o : queued) {
      if (!o->done) return false;
    }
    return true;
  }));
  EXPECT_TRUE(hanging.busy) << "a result that comes after the abandon is not passed on";
  for (auto& o : queued) EXPECT_TRUE(o->busy);
  EXPECT_EQ(queuedRan, 0);
  EXPECT_TRUE(lane.awaitEnd(std::chrono::steady_clock::now() + 2s));

  // An abandoned lane takes nothing more.
  Outcome late;
  submitFrom(loop.ioc(), lane, []() -> Result<int> { return 1; }, late);
  ASSERT_TRUE(eventually([&] { return late.done.load(); }));
  EXPECT_TRUE(late.busy);
}

}  // namespace
}  // namespace qel
