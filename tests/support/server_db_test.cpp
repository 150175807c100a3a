/*
 * Gives each test a working directory of its own and builds the options that start the server in
 * it. SetUp runs the database fixture first and sets dir_ only when neither that nor a missing
 * binary has ended the test, so serverOptions is of use only after a full SetUp.
 */
#include "support/server_db_test.hpp"

#include <unistd.h>

#include <cctype>
#include <string>
#include <system_error>

namespace qel::test {
namespace {

// "qel-<suite>-<pid>-<test>", with anything but letters, digits, '-' and '_' (the '/' of
// parameterised names) made '_'.
std::string workDirName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("qel-") + info->test_suite_name() + "-" +
                     std::to_string(::getpid()) + "-" + info->name();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
  }
  return name;
}

}  // namespace

void ServerDbTest::SetUp() {
  qel::testing::SeededDbTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  if (ServerBinary().empty()) GTEST_SKIP() << "QEL_SERVER_BIN is not set";
  dir_ = std::filesystem::temp_directory_path() / workDirName();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);  // a stale one could hold a .env the server would read
  std::filesystem::create_directories(dir_);
}

void ServerDbTest::TearDown() {
  std::error_code ec;
  // After an early return from SetUp dir_ is still empty, and removing an empty path does nothing.
  std::filesystem::remove_all(dir_, ec);
}

ServerProcessOptions ServerDbTest::serverOptions(int port, std::string_view jwtSecret) const {
  return serverOptions(port, jwtSecret, db().config());
}

ServerProcessOptions ServerDbTest::serverOptions(int port, std::string_view jwtSecret,
                                                 const config::DatabaseConfig& database) const {
  ServerProcessOptions o;
  o.workDir = dir_;
  o.env = qel::testing::DatabaseEnv(database);
  // Set after the database's entries, so these win over equal keys there.
  o.env["SERVER_HOST"] = "127.0.0.1";
  o.env["SERVER_PORT"] = std::to_string(port);
  o.env["AUTH_JWT_SECRET"] = std::string(jwtSecret);
  return o;
}

}  // namespace qel::test
