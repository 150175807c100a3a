// The real program: the -version flag and its spellings, -make-admin, help and bad command lines
// with their exit statuses, start-up order of the log lines, and loading translations at
// start-up.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/server_process.hpp"
#include "support/test_db.hpp"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::ServerProcess;
using test::ServerProcessOptions;

// The end of the usage text. The tests compare it with ends_with, so an option printed after
// -version would break them, while one printed before it would not.
constexpr std::string_view kUsageLine = "  -version\n    \tShow version information\n";

// Gives each test an empty working directory and a free port, and runs the server binary as a
// separate process. Tests judge it from outside, by exit status, stderr, HTTP answers and database
// rows. Unless a test passes database settings, the program finds no database.
class MainFlags : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the binary there is nothing to run, so the tests are skipped and not failed.
    if (test::ServerBinary().empty()) GTEST_SKIP() << "QEL_SERVER_BIN is not set";
    // The process id and the test name together keep tests that run at the same time out of each
    // other's directories.
    dir_ = fs::temp_directory_path() /
           ("qel-main-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, and a directory left by an earlier run could hold a .env that
    // changes what the program reads.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // One port for the whole test: a server started on it has to end before the next one starts.
    port_ = test::FreePort();
  }
  void TearDown() override { fs::remove_all(dir_); }

  ServerProcessOptions options(std::vector<std::string> args,
                               std::map<std::string, std::string> extra = {}) {
    ServerProcessOptions o;
    o.args = std::move(args);
    o.workDir = dir_;  // no .env and no git repository here
    // Port 1 on the local host has no listener, so by default the database is unreachable and the
    // connection fails.
    o.env = {{"SERVER_HOST", "127.0.0.1"}, {"SERVER_PORT", std::to_string(port_)},
             {"DB_HOST", "127.0.0.1"}, {"DB_PORT", "1"}, {"AUTH_JWT_SECRET", "test-secret"}};
    // Applied last, so a test's own values replace the defaults above, such as DB_PORT when a real
    // database is used.
    for (auto& [k, v] : extra) o.env[k] = v;
    return o;
  }
  // Runs the program to its end; its exit status.
  std::optional<int> run(ServerProcess& p) { return p.Wait(std::chrono::seconds(30)); }

  fs::path dir_;
  int port_ = 0;
};

TEST_F(MainFlags, VersionPrintsThreeLinesAfterTheStartupLinesAndExits) {
  // Parsing stops at the first argument that is not a flag, so -bogus after "ignored" is not
  // reported as undefined. When a flag is repeated the last value wins: -version=false followed by
  // -version prints the version.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"-version"}, {"--version"}, {"-version=true"}, {"--version=1"},
        {"-version", "ignored", "-bogus"}, {"-version=false", "-version"}}) {
    ServerProcess p(options(args));
    ASSERT_TRUE(p.started());
    EXPECT_EQ(run(p), 0) << args[0];
    std::string err = p.stderrText();
    size_t envLine = err.find("ERROR not possible to load env: open .env: no such file or directory");
    size_t dbLine = err.find("ERROR ");
    size_t version = err.find("Version: ");
    ASSERT_NE(envLine, std::string::npos) << err;
    // The search begins one character past the start of the .env error, so it takes a second ERROR
    // line to satisfy it.
    EXPECT_NE(err.find("ERROR ", envLine + 1), std::string::npos) << "the database line: " << err;
    ASSERT_NE(version, std::string::npos) << err;
    EXPECT_LT(dbLine, version);
    // One record: the date prefix on its first line only, then an empty line.
    static const std::regex kRecord(
        R"(\n\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Version: [^\n]*\nCommit: [^\n]*\n)"
        R"(Build Date: \d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})\n\n$)");
    EXPECT_TRUE(std::regex_search(err, kRecord)) << err;
    // The program has to leave before it serves, and the JWT secret handed to it in options() must
    // not turn up in what it logs.
    EXPECT_EQ(err.find("Starting server"), std::string::npos);
    EXPECT_EQ(err.find("test-secret"), std::string::npos);
    // The version goes to stderr with the log lines; stdout stays empty.
    EXPECT_EQ(p.stdoutText(), "");
  }
}

TEST_F(MainFlags, HelpPrintsTheUsageAndExitsZero) {
  // -help=false still prints the help: naming the flag is enough, whatever value it is given.
  for (std::string flag : {"-h", "--h", "-help", "--help", "-help=false"}) {
    ServerProcess p(options({flag}));
    EXPECT_EQ(run(p), 0) << flag;
    std::string err = p.stderrText();
    EXPECT_NE(err.find("Usage of "), std::string::npos) << flag;
    EXPECT_TRUE(err.ends_with(std::string(kUsageLine))) << err;
    EXPECT_EQ(err.find("Version: "), std::string::npos);
  }
}

TEST_F(MainFlags, BadCommandLinesExitTwoWithTheErrorAndTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Errors name the flag with one dash and without its value, so --port=3000 is reported as -port.
  // In the case of -version followed by -x, the whole line is parsed before any flag is acted on,
  // so the bad flag wins and no version is printed.
  const std::vector<Case> cases = {
      {{"-x"}, "flag provided but not defined: -x\n"},
      {{"--port=3000"}, "flag provided but not defined: -port\n"},
      {{"-version=yes"}, "invalid boolean value \"yes\" for -version: parse error\n"},
      {{"-version="}, "invalid boolean value \"\" for -version: parse error\n"},
      {{"---version"}, "bad flag syntax: ---version\n"},
      {{"-=1"}, "bad flag syntax: -=1\n"},
      {{"-version", "-x"}, "flag provided but not defined: -x\n"},
      {{"-make-admin"}, "flag needs an argument: -make-admin\n"},
      {{"--make-admin"}, "flag needs an argument: -make-admin\n"},
  };
  for (const Case& c : cases) {
    ServerProcess p(options(c.args));
    EXPECT_EQ(run(p), 2) << c.args[0];
    std::string err = p.stderrText();
    // The expected error ends in a newline and is joined to "Usage of ", so nothing may be printed
    // between the two.
    EXPECT_NE(err.find(c.error + "Usage of "), std::string::npos) << err;
    EXPECT_TRUE(err.ends_with(std::string(kUsageLine))) << err;
    EXPECT_EQ(err.find("Version: "), std::string::npos);
  }
}

// A normal start: the server listens, and SIGTERM ends it cleanly.
void expectNormalStart(ServerProcess& p, int port) {
  // In a helper, ASSERT returns from the helper alone; the calling test carries on with its own
  // checks.
  ASSERT_TRUE(p.WaitForPort(port)) << p.stderrText();
  EXPECT_EQ(p.Terminate(), 0) << p.stderrText();
  // Read again after Terminate, because the line about a clean exit is written during shutdown.
  std::string err = p.stderrText();
  EXPECT_NE(err.find("Starting server on 127.0.0.1:" + std::to_string(port)), std::string::npos);
  EXPECT_NE(err.find("Server exited cleanly"), std::string::npos);
  EXPECT_EQ(err.find("Version: "), std::string::npos);
}

TEST_F(MainFlags, FlagsThatDoNotAskForTheVersionStartTheServer) {
  // A double dash ends the flags, and "positional" or a single dash is already an ordinary
  // argument. The -version after them is therefore not a flag, and the server starts.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"-version=false"}, {"--version=False"}, {"--", "-version"},
        {"positional", "-version"}, {"-", "-version"}}) {
    SCOPED_TRACE(args[0]);
    ServerProcess p(options(args));
    // Also stops the server, which frees port_ for the next round.
    expectNormalStart(p, port_);
    // The database is down: the translations cannot load, the server runs anyway.
    EXPECT_NE(p.stderrText().find("Warning: Failed to load translations on startup: "),
              std::string::npos);
  }
}

TEST_F(MainFlags, AnEmptyDatabaseLoadsTranslationsWithoutAWarning) {
  // The fixture checks for the binary alone; a test that needs a real database has to check for
  // one itself.
  if (!testing::TestDb::ServerConfig()) GTEST_SKIP() << testing::kNoTestDbReason;
  auto db = testing::TestDb::Create(false);
  ASSERT_TRUE(db) << db.error().text();
  // A reference into the object db owns. db is declared before the process, so it also outlives
  // the server that uses it.
  const config::DatabaseConfig& c = (*db)->config();
  ServerProcess p(options({}, {{"DB_HOST", c.Host},
                               {"DB_PORT", std::to_string(c.Port)},
                               {"DB_USER", c.User},
                               {"DB_PASSWORD", c.Password},
                               {"DB_NAME", c.Name}}));
  expectNormalStart(p, port_);
  std::string err = p.stderrText();
  EXPECT_NE(err.find("Translations loaded successfully on startup"), std::string::npos) << err;
  EXPECT_EQ(err.find("Warning: Failed to load translations"), std::string::npos);
  EXPECT_EQ(err.find(c.Password), std::string::npos) << "no secret in the logs";
}

// The operator's first administrator: the flag promotes an existing account, records it, says
// so and exits without serving; an unknown address or an unreachable database fail loudly.
TEST_F(MainFlags, MakeAdminPromotesAnExistingAccountAndExits) {
  if (!testing::TestDb::ServerConfig()) GTEST_SKIP() << testing::kNoTestDbReason;
  auto db = testing::TestDb::Create(true);
  ASSERT_TRUE(db) << db.error().text();
  const config::DatabaseConfig& c = (*db)->config();
  std::map<std::string, std::string> dbEnv = {{"DB_HOST", c.Host},
                                              {"DB_PORT", std::to_string(c.Port)},
                                              {"DB_USER", c.User},
                                              {"DB_PASSWORD", c.Password},
                                              {"DB_NAME", c.Name}};
  auto role = [&](std::string_view email) {
    auto row = (*db)->pool().queryOne("SELECT role FROM qel_customers WHERE email = ?",
                                      {std::string(email)});
    return row ? row->str(0) : "<none>";
  };
  // Makes sure the account does not start out as an administrator, or the check after the run
  // would prove nothing.
  ASSERT_EQ(role("user@zoreziva.localhost"), "user");

  // Covers both ways of passing the value, as the next argument and after an equals sign. Each
  // round promotes a different account.
  for (std::vector<std::string> args : {std::vector<std::string>{"-make-admin",
                                                                 "user@zoreziva.localhost"},
                                        {"--make-admin=editor@zoreziva.localhost"}}) {
    SCOPED_TRACE(args[0]);
    ServerProcess p(options(args, dbEnv));
    EXPECT_EQ(run(p), 0) << p.stderrText();
    // Takes the address from the second argument or, in the one-argument form, from the text after
    // the equals sign.
    std::string email = args.size() > 1 ? args[1] : args[0].substr(args[0].find('=') + 1);
    EXPECT_NE(p.stderrText().find("-make-admin: " + email + " (id "), std::string::npos)
        << p.stderrText();
    EXPECT_NE(p.stderrText().find(") is an active administrator\n"), std::string::npos);
    EXPECT_EQ(p.stderrText().find("Starting server"), std::string::npos);
    EXPECT_EQ(role(email), "admin");
  }
  auto recorded = (*db)->pool().queryOne(
      "SELECT COUNT(*) FROM qel_customer_changes WHERE actor_id IS NULL AND "
      "actor_email = 'operator' AND field = 'role' AND new_value = 'admin'");
  ASSERT_TRUE(recorded);
  // One row for each of the two promotions above, with no actor id because no signed-in user made
  // the change. Counted here, before the run with --unverified promotes again.
  EXPECT_EQ(recorded->u64(0), 2u);

  ServerProcess unknown(options({"-make-admin", "nobody@example.com"}, dbEnv));
  // A request that was understood but could not be carried out exits with 1; status 2 is for a bad
  // command line.
  EXPECT_EQ(run(unknown), 1);
  EXPECT_NE(unknown.stderrText().find(
                "-make-admin: no account with the e-mail address nobody@example.com\n"),
            std::string::npos)
      << unknown.stderrText();
  EXPECT_EQ(unknown.stderrText().find("Starting server"), std::string::npos);

  // A look-alike the column's collation matches is not the account's address.
  ServerProcess lookAlike(options({"-make-admin", "us\u00E9r@zoreziva.localhost"}, dbEnv));
  // The loop above has already made the real account an administrator, so its role would tell
  // nothing here; the exit status and the message have to show the refusal.
  EXPECT_EQ(run(lookAlike), 1);
  EXPECT_NE(lookAlike.stderrText().find("-make-admin: no account with the e-mail address"),
            std::string::npos)
      << lookAlike.stderrText();

  // An address nobody confirmed is promoted only when the operator says so.
  ASSERT_TRUE((*db)->pool().exec(
      "UPDATE qel_customers SET email_verified = 0, role = 'user' WHERE email = ?",
      {std::string("user@zoreziva.localhost")}));
  // The statement above also put the role back to user, so that both the refusal and the later
  // promotion can be seen in the table.
  ServerProcess unverified(options({"-make-admin", "user@zoreziva.localhost"}, dbEnv));
  EXPECT_EQ(run(unverified), 1);
  EXPECT_NE(unverified.stderrText().find("is not verified: someone else may have registered it; "
                                         "add --unverified to promote it all the same\n"),
            std::string::npos)
      << unverified.stderrText();
  EXPECT_EQ(role("user@zoreziva.localhost"), "user");
  // The flag stands after the address: -make-admin takes one argument as its value and parsing
  // then goes on.
  ServerProcess allowed(options({"-make-admin", "user@zoreziva.localhost", "--unverified"}, dbEnv));
  EXPECT_EQ(run(allowed), 0) << allowed.stderrText();
  EXPECT_EQ(role("user@zoreziva.localhost"), "admin");

  // Leaves out dbEnv, so the defaults from options() point the program at a port where no database
  // answers.
  ServerProcess noDatabase(options({"-make-admin", "user@zoreziva.localhost"}));
  EXPECT_EQ(run(noDatabase), 1);
  EXPECT_NE(noDatabase.stderrText().find("-make-admin: failed: "), std::string::npos)
      << noDatabase.stderrText();
}

TEST_F(MainFlags, DotenvInTheWorkingDirectorySeedsTheConfiguration) {
  // A port of its own, separate from port_, so an answer on it shows that the file was read.
  int dotenvPort = test::FreePort();
  {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the server starts. Its lines try a comment, an export prefix and a quoted value.
    std::ofstream(dir_ / ".env") << "# from the file\nexport SERVER_PORT=" << dotenvPort
                                 << "\nAPP_NAME=\"From File\"\n";
  }
  ServerProcessOptions o = options({});
  // options() sets this variable too; it is removed so that the file is the one place the port can
  // come from.
  o.env.erase("SERVER_PORT");
  ServerProcess p(o);
  ASSERT_TRUE(p.WaitForPort(dotenvPort)) << p.stderrText();
  test::HttpResult health = test::HttpCall(dotenvPort, "GET", "/health");
  // The name must arrive without the quotes it has in the file.
  EXPECT_EQ(health.body, R"({"app":"From File","status":"ok","version":"1.0.0"})");
  EXPECT_EQ(p.Terminate(), 0);
  EXPECT_EQ(p.stderrText().find("not possible to load env:"), std::string::npos);
}

}  // namespace
}  // namespace qel
