// A fixture for the server's exit while a call it made hangs: SIGTERM must end the process with
// status 1 and "Shutdown error:" within the 10 s deadline plus one second, whatever the other
// side does. Each case is a test file of its own, so ctest runs the ten-second waits side by side.
#pragma once

#include <boost/json.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "support/server_db_test.hpp"
#include "support/server_process.hpp"

namespace qel::test {

class ShutdownDeadlineTest : public ServerDbTest {
 protected:
  void TearDown() override;

  // The server with throttles off and these settings on top.
  void start(const std::map<std::string, std::string>& env);
  // SIGTERM now, then: exit status 1 no sooner than the deadline and no later than a second
  // after it, with the shutdown error logged.
  void expectExitAtTheDeadline();

  HttpResult post(std::string_view target, const boost::json::object& body,
                  const std::string& bearer = {});
  // The demo account's access token ("" on failure).
  std::string demoToken();

  int port_ = 0;
  std::unique_ptr<ServerProcess> server_;
};

}  // namespace qel::test
