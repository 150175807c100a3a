// The real program on a database made before the default-language index: it adds the index at
// start-up, before it serves, and the default language is still the one answered.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/server_process.hpp"
#include "support/test_db.hpp"

namespace qel::test {
namespace {

class LanguageIndexStartup : public qel::testing::SeededDbTest {
 protected:
  void SetUp() override {
    qel::testing::SeededDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (ServerBinary().empty()) GTEST_SKIP() << "QEL_SERVER_BIN is not set";
    dir_ = std::filesystem::temp_directory_path() /
           ("qel-language-index-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (server_) server_->Terminate();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  bool hasIndex() {
    auto rows = db().pool().query(
        "SELECT 1 FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
        "AND TABLE_NAME = 'qel_language' AND INDEX_NAME = 'idx_language_default'");
    EXPECT_TRUE(rows) << rows.error().text();
    return rows && !rows->empty();
  }

  void start() {
    port_ = FreePort();
    ServerProcessOptions o;
    o.workDir = dir_;
    o.env = qel::testing::DatabaseEnv(db().config());
    o.env["SERVER_HOST"] = "127.0.0.1";
    o.env["SERVER_PORT"] = std::to_string(port_);
    o.env["AUTH_JWT_SECRET"] = "language-index-test-secret-of-32-bytes";
    server_ = std::make_unique<ServerProcess>(o);
    ASSERT_TRUE(server_->WaitForPort(port_)) << server_->stderrText();
  }

  std::filesystem::path dir_;
  int port_ = 0;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(LanguageIndexStartup, AnOldDatabaseGetsTheIndexBeforeTheFirstRequest) {
  ASSERT_TRUE(db().exec("DROP INDEX idx_language_default ON qel_language"));
  ASSERT_FALSE(hasIndex());
  start();
  EXPECT_TRUE(hasIndex());
  EXPECT_EQ(server_->stderrText().find("failed to migrate"), std::string::npos)
      << server_->stderrText();

  // The seed's default is Polish: its message comes back when no language is asked for.
  HttpResult langs = HttpCall(port_, "GET", "/api/v1/langs");
  EXPECT_EQ(langs.status, 200);
  EXPECT_NE(langs.body.find("Operacja zakończona pomyślnie."), std::string::npos) << langs.body;
}

}  // namespace
}  // namespace qel::test
