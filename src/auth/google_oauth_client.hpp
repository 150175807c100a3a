// The OAuth 2.0 authorization-code client for Google: the consent URL, the code exchange and
// the user-info request, over libcurl with time-outs and a cap on every answer.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "core/result.hpp"

namespace qel::auth {

inline constexpr std::string_view kGoogleAuthURL = "https://accounts.google.com/o/oauth2/auth";
inline constexpr std::string_view kGoogleTokenURL = "https://oauth2.googleapis.com/token";
inline constexpr std::string_view kGoogleUserInfoURL =
    "https://www.googleapis.com/oauth2/v2/userinfo";
inline constexpr std::string_view kGoogleScopeEmail =
    "https://www.googleapis.com/auth/userinfo.email";
inline constexpr std::string_view kGoogleScopeProfile =
    "https://www.googleapis.com/auth/userinfo.profile";

// The decoded answer of the user-info endpoint; missing keys stay empty or false.
struct GoogleUserInfo {
  std::string ID;
  std::string Email;
  bool VerifiedEmail = false;
  std::string Name;
  std::string GivenName;
  std::string FamilyName;
  std::string Picture;
};

// Decodes a user-info body: a JSON object whose known keys have their JSON types (null counts as
// absent); other keys are ignored. Values longer than the account columns are refused.
Result<GoogleUserInfo> DecodeGoogleUserInfo(std::string_view body);

// Reads the token endpoint's answer: a 2xx JSON object with a non-empty access_token of
// printable ASCII (at most 4096 bytes), which is returned. Any other status fails with Google's
// error code when it is short and printable.
Result<std::string> DecodeGoogleTokenAnswer(int status, std::string_view body);

struct HttpTimeouts {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds total{30'000};
};

class GoogleOAuthClient {
 public:
  explicit GoogleOAuthClient(const config::GoogleOAuthConfig& cfg, HttpTimeouts timeouts = {});

  // The consent-page URL for this state (response_type=code, access_type=online).
  std::string AuthCodeURL(std::string_view state) const;
  // Both calls block for the HTTPS exchange: for the outgoing lane, never an I/O thread.
  // Exchanges an authorization code for Google's access token.
  Result<std::string> Exchange(std::string_view code) const;
  // GET of the user-info endpoint with the access token as bearer; the status is not examined.
  Result<GoogleUserInfo> FetchUserInfo(std::string_view accessToken) const;

 private:
  std::string_view authURL() const;
  std::string_view tokenURL() const;
  std::string_view userInfoURL() const;

  const config::GoogleOAuthConfig& cfg_;
  HttpTimeouts timeouts_;
};

}  // namespace qel::auth
