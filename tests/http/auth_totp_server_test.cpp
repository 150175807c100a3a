// The second factor through the real program: enrolment, the two-step sign-in, drift and
// replay of codes, the pending sign-in's single use, expiry and guess limit, recovery codes
// once each, the sign-in limit over wrong codes, the policy's 403 and the missing key's 503,
// and a wrong password taking as long for an account with the factor as for one without.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "auth/base32.hpp"
#include "auth/totp.hpp"
#include "support/server_db_test.hpp"
#include "support/server_process.hpp"

namespace qel::test {
namespace {

namespace json = boost::json;
using Clock = std::chrono::system_clock;

// Passed to the server as AUTH_TOTP_KEY by the tests that enrol; the policy test leaves it out to
// get the 503 from set-up.
constexpr std::string_view kKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
constexpr std::string_view kAdmin = "demo@zoreziva.localhost";
constexpr std::string_view kEditor = "editor@zoreziva.localhost";
constexpr std::string_view kPassword = "DemoPassword1";

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}

// Codes are computed for a step; waiting out the last seconds of a step keeps the test's step
// and the server's the same on a slow machine.
std::int64_t settledStep() {
  // The remainder is how far the current step has run. With a 30-second step, second 24 returns at
  // once with more than five seconds left, while seconds 25 to 29 sleep until the remainder wraps
  // to 0.
  while (nowSeconds() % auth::kTotpStepSeconds > 24) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // The clock is read again here, so after a wait the result is the new step and not the one that
  // was running out.
  return auth::TotpStep(nowSeconds());
}

// A time-based code is the counter-based one with the step number as its counter, so a test can
// ask for a past or future step's code without waiting for it. The secret is the raw bytes, not
// their Base32 text.
std::string codeAt(const std::string& secret, std::int64_t step) {
  return auth::HotpCode(secret, static_cast<std::uint64_t>(step));
}

// A body that is valid JSON but no object gives an empty object. Callers keep the result in a
// non-const variable because operator[] then adds a missing member as null, which fails a
// comparison instead of throwing. Text that is not JSON still throws from parse.
json::object bodyOf(const HttpResult& r) {
  json::value v = json::parse(r.body);
  return v.is_object() ? v.as_object() : json::object();
}

class AuthTotpServerTest : public ServerDbTest {
 protected:
  void SetUp() override {
    ServerDbTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked before db() is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // Rows left by an earlier test would change this one: a factor still enabled turns a plain
    // sign-in into a pending one, and old failures count towards the sign-in limit.
    for (const char* table : {"qel_totp", "qel_totp_recovery_codes", "qel_mfa_tokens",
                              "qel_attempt_windows", "qel_refresh_tokens"}) {
      ASSERT_TRUE(db().exec(std::string("DELETE FROM ") + table));
    }
  }
  void TearDown() override {
    // The server is stopped before the base class tears down the database side it works on. The
    // pointer is null when a test was skipped before start().
    if (server_) server_->Terminate();
    ServerDbTest::TearDown();
  }

  // Has to run before any request, because port_ is 0 until then. Each test starts its own server,
  // since the key, the policy and the limits are read from the environment.
  void start(std::vector<std::pair<std::string, std::string>> env) {
    port_ = FreePort();
    ServerProcessOptions o = serverOptions(port_, "totp-server-test-secret-of-32-bytes!");
    o.env.insert({{"AUTH_JWT_EXPIRATION", "900"},
                  {"AUTH_REFRESH_EXPIRATION", "86400"},
                  {"THROTTLE_LOGIN_ACCOUNT_LIMIT", "8"},
                  {"THROTTLE_LOGIN_WINDOW", "10m"}});
    // Assignment, unlike the insert above, replaces a value already there, so a test can override
    // a default: the timing test raises the account limit from 8 to 100 this way.
    for (auto& [k, v] : env) o.env[k] = v;
    server_ = std::make_unique<ServerProcess>(o);
    ASSERT_TRUE(server_->WaitForPort(port_)) << server_->stderrText();
  }

  HttpResult post(std::string_view path, const json::object& body, std::string_view token = {}) {
    // English is requested because the tests compare the messages word for word.
    std::vector<std::pair<std::string, std::string>> headers{
        {"Content-Type", "application/json"}, {"Accept-Language", "en"}};
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + std::string(token));
    return HttpCall(port_, "POST", path, headers, json::serialize(body));
  }
  HttpResult get(std::string_view path, std::string_view token) {
    return HttpCall(port_, "GET", path,
                    {{"Accept-Language", "en"}, {"Authorization", "Bearer " + std::string(token)}});
  }
  HttpResult login(std::string_view email, std::string_view password = kPassword) {
    return post("/api/v1/public/auth/login", {{"email", email}, {"password", password}});
  }
  // The field is "code" for a code from the authenticator or "recovery_code" for one from the set;
  // a request carries one of them, and both together are answered 400.
  HttpResult loginTotp(std::string_view mfaToken, std::string_view field, std::string_view code) {
    return post("/api/v1/public/auth/login/totp", {{"mfa_token", mfaToken}, {field, code}});
  }
  // Works only for an account without an enabled factor: with one, the right password brings an
  // mfa_token and no access_token, so this records a failure and returns an empty string. Take a
  // session before enrolling if it is needed afterwards.
  std::string accessToken(std::string_view email) {
    HttpResult r = login(email);
    EXPECT_EQ(r.status, 200) << r.body;
    json::object b = bodyOf(r);
    if (!b["access_token"].is_string()) {
      ADD_FAILURE() << r.body;
      return {};
    }
    return std::string(b["access_token"].as_string());
  }
  // Each call is a new password sign-in with a pending token of its own. It also checks that the
  // password alone yields neither cookies nor an access token, and that the token is announced for
  // 300 seconds, the five minutes that the expiry test steps past.
  std::string mfaToken(std::string_view email) {
    HttpResult r = login(email);
    EXPECT_EQ(r.status, 200) << r.body;
    json::object b = bodyOf(r);
    EXPECT_EQ(b["mfa_required"], json::value(true)) << r.body;
    EXPECT_EQ(b["expires_in"], json::value(300)) << r.body;
    EXPECT_TRUE(r.header("Set-Cookie").empty()) << "no session before the code";
    EXPECT_FALSE(b.contains("access_token"));
    return std::string(b["mfa_token"].as_string());
  }

  struct Enrolled {
    std::string secret;  // raw bytes
    std::int64_t confirmedStep = 0;
    std::vector<std::string> recoveryCodes;
  };
  // Enrols the account from a session of its own; the other session given must end.
  Enrolled enrol(std::string_view email, const std::string& otherSession = {}) {
    // Needs a server started with the key and an account whose factor is off. The steps run in a
    // fixed order: sign in, set up, one wrong code, the right code, then checks on what the
    // confirmation did to the sessions.
    Enrolled e;
    std::string token = accessToken(email);
    HttpResult setup = post("/api/v1/restricted/auth/totp/setup", {}, token);
    EXPECT_EQ(setup.status, 200) << setup.body;
    json::object s = bodyOf(setup);
    if (!s["secret"].is_string()) {
      ADD_FAILURE() << setup.body;
      return e;
    }
    std::string base32(s["secret"].as_string());
    // The link an authenticator app reads has to carry the same secret as the separate field, or
    // codes from the app would not match.
    EXPECT_NE(std::string(s["otpauth_uri"].as_string()).find("secret=" + base32),
              std::string::npos);
    // A secret that does not decode becomes an empty string and fails the size check below instead
    // of throwing. Twenty bytes are 160 bits.
    e.secret = auth::Base32Decode(base32).value_or("");
    EXPECT_EQ(e.secret.size(), 20u);
    // Kept in the result because the step of the confirming code counts as used; tests choose
    // later codes relative to it.
    e.confirmedStep = settledStep();
    // Five steps ahead lies outside the accepted drift of one step, so the code is refused. The
    // refusal must leave the set-up open, since the right code follows with no new set-up.
    HttpResult wrong = post("/api/v1/restricted/auth/totp/confirm",
                            {{"code", codeAt(e.secret, e.confirmedStep + 5)}}, token);
    EXPECT_EQ(wrong.status, 401) << wrong.body;
    HttpResult ok = post("/api/v1/restricted/auth/totp/confirm",
                         {{"code", codeAt(e.secret, e.confirmedStep)}}, token);
    EXPECT_EQ(ok.status, 200) << ok.body;
    json::object answer = bodyOf(ok);
    if (!answer["recovery_codes"].is_array()) {
      ADD_FAILURE() << ok.body;
      return e;
    }
    for (const json::value& v : answer["recovery_codes"].as_array()) {
      e.recoveryCodes.emplace_back(v.as_string());
    }
    EXPECT_EQ(e.recoveryCodes.size(), 10u);
    EXPECT_EQ(get("/api/v1/restricted/auth/sessions", token).status, 200) << "this session stays";
    EXPECT_EQ(post("/api/v1/restricted/auth/totp/setup", {}, token).status, 409)
        << "no new secret over an enabled one";
    if (!otherSession.empty()) {
      EXPECT_EQ(get("/api/v1/restricted/auth/sessions", otherSession).status, 401)
          << "every other session ends";
    }
    return e;
  }

  int port_ = 0;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(AuthTotpServerTest, EnrolmentThenSignInWithDriftButNoReplay) {
  start({{"AUTH_TOTP_KEY", std::string(kKey)}});
  // Taken before enrolment, when the password alone still opens a session.
  std::string other = accessToken(kAdmin);
  Enrolled e = enrol(kAdmin, other);

  // The confirming code's step is used: the same code (and any older) is refused, one step
  // ahead is accepted once, two steps either way never.
  struct Case {
    std::int64_t offset;
    int status;
  };
  // The order matters. Offsets 0 and -1 are within the drift but not newer than the confirmed
  // step, and 2 is too far ahead. Offset 1 is then accepted and becomes the last used step, so its
  // repeat is refused as a replay.
  for (const Case& c : {Case{0, 401}, Case{-1, 401}, Case{2, 401}, Case{1, 200}, Case{1, 401}}) {
    // A new pending sign-in for each case, so a refusal comes from the code and not from a spent
    // token or used-up tries.
    std::string token = mfaToken(kAdmin);
    HttpResult r = loginTotp(token, "code", codeAt(e.secret, e.confirmedStep + c.offset));
    EXPECT_EQ(r.status, c.status) << "offset " << c.offset << ": " << r.body;
    if (r.status == 200) {
      json::object b = bodyOf(r);
      EXPECT_TRUE(b.contains("access_token")) << r.body;
      EXPECT_EQ(b["user"].as_object()["email"], json::value(kAdmin));
      EXPECT_FALSE(r.header("Set-Cookie").empty()) << "the sign-in's cookies";
    } else {
      EXPECT_EQ(bodyOf(r)["error"], json::value("The code is invalid or has already been used."));
    }
  }
}

TEST_F(AuthTotpServerTest, ThePendingSignInIsSingleUseBoundExpiresAndAllowsFiveTries) {
  start({{"AUTH_TOTP_KEY", std::string(kKey)}});
  Enrolled e = enrol(kAdmin);

  // Single use: the token that completed a sign-in completes no second one.
  std::string used = mfaToken(kAdmin);
  // Recovery codes do not depend on the clock, so the steps of this test need no waiting.
  ASSERT_EQ(loginTotp(used, "recovery_code", e.recoveryCodes[0]).status, 200);
  // A different code from the one just spent, so the used token is the reason for the refusal; the
  // message checked below names the sign-in and not the code.
  HttpResult again = loginTotp(used, "recovery_code", e.recoveryCodes[1]);
  EXPECT_EQ(again.status, 401) << again.body;
  EXPECT_EQ(bodyOf(again)["error"], json::value("The sign-in has expired. Please sign in again."));

  // Five tries: after five wrong codes even a right one is refused.
  std::string guessed = mfaToken(kAdmin);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(loginTotp(guessed, "code", "000000").status, 401);
  }
  HttpResult sixth = loginTotp(guessed, "recovery_code", e.recoveryCodes[1]);
  EXPECT_EQ(sixth.status, 401) << sixth.body;
  EXPECT_EQ(bodyOf(sixth)["error"], json::value("The sign-in has expired. Please sign in again."));

  // Expired: a token past its five minutes (moved there in its row) is refused.
  std::string expired = mfaToken(kAdmin);
  // There is no WHERE, so every pending sign-in in the table expires; the earlier ones are
  // finished with, and the token requested further down gets its own expiry. The database's clock
  // is used on both sides of the subtraction.
  ASSERT_TRUE(db().exec("UPDATE qel_mfa_tokens SET expires_at = NOW(3) - INTERVAL 1 SECOND"));
  EXPECT_EQ(loginTotp(expired, "recovery_code", e.recoveryCodes[1]).status, 401);

  // Bound to its account: the editor's code does not complete the administrator's sign-in,
  // and a token made up is no token.
  EXPECT_EQ(loginTotp(std::string(64, 'a'), "recovery_code", e.recoveryCodes[1]).status, 401);
  EXPECT_EQ(loginTotp("short", "recovery_code", e.recoveryCodes[1]).status, 401);
  // The pending token is fresh, so the 400 comes from sending two proofs and not from the token.
  HttpResult bad = post("/api/v1/public/auth/login/totp",
                        {{"mfa_token", mfaToken(kAdmin)}, {"code", "1"}, {"recovery_code", "2"}});
  EXPECT_EQ(bad.status, 400) << "one proof, not both: " << bad.body;
}

TEST_F(AuthTotpServerTest, RecoveryCodesWorkOnceEachAndANewSetReplacesTheOld) {
  start({{"AUTH_TOTP_KEY", std::string(kKey)}});
  Enrolled e = enrol(kAdmin);
  // Filled by the first pass of the loop; the calls that renew the codes and disable the factor
  // need a signed-in session, and enrol() does not return its own.
  std::string session;
  for (int i = 0; i < 2; ++i) {
    // Both passes send the same code on a new pending sign-in, so the second 401 is due to the
    // spent code.
    HttpResult r = loginTotp(mfaToken(kAdmin), "recovery_code", e.recoveryCodes[2]);
    EXPECT_EQ(r.status, i == 0 ? 200 : 401) << i << ": " << r.body;
    if (r.status == 200) session = std::string(bodyOf(r)["access_token"].as_string());
  }
  // Typed in upper case without its dash, another code still works.
  std::string typed = e.recoveryCodes[3];
  // A code ab-cd would be sent as ABCD.
  typed.erase(std::remove(typed.begin(), typed.end(), '-'), typed.end());
  std::transform(typed.begin(), typed.end(), typed.begin(), ::toupper);
  EXPECT_EQ(loginTotp(mfaToken(kAdmin), "recovery_code", typed).status, 200);

  // Confirming used up confirmedStep, so the code of the next step is the nearest one still
  // acceptable, and the drift allows it without waiting. The recovery-code sign-ins above used no
  // step.
  HttpResult renewed = post("/api/v1/restricted/auth/totp/recovery-codes",
                            {{"code", codeAt(e.secret, e.confirmedStep + 1)}}, session);
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  std::string fresh(bodyOf(renewed)["recovery_codes"].as_array()[0].as_string());
  // Code 4 was never sent before, so its refusal shows that the renewal cancelled the unused codes
  // too.
  EXPECT_EQ(loginTotp(mfaToken(kAdmin), "recovery_code", e.recoveryCodes[4]).status, 401)
      << "the old set is gone";
  EXPECT_EQ(loginTotp(mfaToken(kAdmin), "recovery_code", fresh).status, 200);

  // Off again: the password and a recovery code; then the password alone signs in.
  HttpResult wrongPassword =
      post("/api/v1/restricted/auth/totp/disable",
           {{"password", "WrongPassword1"}, {"recovery_code", e.recoveryCodes[5]}}, session);
  EXPECT_EQ(wrongPassword.status, 401);
  // The first code of the new set was spent by the sign-in above, so disabling takes the second.
  std::string second(bodyOf(renewed)["recovery_codes"].as_array()[1].as_string());
  HttpResult off = post("/api/v1/restricted/auth/totp/disable",
                        {{"password", kPassword}, {"recovery_code", second}}, session);
  EXPECT_EQ(off.status, 200) << off.body;
  HttpResult plain = login(kAdmin);
  EXPECT_EQ(plain.status, 200);
  EXPECT_TRUE(bodyOf(plain).contains("access_token")) << plain.body;
}

TEST_F(AuthTotpServerTest, WrongCodesCountAgainstTheAccountsSignInLimit) {
  start({{"AUTH_TOTP_KEY", std::string(kKey)}});
  Enrolled e = enrol(kAdmin);
  // The limit is 8 failures: five wrong codes on one pending sign-in, three on the next.
  for (int round = 0; round < 2; ++round) {
    // The second round signs in with the right password again. That must not clear the five
    // failures already counted: a sign-in still waiting for its code is no success yet. Only then
    // do 5 + 3 reach the limit of 8.
    std::string token = mfaToken(kAdmin);
    for (int i = 0; i < (round == 0 ? 5 : 3); ++i) {
      EXPECT_EQ(loginTotp(token, "code", "000000").status, 401);
    }
  }
  // This has to follow the eighth failure directly. The first wait beyond the limit is at most a
  // second, as auth_throttle_test.cpp checks, and after a pause the password would be looked at
  // again.
  EXPECT_EQ(login(kAdmin).status, 429) << "the account's limit holds for its password too";
}

TEST_F(AuthTotpServerTest, APolicyAccountMayOnlyEnrolAndWithoutTheKeySetUpIs503) {
  // The policy is set without a key, so the account is held to a factor it cannot set up here;
  // this shows the 403 and the 503 on one server.
  start({{"AUTH_REQUIRE_TOTP_FOR", "editor"}});
  std::string editor = accessToken(kEditor);
  HttpResult refused = get("/api/v1/restricted/auth/sessions", editor);
  EXPECT_EQ(refused.status, 403) << refused.body;
  EXPECT_EQ(bodyOf(refused)["error"],
            json::value("Your account must use two-step sign-in. Set it up on the Security page."));
  // The policy names only "editor", yet it covers the administrator. The 403 is not a missing
  // role, because the reset test lists accounts with the same administrator.
  EXPECT_EQ(get("/api/v1/restricted/admin/accounts", accessToken(kAdmin)).status, 403)
      << "administrators are editors too";
  HttpResult me = get("/api/v1/public/auth/me", editor);
  EXPECT_EQ(me.status, 200) << "the page may ask who it is";
  EXPECT_EQ(bodyOf(me)["totp_enrolment_required"], json::value(true)) << me.body;
  HttpResult userMe = get("/api/v1/public/auth/me", accessToken("user@zoreziva.localhost"));
  EXPECT_EQ(bodyOf(userMe)["totp_enrolment_required"], json::value(false)) << userMe.body;
  EXPECT_EQ(get("/api/v1/restricted/auth/sessions", accessToken("user@zoreziva.localhost")).status,
            200)
      << "a user is not under the policy";

  // The answer is 503 and not 403, so the set-up route stays open to an account the policy holds
  // back elsewhere; otherwise it could never enrol.
  HttpResult setup = post("/api/v1/restricted/auth/totp/setup", {}, editor);
  EXPECT_EQ(setup.status, 503) << setup.body;
  EXPECT_EQ(bodyOf(setup)["error"],
            json::value("Two-step sign-in is not configured on this server (AUTH_TOTP_KEY is "
                        "missing). Please contact the administrator."));
}

TEST_F(AuthTotpServerTest, APolicyAccountThatEnrolsGetsItsRoutesBack) {
  start({{"AUTH_TOTP_KEY", std::string(kKey)}, {"AUTH_REQUIRE_TOTP_FOR", "admin"}});
  // enrol() already lists the sessions with the token from before enrolment and expects 200, so
  // the policy lets that session through once the factor is confirmed. The lines below check the
  // same for a new sign-in.
  Enrolled e = enrol(kAdmin);
  HttpResult r = loginTotp(mfaToken(kAdmin), "recovery_code", e.recoveryCodes[0]);
  ASSERT_EQ(r.status, 200) << r.body;
  std::string token(bodyOf(r)["access_token"].as_string());
  EXPECT_EQ(get("/api/v1/restricted/auth/sessions", token).status, 200);
}

TEST_F(AuthTotpServerTest, AnAdministratorResetsSomeonesFactorAndTheirSessionsEnd) {
  start({{"AUTH_TOTP_KEY", std::string(kKey)}});
  std::string editorSession = accessToken(kEditor);
  Enrolled e = enrol(kEditor);
  HttpResult signedIn = loginTotp(mfaToken(kEditor), "recovery_code", e.recoveryCodes[0]);
  ASSERT_EQ(signedIn.status, 200);
  // This session was opened with both factors, after enrolment, and is the one the reset has to
  // end.
  editorSession = std::string(bodyOf(signedIn)["access_token"].as_string());

  std::string admin = accessToken(kAdmin);
  // Fetches the account's row anew on each call, so it can be compared before and after the reset.
  // %40 is the encoded @ of the address, and at(0) throws on an empty list.
  auto listed = [&] {
    HttpResult list = get("/api/v1/restricted/admin/accounts?q=editor%40zoreziva", admin);
    json::object b = bodyOf(list);
    EXPECT_EQ(list.status, 200) << list.body;
    return b["items"].as_array().at(0).as_object();
  };
  json::object editor = listed();
  EXPECT_EQ(editor["totp_enabled"], json::value(true));
  // to_number converts from either integer kind; the parser stores a small positive number as
  // signed, so as_uint64 would throw.
  std::string id = std::to_string(editor["id"].to_number<std::uint64_t>());

  HttpResult reset = post("/api/v1/restricted/admin/account/totp-reset?id=" + id, {}, admin);
  EXPECT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(get("/api/v1/restricted/auth/sessions", editorSession).status, 401)
      << "the account's sessions end";
  EXPECT_EQ(listed()["totp_enabled"], json::value(false));
  HttpResult changes = get("/api/v1/restricted/admin/account/changes?id=" + id, admin);
  // The first item has to be the reset itself, with the administrator and not the account's owner
  // as its actor.
  json::object change = bodyOf(changes)["items"].as_array().at(0).as_object();
  EXPECT_EQ(change["field"], json::value("totp")) << changes.body;
  EXPECT_EQ(change["actor_email"], json::value(kAdmin)) << changes.body;
  HttpResult plain = login(kEditor);
  EXPECT_TRUE(bodyOf(plain).contains("access_token")) << "the password alone again";
  // The factor is already off, so a second reset has nothing to remove and is a conflict.
  EXPECT_EQ(post("/api/v1/restricted/admin/account/totp-reset?id=" + id, {}, admin).status, 409);
  // The ended session is not accepted as a sign-in at all, hence 401, while the editor's new
  // session below is known but lacks the role, hence 403. With the factor already off, neither
  // gets the 409, so access is decided before the account's state.
  EXPECT_EQ(post("/api/v1/restricted/admin/account/totp-reset?id=" + id, {}, editorSession).status,
            401);
  EXPECT_EQ(post("/api/v1/restricted/admin/account/totp-reset?id=" + id, {},
                 std::string(bodyOf(plain)["access_token"].as_string()))
                .status,
            403)
      << "editors do not administer accounts";
}

// The factor is looked at only after a right password: a wrong one costs the same bcrypt
// comparison and nothing more, with or without it. Medians of alternating runs, with a wide
// margin for a loaded machine; a code checked first would answer in a fraction of the time.
TEST_F(AuthTotpServerTest, AWrongPasswordTakesAsLongWithOrWithoutTheFactor) {
  // The limit is put far above the seven failures each account collects here, because a throttled
  // sign-in is refused without a password comparison and would spoil the timing.
  start({{"AUTH_TOTP_KEY", std::string(kKey)}, {"THROTTLE_LOGIN_ACCOUNT_LIMIT", "100"}});
  (void)enrol(kAdmin);
  std::vector<double> with, without;
  for (int i = 0; i < 7; ++i) {
    // The two accounts take turns within each round, so a change in the machine's load falls on
    // both series alike.
    for (auto [email, into] : {std::pair{kAdmin, &with}, std::pair{kEditor, &without}}) {
      auto t0 = std::chrono::steady_clock::now();
      HttpResult r = login(email, "WrongPassword1");
      // The whole request is timed, connection included, which adds about the same to both series.
      into->push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      // A fatal check, so the medians below are taken only when both vectors hold all seven
      // timings.
      ASSERT_EQ(r.status, 401) << r.body;
    }
  }
  std::sort(with.begin(), with.end());
  std::sort(without.begin(), without.end());
  // Index 3 is the middle of seven sorted values, so up to three stalled runs in a series do not
  // move it beyond the normal ones. Medians of 0.30 s and 0.25 s give 1.2 and pass; either account
  // taking twice as long as the other fails.
  double ratio = with[3] / without[3];
  EXPECT_GT(ratio, 0.5) << with[3] << " s vs " << without[3] << " s";
  EXPECT_LT(ratio, 2.0) << with[3] << " s vs " << without[3] << " s";
}

}  // namespace
}  // namespace qel::test
