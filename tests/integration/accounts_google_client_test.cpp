// The OAuth client against the local Google fake: the exchange and user-info wire format, and
// answers that are broken, hostile or too slow.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "auth/google_oauth_client.hpp"
#include "support/fake_google.hpp"

namespace qel::auth {
namespace {

using test::FakeGoogle;

// Runs the OAuth client against an in-process fake of Google and checks both halves of the
// conversation: what the client sends, and which answers it turns into errors. The fixture holds
// one fake and a configuration taken from it, and each test builds its own client on that
// configuration. A test first loads the fake with a code, a canned token answer or a delay, then
// calls the client, then reads the result and what the fake recorded.
class AccountsGoogleClient : public ::testing::Test {
 protected:
  FakeGoogle google_;
  // Members initialise in declaration order, so google_ has to stay above this line: its config()
  // is called here.
  config::GoogleOAuthConfig cfg_ = google_.config();
};

TEST_F(AccountsGoogleClient, ExchangeThenUserInfo) {
  google_.AddCode("4/0Ab-code", FakeGoogle::Profile("1098", "ala@example.com", true, "Ala", "Kot",
                                                    "https://lh3/p.jpg"));
  GoogleOAuthClient client(cfg_);
  auto token = client.Exchange("4/0Ab-code");
  ASSERT_TRUE(token) << token.error().text();

  // A copy taken before the user-info call, so the count of one covers the exchange alone. The
  // later check on the bearer header has to ask the fake again.
  auto requests = google_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].contentType, "application/x-www-form-urlencoded");
  EXPECT_TRUE(requests[0].authorization.empty()) << "credentials travel in the body";
  auto form = FakeGoogle::ParseForm(requests[0].body);
  EXPECT_EQ(form["grant_type"], "authorization_code");
  EXPECT_EQ(form["code"], "4/0Ab-code");
  EXPECT_EQ(form["client_secret"], FakeGoogle::kClientSecret);

  auto info = client.FetchUserInfo(*token);
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(info->Email, "ala@example.com");
  EXPECT_TRUE(info->VerifiedEmail);
  EXPECT_EQ(google_.requests().back().authorization, "Bearer " + *token);

  // The code is single-use.
  EXPECT_FALSE(client.Exchange("4/0Ab-code"));
}

TEST_F(AccountsGoogleClient, RefusedExchanges) {
  google_.AddCode("good", FakeGoogle::Profile("1", "a@b", true, "A", "B", ""));
  EXPECT_FALSE(GoogleOAuthClient(cfg_).Exchange("unknown"));
  config::GoogleOAuthConfig wrongSecret = cfg_;
  wrongSecret.ClientSecret = "nope";
  auto refused = GoogleOAuthClient(wrongSecret).Exchange("good");
  ASSERT_FALSE(refused);
  // The error text has to carry both the HTTP status and Google's own error code.
  EXPECT_NE(refused.error().text().find("401"), std::string::npos) << refused.error().text();
  EXPECT_NE(refused.error().text().find("invalid_client"), std::string::npos);
}

TEST_F(AccountsGoogleClient, HostileTokenAnswers) {
  struct Case {
    const char* name;
    int status;
    std::string body;
  };
  // Each row has one reason to be refused. The padded answer holds a well-formed token "a" but
  // over 2 << 20 = 2097152 bytes of filler, and the 500 answer holds a usable token, so there the
  // status alone must decide.
  const Case cases[] = {
      {"not JSON", 200, "<html>hi</html>"},
      {"no access_token", 200, R"({"token_type":"Bearer"})"},
      {"access_token not a string", 200, R"({"access_token":42})"},
      {"empty access_token", 200, R"({"access_token":""})"},
      {"header injection", 200, R"({"access_token":"abc\r\nX-Evil: 1"})"},
      {"space inside", 200, R"({"access_token":"abc def"})"},
      {"huge token", 200, R"({"access_token":")" + std::string(5000, 'a') + R"("})"},
      {"answer over the cap", 200, R"({"access_token":"a","pad":")" + std::string(2 << 20, 'x') +
                                       R"("})"},
      {"server error", 500, R"({"access_token":"looks-fine"})"},
  };
  for (const auto& c : cases) {
    google_.SetTokenAnswer(c.status, c.body);
    EXPECT_FALSE(GoogleOAuthClient(cfg_).Exchange("any")) << c.name;
  }
  EXPECT_EQ(google_.userInfoRequests(), 0);
}

TEST_F(AccountsGoogleClient, UserInfoErrorAnswerDecodesUnverified) {
  // Google's 401 body has no profile keys: the status is not examined, the profile is empty.
  auto info = GoogleOAuthClient(cfg_).FetchUserInfo("ya29.unknown");
  // Success here means only that the body decoded. A caller has to look at VerifiedEmail before
  // relying on the profile.
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_FALSE(info->VerifiedEmail);
}

TEST_F(AccountsGoogleClient, RefusesTokenThatWouldBreakTheHeader) {
  EXPECT_FALSE(GoogleOAuthClient(cfg_).FetchUserInfo("abc\r\nHost: evil"));
  // A count of zero shows the refusal came before anything was sent.
  EXPECT_EQ(google_.userInfoRequests(), 0);
}

TEST_F(AccountsGoogleClient, SlowGoogleTimesOut) {
  google_.AddCode("slow", FakeGoogle::Profile("1", "a@b", true, "A", "B", ""));
  google_.SetDelay(std::chrono::milliseconds(1500));
  GoogleOAuthClient client(cfg_, HttpTimeouts{std::chrono::milliseconds(500),
                                              std::chrono::milliseconds(300)});
  auto started = std::chrono::steady_clock::now();
  auto token = client.Exchange("slow");
  ASSERT_FALSE(token);
  // The limit sits between the two timeouts added together, 500 + 300 = 800 ms, and the fake's
  // 1500 ms delay. Finishing below 1200 ms therefore means the client gave up by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1200));
  EXPECT_NE(token.error().text().find("Timeout"), std::string::npos) << token.error().text();
  EXPECT_FALSE(client.FetchUserInfo("ya29.x"));
}

TEST(AccountsGoogleClientNoServer, UnreachableEndpointFails) {
  config::GoogleOAuthConfig c;
  // Port 1 on loopback is expected to have no listener, so the connection itself fails.
  c.TokenURL = "http://127.0.0.1:1/token";
  c.UserInfoURL = "http://127.0.0.1:1/userinfo";
  EXPECT_FALSE(GoogleOAuthClient(c).Exchange("x"));
  EXPECT_FALSE(GoogleOAuthClient(c).FetchUserInfo("x"));
  c.TokenURL = "file:///etc/passwd";
  EXPECT_FALSE(GoogleOAuthClient(c).Exchange("x")) << "only http and https";
}

}  // namespace
}  // namespace qel::auth
