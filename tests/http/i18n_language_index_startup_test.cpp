// The real program on a database made before the default-language index: it adds the index at
// start-up, before it serves, and the default language is still the one answered.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/server_db_test.hpp"
#include "support/server_process.hpp"

namespace qel::test {
namespace {

class LanguageIndexStartup : public ServerDbTest {
 protected:
  void TearDown() override {
    if (server_) server_->Terminate();
    ServerDbTest::TearDown();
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
    server_ = std::make_unique<ServerProcess>(
        serverOptions(port_, "language-index-test-secret-of-32-bytes"));
    ASSERT_TRUE(server_->WaitForPort(port_)) << server_->stderrText();
  }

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
