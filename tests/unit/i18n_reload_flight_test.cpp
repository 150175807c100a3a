// Shared reloads on one event loop, as on an I/O thread: callers that arrive during a read wait
// for one more read and share it, a caller never gets a read that started before its call, a
// failed or throwing read is not handed to later callers as theirs, and nobody parks the thread.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "i18n/reload_flight.hpp"
#include "support/pause.hpp"

namespace qel::i18n {
namespace {

using std::chrono::milliseconds;

// Reads that take a while on the event loop; each records which read it was.
struct CountingRead {
  int started = 0;
  int running = 0;
  int mostAtOnce = 0;
  std::vector<int> throwOn;  // read numbers (from 1) that throw
  std::vector<int> failOn;   // read numbers that fail

  ReloadFlight::Read make() {
    return [this]() -> Task<Result<void>> {
      int n = ++started;
      mostAtOnce = std::max(mostAtOnce, ++running);
      co_await test::Pause(milliseconds(30));
      --running;
      if (std::find(throwOn.begin(), throwOn.end(), n) != throwOn.end()) {
        throw std::runtime_error("read " + std::to_string(n) + " threw");
      }
      if (std::find(failOn.begin(), failOn.end(), n) != failOn.end()) {
        co_return Fail(Error("read " + std::to_string(n) + " failed"));
      }
      co_return Result<void>{};
    };
  }
};

struct Outcome {
  bool done = false;
  bool ok = false;
  std::string error;  // the failure's text or the exception's message
  int readsWhenCalled = 0;
  int readsWhenAnswered = 0;
};

// One caller: waits `delay`, joins, and fills `out` when its Join returns (everything it
// refers to outlives the loop).
Task<void> caller(ReloadFlight& flight, CountingRead& reads, milliseconds delay, Outcome& out) {
  co_await test::Pause(delay);
  out.readsWhenCalled = reads.started;
  try {
    Result<void> r = co_await flight.Join(reads.make());
    out.ok = r.has_value();
    if (!r) out.error = r.error().text();
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  out.readsWhenAnswered = reads.started;
  out.done = true;
}

void join(boost::asio::io_context& loop, ReloadFlight& flight, CountingRead& reads,
          milliseconds delay, Outcome& out) {
  boost::asio::co_spawn(loop, caller(flight, reads, delay, out), boost::asio::detached);
}

TEST(ReloadFlight, CallersDuringAReadShareTheNextOne) {
  boost::asio::io_context loop(1);
  ReloadFlight flight;
  CountingRead reads;
  std::vector<Outcome> out(6);
  join(loop, flight, reads, milliseconds(0), out[0]);
  for (size_t i = 1; i < out.size(); ++i) join(loop, flight, reads, milliseconds(10), out[i]);
  loop.run();
  // The first read had started before the others called: they all wait for a second one.
  EXPECT_EQ(reads.started, 2);
  EXPECT_EQ(reads.mostAtOnce, 1);
  for (const Outcome& o : out) {
    EXPECT_TRUE(o.done);
    EXPECT_TRUE(o.ok) << o.error;
    EXPECT_GT(o.readsWhenAnswered, o.readsWhenCalled);
  }
}

TEST(ReloadFlight, SequentialCallersEachRead) {
  boost::asio::io_context loop(1);
  ReloadFlight flight;
  CountingRead reads;
  Outcome a, b;
  join(loop, flight, reads, milliseconds(0), a);
  join(loop, flight, reads, milliseconds(80), b);
  loop.run();
  EXPECT_EQ(reads.started, 2);
  EXPECT_TRUE(a.ok && b.ok);
}

// A public endpoint calls it: a stream of calls, one after the other, starts reads at most
// once per interval, and every caller still gets a read that started after its call.
TEST(ReloadFlight, ReadsStartAtLeastTheIntervalApart) {
  boost::asio::io_context loop(1);
  const milliseconds interval(300);
  ReloadFlight flight(interval);
  CountingRead reads;
  std::vector<Outcome> out(12);
  for (size_t i = 0; i < out.size(); ++i) {
    join(loop, flight, reads, milliseconds(50 * static_cast<int>(i)), out[i]);
  }
  auto start = std::chrono::steady_clock::now();
  loop.run();
  auto took = std::chrono::steady_clock::now() - start;
  // Calls over 550 ms: reads at about 0, 300 and 600 ms, never one per call.
  EXPECT_GE(reads.started, 2);
  EXPECT_LE(reads.started, 3);
  EXPECT_GE(took, 2 * interval);
  for (const Outcome& o : out) {
    EXPECT_TRUE(o.done);
    EXPECT_TRUE(o.ok) << o.error;
    EXPECT_GT(o.readsWhenAnswered, o.readsWhenCalled);
  }
}

TEST(ReloadFlight, AFailedReadDoesNotHoldTheNextOneBack) {
  boost::asio::io_context loop(1);
  ReloadFlight flight(std::chrono::seconds(10));
  CountingRead reads;
  reads.failOn = {1, 2};
  Outcome a, b, c;
  join(loop, flight, reads, milliseconds(0), a);
  join(loop, flight, reads, milliseconds(50), b);
  join(loop, flight, reads, milliseconds(100), c);
  auto start = std::chrono::steady_clock::now();
  loop.run();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(reads.started, 3);
  EXPECT_FALSE(a.ok);
  EXPECT_FALSE(b.ok);
  EXPECT_TRUE(c.ok) << c.error;
}

TEST(ReloadFlight, AFailureGoesToTheCallersOfThatRead) {
  boost::asio::io_context loop(1);
  ReloadFlight flight;
  CountingRead reads;
  reads.failOn = {2};
  Outcome first, second, third, later;
  join(loop, flight, reads, milliseconds(0), first);
  join(loop, flight, reads, milliseconds(10), second);
  join(loop, flight, reads, milliseconds(10), third);
  join(loop, flight, reads, milliseconds(200), later);
  loop.run();
  EXPECT_TRUE(first.ok);
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.error, "read 2 failed");
  EXPECT_EQ(third.error, "read 2 failed");
  EXPECT_TRUE(later.ok) << later.error;  // a new call reads again
  EXPECT_EQ(reads.started, 3);
}

TEST(ReloadFlight, AThrowingReadReleasesTheFlight) {
  boost::asio::io_context loop(1);
  ReloadFlight flight;
  CountingRead reads;
  reads.throwOn = {1};
  Outcome thrower, waiter;
  join(loop, flight, reads, milliseconds(0), thrower);
  join(loop, flight, reads, milliseconds(10), waiter);
  loop.run();
  EXPECT_TRUE(thrower.done);
  EXPECT_EQ(thrower.error, "read 1 threw");
  // The waiter does not inherit the exception: it runs a read of its own.
  EXPECT_TRUE(waiter.done);
  EXPECT_TRUE(waiter.ok) << waiter.error;
  EXPECT_EQ(reads.started, 2);
}

}  // namespace
}  // namespace qel::i18n
