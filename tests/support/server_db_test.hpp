// A fixture for tests that run the built server against the suite's seeded test database:
// skipped without QEL_SERVER_BIN, with an empty working directory of its own for each test.
#pragma once

#include <filesystem>
#include <string_view>

#include "config/config.hpp"
#include "support/server_process.hpp"
#include "support/test_db.hpp"

namespace qel::test {

class ServerDbTest : public qel::testing::SeededDbTest {
 protected:
  // The database first; then a skip without the server binary, and dir_ made fresh.
  // A derived SetUp returns early when IsSkipped() or HasFatalFailure() after calling it.
  void SetUp() override;
  void TearDown() override;  // removes dir_

  // A server in dir_ on 127.0.0.1:`port` signing with `jwtSecret`, on the suite's database or
  // on `database` (the same one behind a relay, say).
  ServerProcessOptions serverOptions(int port, std::string_view jwtSecret) const;
  ServerProcessOptions serverOptions(int port, std::string_view jwtSecret,
                                     const config::DatabaseConfig& database) const;

  std::filesystem::path dir_;
};

}  // namespace qel::test
