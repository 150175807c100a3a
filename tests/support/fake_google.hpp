// A local stand-in for Google's OAuth 2.0 token endpoint and user-info endpoint, speaking their
// wire format (form-encoded code exchange, JSON answers, bearer tokens) on 127.0.0.1.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/config.hpp"

namespace qel::test {

class FakeGoogle {
 public:
  // The client credentials and redirect URI the token endpoint accepts.
  static constexpr const char* kClientID = "fake-client-id.apps.googleusercontent.com";
  static constexpr const char* kClientSecret = "fake-client-secret";
  static constexpr const char* kRedirectURL = "http://127.0.0.1/api/v1/public/auth/google/callback";

  FakeGoogle();
  ~FakeGoogle();
  FakeGoogle(const FakeGoogle&) = delete;
  FakeGoogle& operator=(const FakeGoogle&) = delete;

  std::string baseURL() const;
  // A Google section pointing at this server, with the credentials above.
  config::GoogleOAuthConfig config() const;

  // One authorization code, valid once; its access token answers `userInfoJson` at user-info.
  void AddCode(const std::string& code, const std::string& userInfoJson);
  // A profile in Google's v2 user-info shape.
  static std::string Profile(const std::string& id, const std::string& email, bool verified,
                             const std::string& given, const std::string& family,
                             const std::string& picture);

  // Hostile or broken behaviour: a fixed raw answer for the token endpoint (status, body), a
  // delay before every answer.
  void SetTokenAnswer(int status, const std::string& body);
  void SetDelay(std::chrono::milliseconds delay);

  struct Recorded {
    std::string method;
    std::string target;
    std::string authorization;
    std::string contentType;
    std::string body;
  };
  std::vector<Recorded> requests() const;
  // An application/x-www-form-urlencoded body, decoded (first value of a key wins).
  static std::map<std::string, std::string> ParseForm(const std::string& body);
  int tokenRequests() const;
  int userInfoRequests() const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace qel::test
