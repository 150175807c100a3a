/*
 * Builds the consent URL and makes the two HTTPS calls that turn an authorization code into a
 * Google profile. AuthCodeURL starts the flow; the code that comes back goes to Exchange, and the
 * access token it returns goes to FetchUserInfo. Both calls put their request together with the
 * same helper and pass the answer to a decoder that does no network work itself, so the decoders
 * can be run on plain text.
 */
#include "auth/google_oauth_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <map>
#include <utility>
#include <vector>

#include "core/curl_http.hpp"
#include "core/io_thread.hpp"

namespace qel::auth {
namespace {

// Google's answers are a few hundred bytes; anything far larger is not Google.
constexpr size_t kMaxAnswerBytes = 1 << 20;
// Limits what FetchUserInfo will later put into a header; a token of exactly 4096 bytes still
// passes.
constexpr size_t kMaxAccessTokenBytes = 4096;

// application/x-www-form-urlencoded: unreserved characters stay, space becomes '+'.
std::string formEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes of 0x80 and up, where a signed char
  // could give a negative index. A slash, 0x2F, becomes %2F: 2 picks '2' and 15 picks 'F'.
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

// Keys in alphabetical order, as OAuth client libraries write them.
std::string encodeForm(const std::map<std::string, std::string>& values) {
  std::string out;
  for (const auto& [key, value] : values) {
    if (!out.empty()) out += '&';
    out += formEscape(key);
    out += '=';
    out += formEscape(value);
  }
  return out;
}

// A null form makes a request without a body. The form is handed on by pointer, so the caller's
// string must live until PerformHttp returns.
HttpRequest request(std::string_view url, std::vector<std::string> headers, const std::string* form,
                    const HttpTimeouts& timeouts) {
  return HttpRequest{.url = url,
                     .headers = std::move(headers),
                     .postBody = form,
                     .connectTimeout = timeouts.connect,
                     .totalTimeout = timeouts.total,
                     .maxAnswerBytes = kMaxAnswerBytes,
                     .target = "google"};
}

// Printable ASCII without spaces: safe inside an Authorization header.
bool isHeaderToken(std::string_view s) {
  // Line breaks fall outside 0x21 to 0x7e, so a value cannot start a header line of its own. An
  // empty string passes, which is why both access token checks test for emptiness themselves.
  return std::all_of(s.begin(), s.end(), [](char ch) { return ch > 0x20 && ch < 0x7f; });
}

// A short, printable excerpt of Google's error code for the log line.
std::string errorCodeOf(const boost::json::value& v) {
  const auto* obj = v.if_object();
  if (obj == nullptr) return {};
  const auto* err = obj->if_contains("error");
  if (err == nullptr || !err->is_string()) return {};
  std::string_view code = err->get_string();
  if (code.size() > 64 || !isHeaderToken(code)) return {};
  return std::string(code);
}

Result<void> readString(const boost::json::object& obj, std::string_view key, size_t maxBytes,
                        std::string& out) {
  // A missing or null key counts as success and leaves out as it was. The limit counts bytes, not
  // characters, and includes its end: a given_name of 100 bytes passes, 101 fails.
  const auto* v = obj.if_contains(key);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_string()) return Fail(Error(fmt::format("user info: {} is not a string", key)));
  if (v->get_string().size() > maxBytes) {
    return Fail(Error(fmt::format("user info: {} is too long", key)));
  }
  out = std::string(v->get_string());
  return {};
}

}  // namespace

Result<GoogleUserInfo> DecodeGoogleUserInfo(std::string_view body) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(body, ec);
  if (ec) return Fail(Error(fmt::format("user info: invalid JSON: {}", ec.message())));
  const auto* obj = v.if_object();
  if (obj == nullptr) return Fail(Error("user info: not a JSON object"));
  GoogleUserInfo info;
  // The limits are those of the account columns the values are stored in.
  QEL_TRY_VOID(readString(*obj, "id", 255, info.ID));
  QEL_TRY_VOID(readString(*obj, "email", 255, info.Email));
  QEL_TRY_VOID(readString(*obj, "name", 1024, info.Name));
  QEL_TRY_VOID(readString(*obj, "given_name", 100, info.GivenName));
  QEL_TRY_VOID(readString(*obj, "family_name", 100, info.FamilyName));
  QEL_TRY_VOID(readString(*obj, "picture", 500, info.Picture));
  // An absent flag stays false, so silence from Google never reads as a verified address. The
  // string "true" is an error, not a yes.
  if (const auto* ve = obj->if_contains("verified_email"); ve != nullptr && !ve->is_null()) {
    if (!ve->is_bool()) return Fail(Error("user info: verified_email is not a boolean"));
    info.VerifiedEmail = ve->get_bool();
  }
  return info;
}

Result<std::string> DecodeGoogleTokenAnswer(int status, std::string_view body) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(body, ec);
  // The status is judged before the parse error so that an HTML error page still reports its
  // number: 502 gives "status 502", while 400 with error invalid_grant gives "status 400,
  // invalid_grant".
  if (status < 200 || status > 299) {
    std::string code = ec ? std::string() : errorCodeOf(v);
    return Fail(Error(
        fmt::format("cannot fetch token: status {}{}{}", status, code.empty() ? "" : ", ", code)));
  }
  if (ec || !v.is_object()) return Fail(Error("cannot fetch token: answer is not a JSON object"));
  const auto* token = v.get_object().if_contains("access_token");
  if (token == nullptr || !token->is_string() || token->get_string().empty()) {
    return Fail(Error("server response missing access_token"));
  }
  std::string_view t = token->get_string();
  if (t.size() > kMaxAccessTokenBytes || !isHeaderToken(t)) {
    return Fail(Error("server response has a malformed access_token"));
  }
  return std::string(t);
}

// Only a reference to cfg is kept, so it must outlive the client; the URL getters can return views
// into it.
GoogleOAuthClient::GoogleOAuthClient(const config::GoogleOAuthConfig& cfg, HttpTimeouts timeouts)
    : cfg_(cfg), timeouts_(timeouts) {}

std::string_view GoogleOAuthClient::authURL() const {
  return cfg_.AuthURL.empty() ? kGoogleAuthURL : std::string_view(cfg_.AuthURL);
}
std::string_view GoogleOAuthClient::tokenURL() const {
  return cfg_.TokenURL.empty() ? kGoogleTokenURL : std::string_view(cfg_.TokenURL);
}
std::string_view GoogleOAuthClient::userInfoURL() const {
  return cfg_.UserInfoURL.empty() ? kGoogleUserInfoURL : std::string_view(cfg_.UserInfoURL);
}

std::string GoogleOAuthClient::AuthCodeURL(std::string_view state) const {
  std::string scope;
  if (cfg_.Scopes.empty()) {
    scope = fmt::format("{} {}", kGoogleScopeEmail, kGoogleScopeProfile);
  } else {
    scope = fmt::format("{}", fmt::join(cfg_.Scopes, " "));
  }
  std::map<std::string, std::string> q{
      {"access_type", "online"}, {"client_id", cfg_.ClientID}, {"response_type", "code"},
      {"scope", scope},          {"state", std::string(state)},
  };
  // Sent only when configured. Exchange applies the same rule, because Google expects both steps
  // to name the same redirect_uri.
  if (!cfg_.RedirectURL.empty()) q["redirect_uri"] = cfg_.RedirectURL;
  std::string_view base = authURL();
  // A configured base that already has a query is extended with '&', so /auth?x=1 continues as
  // /auth?x=1&access_type=online.
  char sep = base.find('?') == std::string_view::npos ? '?' : '&';
  return fmt::format("{}{}{}", base, sep, encodeForm(q));
}

Result<std::string> GoogleOAuthClient::Exchange(std::string_view code) const {
  RefuseBlockingOnIoThread("Google token exchange");
  std::map<std::string, std::string> form{
      {"client_id", cfg_.ClientID},
      {"client_secret", cfg_.ClientSecret},
      {"code", std::string(code)},
      {"grant_type", "authorization_code"},
  };
  if (!cfg_.RedirectURL.empty()) form["redirect_uri"] = cfg_.RedirectURL;
  std::string body = encodeForm(form);
  QEL_TRY(HttpAnswer answer,
          PerformHttp(request(
              tokenURL(),
              {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"},
              &body, timeouts_)));
  return DecodeGoogleTokenAnswer(answer.status, answer.body);
}

Result<GoogleUserInfo> GoogleOAuthClient::FetchUserInfo(std::string_view accessToken) const {
  RefuseBlockingOnIoThread("Google user info");
  // The token is pasted into a header line as it is, so it is checked here even though Exchange
  // has already done so: a caller may pass a token from elsewhere.
  if (accessToken.empty() || !isHeaderToken(accessToken)) {
    return Fail(Error("malformed access token"));
  }
  QEL_TRY(HttpAnswer answer,
          PerformHttp(request(userInfoURL(),
                              {fmt::format("Authorization: Bearer {}", accessToken),
                               "Accept: application/json"},
                              nullptr, timeouts_)));
  return DecodeGoogleUserInfo(answer.body);
}

}  // namespace qel::auth
