// The debug check that no I/O thread blocks: a handler that sleeps on its I/O thread is reported
// as a stall (and ends the process when asked to), one that waits on the event loop is not.
#include <gtest/gtest.h>

#include <boost/json/object.hpp>

#include <chrono>
#include <cstdlib>
#include <future>
#include <regex>
#include <string>
#include <thread>

#include "http/server.hpp"
#include "support/log_capture.hpp"
#include "support/pause.hpp"
#include "support/server_process.hpp"

namespace qel::http {
namespace {

using namespace std::chrono_literals;

Router sleepyRoutes() {
  Router router;
  router.get("/blocks", [](Context& c) -> Result<void> {
    std::this_thread::sleep_for(150ms);  // the fault the watchdog is for
    c.json(200, boost::json::object{{"ok", true}});
    return {};
  });
  router.get("/waits", [](Context& c) -> Task<Result<void>> {
    co_await test::Pause(150ms);
    c.json(200, boost::json::object{{"ok", true}});
    co_return Result<void>{};
  });
  return router;
}

// A server on a free port for the life of the object.
class Serving {
 public:
  Serving(const Router& router, StallWatch watch) : server_(router, options(watch)) {
    serving_ = std::async(std::launch::async, [this] { return server_.ListenAndServe("127.0.0.1", 0); });
    for (int i = 0; i < 500 && server_.port() == 0; ++i) std::this_thread::sleep_for(10ms);
  }
  ~Serving() {
    EXPECT_TRUE(server_.Shutdown(5s));
    EXPECT_TRUE(serving_.get());
  }
  int port() const { return server_.port(); }

 private:
  static ServerOptions options(StallWatch watch) {
    ServerOptions o;
    o.ioThreads = 2;
    o.stallWatch = watch;
    return o;
  }
  HttpServer server_;
  std::future<Result<void>> serving_;
};

// The milliseconds of every stall line in `logged`.
std::vector<int> stallsIn(const std::string& logged) {
  static const std::regex line(R"(I/O thread stalled thread=\d+ ms=(\d+))");
  std::vector<int> out;
  for (std::sregex_iterator it(logged.begin(), logged.end(), line), end; it != end; ++it) {
    out.push_back(std::stoi((*it)[1].str()));
  }
  return out;
}

TEST(StallWatchdog, ReportsAHandlerThatBlocksItsIoThread) {
  Router router = sleepyRoutes();
  struct Case {
    const char* path;
    bool stalls;
  };
  for (Case c : {Case{"/waits", false}, Case{"/blocks", true}}) {
    SCOPED_TRACE(c.path);
    test::LogCapture logs;
    {
      Serving serving(router, StallWatch{.threshold = 20ms, .abortOnStall = false});
      ASSERT_NE(serving.port(), 0);
      // Twice: a loop is watched from its first heartbeat on, and on a busy machine the first
      // request can reach a loop before that heartbeat has run.
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(test::HttpCall(serving.port(), "GET", c.path).status, 200);
      }
      std::this_thread::sleep_for(50ms);  // the late heartbeat's line
    }
    std::vector<int> stalls = stallsIn(logs.text());
    if (c.stalls) {
      ASSERT_FALSE(stalls.empty()) << logs.text();
      EXPECT_GE(*std::max_element(stalls.begin(), stalls.end()), 100) << logs.text();
    } else {
      // A loop of this machine may be late now and then; never by a blocked handler's time.
      for (int ms : stalls) EXPECT_LT(ms, 100) << logs.text();
    }
  }
}

TEST(StallWatchdog, AStallEndsTheProcessWhenAskedTo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Router router = sleepyRoutes();
  EXPECT_DEATH(
      {
        Serving serving(router, StallWatch{.threshold = 20ms, .abortOnStall = true});
        // Until it dies: the first request may reach a loop before its first heartbeat has run,
        // and a loop is watched from that heartbeat on.
        for (int i = 0; i < 20; ++i) (void)test::HttpCall(serving.port(), "GET", "/blocks");
        std::this_thread::sleep_for(1s);
      },
      "I/O thread stalled thread=[0-9]+ ms=[0-9]+ threshold_ms=20");
}

TEST(StallWatchdog, SettingsFromTheEnvironment) {
  struct Case {
    const char* ms;
    const char* abort;
    std::chrono::milliseconds threshold;
    bool aborts;
  };
  const Case cases[] = {
      {"35", "1", 35ms, true},
      {"0", nullptr, 0ms, false},          // off
      {"120000", "yes", 60000ms, false},   // capped; only "1" aborts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    ::setenv("QEL_IO_STALL_MS", c.ms, 1);
    if (c.abort) {
      ::setenv("QEL_IO_STALL_ABORT", c.abort, 1);
    } else {
      ::unsetenv("QEL_IO_STALL_ABORT");
    }
    StallWatch w = StallWatchFromEnvironment();
    EXPECT_EQ(w.threshold, c.threshold);
    EXPECT_EQ(w.abortOnStall, c.aborts);
  }
  // A malformed value keeps the build's default.
  ::setenv("QEL_IO_STALL_MS", "20ms", 1);
  StallWatch malformed = StallWatchFromEnvironment();
  ::unsetenv("QEL_IO_STALL_MS");
  ::unsetenv("QEL_IO_STALL_ABORT");
  EXPECT_EQ(malformed.threshold, StallWatchFromEnvironment().threshold);
}

}  // namespace
}  // namespace qel::http
