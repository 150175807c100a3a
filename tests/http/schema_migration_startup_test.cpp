// The real program on a database made from an earlier db/schema.sql (the fixture beside this
// file, with today's demo data): it makes or mends every table of its own before it serves, so
// every feature that needs one works at once, -make-admin included; the tables end exactly as
// db/schema.sql defines them; a second start changes nothing; and a table that cannot be
// migrated is logged with its name and the statement that failed.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/server_db_test.hpp"
#include "support/server_process.hpp"
#include "support/tcp_relay.hpp"
#include "support/test_db.hpp"

namespace qel::test {
namespace {

namespace json = boost::json;

constexpr std::string_view kSecret = "schema-migration-test-secret-of-32-bytes";
constexpr std::string_view kOldSchema = "tests/http/schema_before_migrations.sql";

std::string sourceFile(std::string_view relative) {
  const char* root = std::getenv("QEL_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : ".") + "/" + std::string(relative),
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SchemaMigrationStartup : public ServerDbTest {
 protected:
  void TearDown() override {
    if (server_) server_->Terminate();
    server_.reset();
    pools_.clear();
    for (const std::string& name : made_) {
      (void)qel::testing::ExecAdminSql(serverOnly(), "DROP DATABASE IF EXISTS `" + name + "`");
    }
    ServerDbTest::TearDown();
  }

  config::DatabaseConfig serverOnly() const {
    config::DatabaseConfig c = db().config();
    c.Name.clear();
    return c;
  }

  // A database of the old schema with today's demo data.
  config::DatabaseConfig oldDatabase(std::string_view suffix) {
    config::DatabaseConfig c = db().config();
    c.Name = db().name() + "_" + std::string(suffix);
    made_.push_back(c.Name);
    EXPECT_TRUE(qel::testing::ExecAdminSql(
        serverOnly(), "DROP DATABASE IF EXISTS `" + c.Name + "`; CREATE DATABASE `" + c.Name +
                          "` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"));
    std::string schema = sourceFile(kOldSchema);
    EXPECT_NE(schema.find("qel_customers"), std::string::npos) << "fixture not found";
    auto made = qel::testing::ExecAdminSql(c, schema);
    EXPECT_TRUE(made) << made.error().text();
    auto seeded = qel::testing::ExecAdminSql(c, sourceFile("db/seed.sql"));
    EXPECT_TRUE(seeded) << seeded.error().text();
    return c;
  }

  db::Pool& pool(const config::DatabaseConfig& c) {
    auto p = db::Pool::Open(c);
    EXPECT_TRUE(p) << p.error().text();
    pools_.push_back(std::move(*p));
    return *pools_.back();
  }

  // SHOW CREATE TABLE of every table, the AUTO_INCREMENT counter left out (data moves it).
  static std::map<std::string, std::string> definitions(db::Pool& p) {
    static const std::regex kCounter(R"( AUTO_INCREMENT=\d+)");
    std::map<std::string, std::string> out;
    auto tables = p.query("SHOW TABLES");
    EXPECT_TRUE(tables) << tables.error().text();
    if (!tables) return out;
    for (const db::Row& t : *tables) {
      auto row = p.queryOne("SHOW CREATE TABLE `" + t.str(0) + "`");
      EXPECT_TRUE(row) << row.error().text();
      if (row) out[t.str(0)] = std::regex_replace(row->str(1), kCounter, "");
    }
    return out;
  }

  static std::uint64_t count(db::Pool& p, const std::string& sql) {
    auto row = p.queryOne(sql);
    EXPECT_TRUE(row) << sql << ": " << row.error().text();
    return row ? row->u64(0) : 0;
  }

  void start(const config::DatabaseConfig& c, std::map<std::string, std::string> extra = {}) {
    port_ = FreePort();
    ServerProcessOptions o = serverOptions(port_, kSecret, c);
    o.env.insert({{"AUTH_JWT_EXPIRATION", "900"}, {"AUTH_REFRESH_EXPIRATION", "86400"}});
    for (auto& [k, v] : extra) o.env[k] = v;
    server_ = std::make_unique<ServerProcess>(o);
    ASSERT_TRUE(server_->WaitForPort(port_)) << server_->stderrText();
  }

  HttpResult call(std::string_view method, const std::string& target, std::string body = {},
                  const std::string& token = {}) {
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", "application/json"}, {"Accept-Language", "en"}};
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
    return HttpCall(port_, method, target, headers, body);
  }

  HttpResult login(const std::string& email, const std::string& password) {
    return call("POST", "/api/v1/public/auth/login",
                R"({"email":")" + email + R"(","password":")" + password + R"("})");
  }

  int port_ = 0;
  std::unique_ptr<ServerProcess> server_;
  std::vector<std::string> made_;
  std::vector<std::unique_ptr<db::Pool>> pools_;
};

TEST_F(SchemaMigrationStartup, AnOldDatabaseWorksAtOnceAndASecondStartChangesNothing) {
  config::DatabaseConfig old = oldDatabase("old");
  db::Pool& p = pool(old);
  const std::map<std::string, std::string> before = definitions(p);
  ASSERT_FALSE(before.contains("qel_customer_changes"));
  ASSERT_FALSE(before.contains("qel_product_history"));
  ASSERT_EQ(before.at("qel_language").find("idx_language_default"), std::string::npos);

  start(old, {{"THROTTLE_LOGIN_ACCOUNT_LIMIT", "2"}, {"THROTTLE_LOGIN_WINDOW", "10m"}});
  EXPECT_EQ(server_->stderrText().find("migration failed"), std::string::npos)
      << server_->stderrText();
  // Every table as the current schema defines it (the suite's database is made from it).
  EXPECT_EQ(definitions(p), definitions(db().pool()));

  EXPECT_EQ(call("GET", "/api/v1/langs").status, 200);
  HttpResult signedIn = login("demo@zoreziva.localhost", "DemoPassword1");
  ASSERT_EQ(signedIn.status, 200) << signedIn.body;
  std::string token(json::parse(signedIn.body).at("access_token").as_string());

  // An account change, kept in qel_customer_changes.
  auto editor =
      p.queryOne("SELECT id FROM qel_customers WHERE email = 'editor@zoreziva.localhost'");
  ASSERT_TRUE(editor);
  HttpResult changed =
      call("PATCH", "/api/v1/restricted/admin/account?id=" + std::to_string(editor->u64(0)),
           R"({"role":"user"})", token);
  EXPECT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM qel_customer_changes WHERE field = 'role'"), 1u);

  // A save with its history.
  const std::string q = "productID=1&productShopID=1&productLangID=1";
  const std::string pd = "/api/v1/restricted/product-description";
  HttpResult saved =
      call("POST", pd + "/save-product-description?" + q, R"({"name":"Kubek po migracji"})", token);
  EXPECT_EQ(saved.status, 200) << saved.body;
  HttpResult history = call("GET", pd + "/history?" + q, {}, token);
  EXPECT_EQ(history.status, 200) << history.body;
  EXPECT_NE(history.body.find("Kubek po migracji"), std::string::npos) << history.body;

  // A translation reload, recorded for the fleet.
  EXPECT_EQ(call("GET", "/api/v1/translations/reload").status, 200);
  EXPECT_EQ(count(p, "SELECT version FROM qel_translation_version WHERE id = 1"), 1u);

  // The sign-in throttle: the third failure within the window is refused.
  EXPECT_EQ(login("user@zoreziva.localhost", "WrongPassword1").status, 401);
  EXPECT_EQ(login("user@zoreziva.localhost", "WrongPassword1").status, 401);
  EXPECT_EQ(login("user@zoreziva.localhost", "WrongPassword1").status, 429);

  // A second start: every definition as it was.
  const std::map<std::string, std::string> migrated = definitions(p);
  ASSERT_EQ(server_->Terminate(), 0);
  start(old);
  EXPECT_EQ(definitions(p), migrated);
  EXPECT_EQ(server_->stderrText().find("migration failed"), std::string::npos)
      << server_->stderrText();
}

TEST_F(SchemaMigrationStartup, MakeAdminWorksOnAnOldDatabase) {
  config::DatabaseConfig old = oldDatabase("admin");
  ServerProcessOptions o = serverOptions(FreePort(), kSecret, old);
  o.args = {"-make-admin", "user@zoreziva.localhost"};
  ServerProcess run(o);
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 0) << run.stderrText();
  EXPECT_NE(run.stderrText().find("is an active administrator"), std::string::npos)
      << run.stderrText();
  db::Pool& p = pool(old);
  EXPECT_EQ(count(p,
                  "SELECT COUNT(*) FROM qel_customers WHERE email = 'user@zoreziva.localhost' "
                  "AND role = 'admin'"),
            1u);
  EXPECT_EQ(count(p, "SELECT COUNT(*) FROM qel_customer_changes WHERE field = 'role'"), 1u);
}

// A database that answers only after the server started: its tables are made once it does.
TEST_F(SchemaMigrationStartup, ADatabaseThatComesLaterGetsItsTablesOnceReachable) {
  config::DatabaseConfig old = oldDatabase("late");
  TcpRelay relay(old.Port);  // nothing listens on its port until start()
  config::DatabaseConfig late = old;
  late.Port = relay.port();
  start(late, {{"DB_CONNECT_TIMEOUT", "1s"}});
  EXPECT_TRUE(server_->WaitForOutput("tables are migrated once it is")) << server_->stderrText();
  db::Pool& p = pool(old);
  EXPECT_FALSE(definitions(p).contains("qel_customer_changes"));

  ASSERT_TRUE(relay.start());
  EXPECT_TRUE(server_->WaitForOutput("tables migrated after the database became reachable",
                                     std::chrono::seconds(60)))
      << server_->stderrText();
  EXPECT_EQ(definitions(p), definitions(db().pool()));
  EXPECT_EQ(server_->stderrText().find("migration failed"), std::string::npos)
      << server_->stderrText();
  server_->Terminate();
  server_.reset();
}

// A view where a table should be: its index cannot be made. The line names the table and the
// statement; the other tables are still made and the server serves.
TEST_F(SchemaMigrationStartup, AMigrationThatCannotRunIsLoggedWithItsTableAndStatement) {
  config::DatabaseConfig old = oldDatabase("broken");
  ASSERT_TRUE(
      qel::testing::ExecAdminSql(old, "CREATE VIEW qel_customer_changes AS SELECT 1 AS id"));
  start(old);
  const std::string err = server_->stderrText();
  size_t line = err.find("table migration failed");
  ASSERT_NE(line, std::string::npos) << err;
  std::string record = err.substr(line, err.find('\n', line) - line);
  EXPECT_NE(record.find("qel_customer_changes"), std::string::npos) << record;
  EXPECT_NE(
      record.find("CREATE INDEX idx_qel_customer_changes_customer_id ON qel_customer_changes"),
      std::string::npos)
      << record;
  EXPECT_EQ(err.find("table migration failed", line + 1), std::string::npos) << err;
  EXPECT_TRUE(definitions(pool(old)).contains("qel_product_history"));
  EXPECT_EQ(call("GET", "/api/v1/langs").status, 200);
}

}  // namespace
}  // namespace qel::test
