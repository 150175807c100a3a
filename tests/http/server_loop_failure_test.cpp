// A fault in the server's accept loop: it is logged, ListenAndServe ends with it instead of
// waiting for ever, accepting stops, and the request already in flight is still answered.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/json/object.hpp>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "http/server.hpp"
#include "support/log_capture.hpp"
#include "support/pause.hpp"
#include "support/server_process.hpp"

namespace qel::http {
namespace {

using namespace std::chrono_literals;

TEST(ServerLoopFailure, AFailedAcceptLoopEndsListenAndServeWithTheFault) {
  test::LogCapture logs;
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::atomic<bool> entered{false};
  Router router;
  router.get("/slow", [&](Context& c) -> Task<Result<void>> {
    entered = true;
    co_await test::AwaitReady(opened);
    c.json(200, boost::json::object{{"ok", true}});
    co_return Result<void>{};
  });

  std::atomic<int> accepted{0};
  ServerOptions opts{.ioThreads = 1};
  opts.onAccept = [&](std::string_view) {
    if (++accepted == 2) throw std::runtime_error("injected accept fault");
  };
  HttpServer server(router, opts);
  auto serving =
      std::async(std::launch::async, [&] { return server.ListenAndServe("127.0.0.1", 0); });
  for (int i = 0; i < 500 && server.port() == 0; ++i) std::this_thread::sleep_for(10ms);
  const int port = server.port();
  ASSERT_NE(port, 0);

  auto inFlight =
      std::async(std::launch::async, [&] { return test::HttpCall(port, "GET", "/slow"); });
  for (int i = 0; i < 500 && !entered; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(entered);

  // The second connection meets the fault: it is closed unanswered and the loop is gone.
  EXPECT_EQ(test::HttpCall(port, "GET", "/slow", {}, {}, 5s).status, 0);
  if (serving.wait_for(10s) != std::future_status::ready) {
    gate.set_value();
    (void)server.Shutdown(5s);
    FAIL() << "ListenAndServe did not return after its accept loop failed";
  }
  Result<void> ended = serving.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().text(), "accept loop failed: injected accept fault");
  std::string logged = logs.text();
  EXPECT_NE(logged.find("server loop failed"), std::string::npos) << logged;
  EXPECT_NE(logged.find("injected accept fault"), std::string::npos) << logged;

  // What was open is still served; nothing new is accepted.
  gate.set_value();
  EXPECT_EQ(inFlight.get().status, 200);
  EXPECT_EQ(test::HttpCall(port, "GET", "/slow", {}, {}, 5s).status, 0);
  EXPECT_EQ(accepted.load(), 2);
  EXPECT_TRUE(server.Shutdown(5s));
}

}  // namespace
}  // namespace qel::http
