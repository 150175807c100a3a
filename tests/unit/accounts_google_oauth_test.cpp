/*
 * Checks the consent URL built by GoogleOAuthClient and the decoding of Google's user info answer,
 * both without a network. The URL tests parse the result back and compare decoded parameters, so
 * they do not depend on parameter order. The decoder tests cover a full profile, absent or null
 * keys, and bodies that must be refused.
 */
#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

#include <map>
#include <string>

#include "auth/google_oauth_client.hpp"

namespace qel::auth {
namespace {

// A URL that does not parse records a test failure and gives an empty map. Repeated names collapse
// to the last value, so the map's size counts distinct names.
std::map<std::string, std::string> queryOf(const std::string& url) {
  auto u = boost::urls::parse_uri(url);
  EXPECT_TRUE(u.has_value()) << url;
  std::map<std::string, std::string> q;
  if (!u) return q;
  for (auto p : u->params()) q[p.key] = p.value;
  return q;
}

config::GoogleOAuthConfig baseConfig() {
  config::GoogleOAuthConfig c;
  // The space and the '&' are deliberate: left unescaped, "&x" would arrive as a separate
  // parameter and client_id would be cut to "id 1".
  c.ClientID = "id 1&x";
  c.RedirectURL = "https://bo.example/api/v1/public/auth/google/callback";
  return c;
}

TEST(AccountsGoogleConsentURL, DefaultScopesAndOnlineAccess) {
  config::GoogleOAuthConfig c = baseConfig();
  GoogleOAuthClient client(c);
  std::string url = client.AuthCodeURL("0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(url.starts_with("https://accounts.google.com/o/oauth2/auth?")) << url;
  auto q = queryOf(url);
  EXPECT_EQ(q["response_type"], "code");
  EXPECT_EQ(q["client_id"], "id 1&x");  // escaped on the way, intact on arrival
  EXPECT_EQ(q["redirect_uri"], c.RedirectURL);
  EXPECT_EQ(q["scope"],
            "https://www.googleapis.com/auth/userinfo.email "
            "https://www.googleapis.com/auth/userinfo.profile");
  EXPECT_EQ(q["state"], "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(q["access_type"], "online");
  // The consent URL passes through the user's browser, so the secret must not be in it.
  EXPECT_EQ(q.count("client_secret"), 0u);
  // Exactly the six names checked above; an unexpected extra parameter would raise the count.
  EXPECT_EQ(q.size(), 6u);
  // Spaces travel as '+', never raw.
  EXPECT_EQ(url.find(' '), std::string::npos);
}

TEST(AccountsGoogleConsentURL, ConfiguredScopesEndpointAndNoRedirect) {
  config::GoogleOAuthConfig c = baseConfig();
  c.RedirectURL.clear();
  c.Scopes = {"openid", "email"};
  // This endpoint already has a query, so the client's own parameters must be joined with '&' and
  // not a second '?'.
  c.AuthURL = "http://127.0.0.1:9/auth?hd=example.com";
  std::string url = GoogleOAuthClient(c).AuthCodeURL("s");
  EXPECT_TRUE(url.starts_with("http://127.0.0.1:9/auth?hd=example.com&")) << url;
  auto q = queryOf(url);
  EXPECT_EQ(q["scope"], "openid email");
  EXPECT_EQ(q["hd"], "example.com");
  // count() is used because operator[] would insert an empty entry and could not tell absent from
  // empty.
  EXPECT_EQ(q.count("redirect_uri"), 0u);
}

TEST(AccountsGoogleUserInfo, DecodesGoogleShape) {
  // The locale and the nested hd object have no check below: their presence must not make decoding
  // fail.
  auto info = DecodeGoogleUserInfo(
      R"({"id":"1098","email":"a@b.pl","verified_email":true,"name":"Ala Kot",)"
      R"("given_name":"Ala","family_name":"Kot","picture":"https://lh3/x.jpg","locale":"pl",)"
      R"("hd":{"nested":[1,2]}})");
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(info->ID, "1098");
  EXPECT_EQ(info->Email, "a@b.pl");
  EXPECT_TRUE(info->VerifiedEmail);
  EXPECT_EQ(info->Name, "Ala Kot");
  EXPECT_EQ(info->GivenName, "Ala");
  EXPECT_EQ(info->FamilyName, "Kot");
  EXPECT_EQ(info->Picture, "https://lh3/x.jpg");
}

TEST(AccountsGoogleUserInfo, MissingAndNullKeysAreEmpty) {
  // Google's error answer has none of the profile keys: it decodes, unverified.
  auto err = DecodeGoogleUserInfo(R"({"error":{"code":401,"status":"UNAUTHENTICATED"}})");
  ASSERT_TRUE(err);
  EXPECT_FALSE(err->VerifiedEmail);
  EXPECT_TRUE(err->Email.empty());
  auto nulls = DecodeGoogleUserInfo(R"({"id":null,"verified_email":null,"email":"x@y"})");
  ASSERT_TRUE(nulls);
  EXPECT_TRUE(nulls->ID.empty());
  EXPECT_FALSE(nulls->VerifiedEmail);
}

TEST(AccountsGoogleUserInfo, RefusesHostileBodies) {
  const std::string tooLongEmail = std::string(256, 'a');
  // Wrong types are refused, not converted, such as "true" for a boolean or 1098 for a string id.
  // An email of 256 characters and a picture of 501 are too long. The run of 100000 brackets must
  // end in an error and not exhaust the stack through deep nesting.
  const std::string cases[] = {
      "",
      "not json",
      "[1,2]",
      R"({"verified_email":"true"})",
      R"({"id":1098})",
      R"({"email":{"x":1}})",
      R"({"email":")" + tooLongEmail + R"("})",
      R"({"picture":")" + std::string(501, 'p') + R"("})",
      R"({"id":"1"} trailing)",
      std::string(100000, '['),
  };
  for (const auto& body : cases) {
    EXPECT_FALSE(DecodeGoogleUserInfo(body)) << body.substr(0, 60);
  }
}

}  // namespace
}  // namespace qel::auth
