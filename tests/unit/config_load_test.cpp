// Loading the whole configuration: defaults, the key table, a failing field ending its section
// only, the .env file under the environment, and the error lines (never a secret).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "config/load.hpp"
#include "core/log.hpp"

namespace qel::config {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Vars = std::map<std::string, std::string, std::less<>>;

// Captures log records (without their date prefix) while it lives.
class LogCapture {
 public:
  // The sink holds a pointer to this object, so a capture must stay where it was built. The first
  // 20 characters of a record are the date prefix; a shorter record would make substr throw.
  LogCapture() {
    log::SetSink([this](std::string_view r) { lines_.emplace_back(r.substr(20)); });
  }
  // The sink has to go before lines_ is destroyed, or a later record would be written into a dead
  // vector.
  ~LogCapture() { log::ResetSink(); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  // Records keep their closing newline, which is why the expected lines end in one.
  std::vector<std::string> lines_;
};

class ConfigLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run side by side in separate processes out
    // of each other's directory.
    dir_ = fs::temp_directory_path() / ("qel-config-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // No .env is created here. A test that doesn't want the missing-file line in its log calls
    // writeDotenv first, if only with an empty text.
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void writeDotenv(std::string_view text) {
    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // a load can read it. Binary mode writes the bytes as given, and a second call replaces the
    // earlier text.
    std::ofstream(dir_ / ".env", std::ios::binary) << text;
  }
  // Loads with `vars` as the environment; `.env` in the test's directory when written.
  Config loadWith(Vars vars) {
    // Replacing the whole environment on each call keeps variables of an earlier load out of this
    // one. It is a member so that tests can look at what the load added to it.
    env_ = MapEnvironment(std::move(vars));
    return load(env_.view(), dir_ / ".env");
  }

  fs::path dir_;
  MapEnvironment env_;
};

TEST_F(ConfigLoad, NothingSetGivesTheDefaultsAndOneLineAboutDotenv) {
  LogCapture logs;
  Config c = loadWith({});
  // The missing file costs one log line and nothing else: the sections below still get their
  // defaults, and none of them logs an error.
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0], "ERROR not possible to load env: open " + (dir_ / ".env").string() +
                                 ": no such file or directory\n");

  EXPECT_EQ(c.Database.Host, "localhost");
  // The port has no default of its own; 0 means it was not set.
  EXPECT_EQ(c.Database.Port, 0);
  EXPECT_EQ(c.Database.User, "");
  EXPECT_EQ(c.Database.SSLMode, "disable");
  EXPECT_EQ(c.Database.MaxIdleConns, 10);
  EXPECT_EQ(c.Database.MaxOpenConns, 100);
  EXPECT_EQ(c.Database.ConnMaxLifetime, 1h);
  EXPECT_EQ(c.Database.ConnectTimeout, 5s);
  EXPECT_EQ(c.Database.ReadTimeout, 30s);
  EXPECT_EQ(c.Database.WriteTimeout, 30s);
  EXPECT_EQ(c.Database.PoolWaitTimeout, 10s);
  EXPECT_EQ(c.Throttle.LoginAccountLimit, 10);
  EXPECT_EQ(c.Throttle.LoginAddressLimit, 100);
  EXPECT_EQ(c.Throttle.LoginWindow, 15min);
  EXPECT_EQ(c.Throttle.LoginAccountCap, 100);
  EXPECT_EQ(c.Throttle.LoginAccountCapWindow, 1h);
  EXPECT_EQ(c.Throttle.RegisterLimit, 10);
  EXPECT_EQ(c.Throttle.ForgotPasswordLimit, 10);
  EXPECT_EQ(c.Throttle.CompleteRegistrationLimit, 30);
  EXPECT_EQ(c.Throttle.AccountFlowWindow, 1h);
  EXPECT_TRUE(c.Throttle.TrustedProxies.empty());
  EXPECT_EQ(c.Server.Host, "0.0.0.0");
  EXPECT_EQ(c.Server.Port, 3000);
  EXPECT_EQ(c.Auth.JWTSecret, "");
  EXPECT_EQ(c.Auth.JWTExpiration, 0);
  EXPECT_EQ(c.Auth.RefreshExpiration, 0);
  EXPECT_TRUE(c.OAuth.Google.Scopes.empty());
  EXPECT_EQ(c.OAuth.Google.AuthURL, "https://accounts.google.com/o/oauth2/auth");
  EXPECT_EQ(c.OAuth.Google.TokenURL, "https://oauth2.googleapis.com/token");
  EXPECT_EQ(c.OAuth.Google.UserInfoURL, "https://www.googleapis.com/oauth2/v2/userinfo");
  EXPECT_EQ(c.App.Name, "Zoreziva");
  EXPECT_EQ(c.App.Version, "1.0.0");
  EXPECT_EQ(c.App.Environment, "development");
  EXPECT_EQ(c.App.BaseURL, "http://localhost:5173");
  EXPECT_EQ(c.Email.SMTPHost, "localhost");
  EXPECT_EQ(c.Email.SMTPPort, 587);
  EXPECT_EQ(c.Email.FromEmail, "no-reply@localhost");
  EXPECT_EQ(c.Email.FromName, "Zoreziva");
  EXPECT_EQ(c.Email.AdminEmail, "admin@localhost");
  EXPECT_EQ(c.Email.SMTPCAFile, "");
  EXPECT_FALSE(c.Email.Enabled);
  EXPECT_EQ(c.I18n.Langs, (std::vector<std::string>{"en", "pl"}));
  EXPECT_EQ(c.Pdf.ServerUrl, "http://localhost:3001");
}

TEST_F(ConfigLoad, EveryKeyReachesItsField) {
  writeDotenv("");
  // Keys such as SSLMode, MaxIdleConns and Scopes are spelled in mixed case, unlike their
  // neighbours, and must be given exactly so.
  Config c = loadWith({
      {"DB_HOST", "db"}, {"DB_PORT", "3307"}, {"DB_USER", "u"}, {"DB_PASSWORD", "p"},
      {"DB_NAME", "n"}, {"SSLMode", "require"}, {"MaxIdleConns", "3"}, {"MaxOpenConns", "4"},
      {"ConnMaxLifetime", "30m"}, {"SERVER_PORT", "8080"}, {"SERVER_HOST", "127.0.0.1"},
      {"AUTH_JWT_SECRET", "s"}, {"AUTH_JWT_EXPIRATION", "900"},
      {"AUTH_REFRESH_EXPIRATION", "604800"}, {"OAUTH_GOOGLE_CLIENT_ID", "cid"},
      {"OAUTH_GOOGLE_CLIENT_SECRET", "cs"}, {"OAUTH_GOOGLE_REDIRECT_URL", "http://r"},
      {"Scopes", "openid, email"}, {"OAUTH_GOOGLE_AUTH_URL", "http://a"},
      {"OAUTH_GOOGLE_TOKEN_URL", "http://t"}, {"OAUTH_GOOGLE_USERINFO_URL", "http://i"},
      {"APP_NAME", "N"}, {"APP_VERSION", "2"}, {"APP_ENVIRONMENT", "production"},
      {"APP_BASE_URL", "https://b"}, {"EMAIL_SMTP_HOST", "mx"}, {"EMAIL_SMTP_PORT", "25"},
      {"EMAIL_SMTP_USER", "su"}, {"EMAIL_SMTP_PASSWORD", "sp"}, {"EMAIL_FROM", "f@x"},
      {"EMAIL_FROM_NAME", "F"}, {"EMAIL_ADMIN", "a@x"}, {"EMAIL_SMTP_CA_FILE", "/ca.pem"},
      {"EMAIL_ENABLED", "true"}, {"I18N_LANGS", "de"}, {"PDF_SERVER_URL", "http://pdf"},
  });
  // The DSN checks user, password, host, port and name in one comparison.
  EXPECT_EQ(c.Database.GetDSN(),
            "u:p@tcp(db:3307)/n?charset=utf8mb4&parseTime=True&loc=Local");
  EXPECT_EQ(c.Database.SSLMode, "require");
  EXPECT_EQ(c.Database.MaxIdleConns, 3);
  EXPECT_EQ(c.Database.MaxOpenConns, 4);
  EXPECT_EQ(c.Database.ConnMaxLifetime, 30min);
  EXPECT_EQ(c.Server.Port, 8080);
  EXPECT_EQ(c.Server.Host, "127.0.0.1");
  EXPECT_EQ(c.Auth.JWTSecret, "s");
  EXPECT_EQ(c.Auth.JWTExpiration, 900);
  EXPECT_EQ(c.Auth.RefreshExpiration, 604800);
  const GoogleOAuthConfig& g = c.OAuth.Google;
  // Joining the fields checks several at once; as their values differ, two swapped keys would
  // change the joined text.
  EXPECT_EQ(g.ClientID + g.ClientSecret + g.RedirectURL, "cidcshttp://r");
  // The space after the comma is not part of the second scope.
  EXPECT_EQ(g.Scopes, (std::vector<std::string>{"openid", "email"}));
  EXPECT_EQ(g.AuthURL + g.TokenURL + g.UserInfoURL, "http://ahttp://thttp://i");
  EXPECT_EQ(c.App.Name + c.App.Version + c.App.Environment + c.App.BaseURL, "N2productionhttps://b");
  const EmailConfig& e = c.Email;
  EXPECT_EQ(e.SMTPHost + e.SMTPUser + e.SMTPPassword + e.FromEmail + e.FromName + e.AdminEmail +
                e.SMTPCAFile,
            "mxsuspf@xFa@x/ca.pem");
  EXPECT_EQ(e.SMTPPort, 25);
  EXPECT_TRUE(e.Enabled);
  EXPECT_EQ(c.I18n.Langs, (std::vector<std::string>{"de"}));
  EXPECT_EQ(c.Pdf.ServerUrl, "http://pdf");
}

TEST_F(ConfigLoad, AFailingFieldEndsOnlyItsSection) {
  writeDotenv("");
  LogCapture logs;
  Config c = loadWith({{"DB_HOST", "h"}, {"DB_PORT", "abc"}, {"DB_USER", "u"},
                       {"DB_PASSWORD", "secret-pw"}, {"MaxIdleConns", "7"}, {"SERVER_PORT", "81"}});
  ASSERT_EQ(logs.lines().size(), 1u);
  // The whole line is compared, so a password or any other value added to it would fail the test.
  EXPECT_EQ(logs.lines()[0],
            "ERROR not possible to load env variables for database : env DB_PORT: "
            "strconv.ParseInt: parsing \"abc\": invalid syntax\n");
  // Host is read before the port and keeps its value. Reading stops at the port, so what follows
  // in the section is neither read nor defaulted: MaxIdleConns is 0, not the 7 that was set nor
  // the default 10.
  EXPECT_EQ(c.Database.Host, "h");
  EXPECT_EQ(c.Database.Port, 0);
  // Set or defaulted, the later fields stay zero.
  EXPECT_EQ(c.Database.User, "");
  EXPECT_EQ(c.Database.Password, "");
  EXPECT_EQ(c.Database.SSLMode, "");
  EXPECT_EQ(c.Database.MaxIdleConns, 0);
  EXPECT_EQ(c.Database.MaxOpenConns, 0);
  EXPECT_EQ(c.Database.ConnMaxLifetime, 0ns);
  // The next section starts afresh, with its own value and its own default.
  EXPECT_EQ(c.Server.Port, 81);
  EXPECT_EQ(c.Server.Host, "0.0.0.0");
  EXPECT_EQ(c.App.Name, "Zoreziva");
}

TEST_F(ConfigLoad, ErrorLinesOfEachSection) {
  writeDotenv("");
  struct Case {
    Vars vars;
    std::string line;
  };
  // Each case breaks one variable. Numbers are not trimmed, so a leading space is an error; a
  // duration needs a unit; yes is no boolean. Two cases also set a secret in the failing section,
  // which the expected line does not contain.
  const std::vector<Case> cases = {
      {{{"SERVER_PORT", ""}},
       R"(ERROR not possible to load env variables for server : env SERVER_PORT: strconv.ParseInt: parsing "": invalid syntax)"},
      {{{"DB_PORT", " 3306"}},
       R"(ERROR not possible to load env variables for database : env DB_PORT: strconv.ParseInt: parsing " 3306": invalid syntax)"},
      {{{"ConnMaxLifetime", "30"}},
       R"(ERROR not possible to load env variables for database : env ConnMaxLifetime: time: missing unit in duration "30")"},
      {{{"AUTH_JWT_EXPIRATION", "15m"}, {"AUTH_JWT_SECRET", "top-secret"}},
       R"(ERROR not possible to load env variables for auth : env AUTH_JWT_EXPIRATION: strconv.ParseInt: parsing "15m": invalid syntax)"},
      {{{"EMAIL_ENABLED", "yes"}, {"EMAIL_SMTP_PASSWORD", "mail-secret"}},
       R"(ERROR not possible to load env variables for email : env EMAIL_ENABLED: strconv.ParseBool: parsing "yes": invalid syntax)"},
      {{{"EMAIL_SMTP_PORT", "x"}},
       R"(ERROR not possible to load env variables for email : env EMAIL_SMTP_PORT: strconv.ParseInt: parsing "x": invalid syntax)"},
  };
  for (const Case& tc : cases) {
    // A new capture for each case starts with no lines, so the count below covers this load only.
    LogCapture logs;
    loadWith(tc.vars);
    ASSERT_EQ(logs.lines().size(), 1u) << tc.line;
    EXPECT_EQ(logs.lines()[0], tc.line + "\n");
  }
}

TEST_F(ConfigLoad, EmptyVariablesAreUsedNotDefaulted) {
  writeDotenv("");
  LogCapture logs;
  Config c = loadWith({{"SERVER_PORT", ""}, {"APP_NAME", ""}, {"I18N_LANGS", ""}});
  // An empty value counts as set. It is not a number, so the port fails to parse and stays 0
  // instead of taking the default 3000.
  EXPECT_EQ(c.Server.Port, 0);
  EXPECT_EQ(c.Server.Host, "") << "the field after the failing port gets no default";
  EXPECT_EQ(c.App.Name, "");
  // An empty list value gives no languages, not the default en and pl.
  EXPECT_TRUE(c.I18n.Langs.empty());
}

TEST_F(ConfigLoad, MixedCaseKeysAreLookedUpExactly) {
  writeDotenv("");
  Config c = loadWith({{"MAXIDLECONNS", "1"}, {"maxidleconns", "2"}, {"MaxOpenConns", "5"},
                       {"I18N_LANGS", " de , ,fr ,"}, {"ConnMaxLifetime", "0"}});
  // Neither the upper-case nor the lower-case spelling is found, so the default 10 stands.
  EXPECT_EQ(c.Database.MaxIdleConns, 10);
  EXPECT_EQ(c.Database.MaxOpenConns, 5);
  // Zero is accepted without a unit, while 30 without one is refused.
  EXPECT_EQ(c.Database.ConnMaxLifetime, 0ns);
  // List items are trimmed and empty ones dropped: " de , ,fr ," leaves two.
  EXPECT_EQ(c.I18n.Langs, (std::vector<std::string>{"de", "fr"}));
}

TEST_F(ConfigLoad, DotenvAddsMissingKeysAndTheEnvironmentWins) {
  writeDotenv(
      "# settings\n"
      "export DB_NAME=fromfile\n"
      "DB_USER=fileuser\n"
      "AUTH_JWT_SECRET=\"a \\\"quoted\\\" secret\"\n"
      "SERVER_PORT=9000 # inline comment\n");
  LogCapture logs;
  Config c = loadWith({{"DB_USER", "envuser"}});
  // A .env file that is found and parses logs nothing.
  EXPECT_TRUE(logs.lines().empty());
  EXPECT_EQ(c.Database.Name, "fromfile");
  EXPECT_EQ(c.Database.User, "envuser");
  // Inside double quotes a backslash before a quote is removed and the quote kept.
  EXPECT_EQ(c.Auth.JWTSecret, "a \"quoted\" secret");
  // The comment and the space before it have to be cut off before the value is parsed as a number.
  EXPECT_EQ(c.Server.Port, 9000);
  EXPECT_EQ(env_.vars().at("DB_NAME"), "fromfile") << "the file seeds the environment itself";
  EXPECT_EQ(env_.vars().at("DB_USER"), "envuser");
}

TEST_F(ConfigLoad, AnEmptyVariableStillWinsOverTheFile) {
  writeDotenv("APP_NAME=file\n");
  Config c = loadWith({{"APP_NAME", ""}});
  // The file fills in only names that are absent, and an empty variable is present.
  EXPECT_EQ(c.App.Name, "");
}

TEST_F(ConfigLoad, ABrokenDotenvIsLoggedWithoutItsText) {
  writeDotenv("DB_PASSWORD=ok\nthis line has the-secret-value\n");
  LogCapture logs;
  Config c = loadWith({});
  ASSERT_EQ(logs.lines().size(), 1u);
  // rfind from position 0 is a starts-with test. The rest of the message is left open, except that
  // the next check keeps the offending text out of it.
  EXPECT_EQ(logs.lines()[0].rfind("ERROR not possible to load env: ", 0), 0u);
  EXPECT_EQ(logs.lines()[0].find("secret"), std::string::npos) << logs.lines()[0];
  // The first line of the file is valid, yet it is not applied either: the file is taken whole or
  // not at all.
  EXPECT_EQ(c.Database.Password, "") << "a file that does not parse adds nothing";
  EXPECT_EQ(c.Server.Port, 3000);
}

TEST_F(ConfigLoad, ADirectoryNamedDotenvIsAnError) {
  fs::create_directory(dir_ / ".env");
  LogCapture logs;
  loadWith({});
  ASSERT_EQ(logs.lines().size(), 1u);
  // Opening a directory succeeds and reading it fails, so the message says read where the one for
  // a missing file says open.
  EXPECT_EQ(logs.lines()[0], "ERROR not possible to load env: read " + (dir_ / ".env").string() +
                                 ": is a directory\n");
}

TEST_F(ConfigLoad, ProcessEnvironmentAndWorkingDirectory) {
  // load() reads ".env" of the working directory into the real environment.
  writeDotenv("QEL_CONFIG_TEST_ONLY_KEY=1\nAPP_NAME=from-dotenv\n");
  // The working directory and the environment belong to the whole process, so both are put back
  // for the tests that run after this one. An APP_NAME inherited from the shell would win over the
  // file, hence it is unset before the load.
  fs::path before = fs::current_path();
  fs::current_path(dir_);
  ::unsetenv("APP_NAME");
  ::unsetenv("QEL_CONFIG_TEST_ONLY_KEY");
  ::setenv("APP_VERSION", "9.9", 1);
  Config c = load();
  // Restored before the checks, so that TearDown does not remove the directory the process is
  // standing in. The checks are EXPECT and not ASSERT, so a failure still reaches the clean-up at
  // the end.
  fs::current_path(before);
  EXPECT_EQ(c.App.Name, "from-dotenv");
  EXPECT_EQ(c.App.Version, "9.9");
  // Read back through getenv to show that the file's key reached the real environment and not just
  // a copy.
  EXPECT_STREQ(std::getenv("QEL_CONFIG_TEST_ONLY_KEY"), "1");
  ::unsetenv("APP_NAME");
  ::unsetenv("APP_VERSION");
  ::unsetenv("QEL_CONFIG_TEST_ONLY_KEY");
}

}  // namespace
}  // namespace qel::config
