// The whole configuration of the process, read once from the environment (and .env) at start-up.
// Each section lists its fields with their `env` descriptors in env_sections.cpp; load.hpp
// loads them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::config {

using Duration = std::chrono::nanoseconds;

struct ServerConfig {
  std::int64_t Port = 0;
  std::string Host;
  std::int64_t MaxConnections = 0;
  std::int64_t MaxConnectionsPerClient = 0;
  std::int64_t BodyBudget = 0;  // bytes
  std::int64_t BodyBudgetPerClient = 0;  // bytes; 0: a sixteenth of BodyBudget
  std::int64_t MinBodyRate = 0;          // bytes per second; 0: no minimum
  // Precompressed build files and gzip for JSON answers over 1 KiB, to clients that accept them.
  bool Compression = true;
  // The separate /metrics listener; port 0 keeps it off.
  std::string MetricsHost;
  std::int64_t MetricsPort = 0;
  std::string LogFormat;  // "text" or "json"
  std::string InstanceID;  // names this process in JSON log lines; "" = host name and pid
  // A log line repeated within the window is written once and then summed up; at most
  // LogRepeatLimit lines of one kind per window (0: no limit). A window of 0 writes every line.
  Duration LogRepeatWindow{0};
  std::int64_t LogRepeatLimit = 0;
};

struct DatabaseConfig {
  std::string Host;
  std::int64_t Port = 0;
  std::string User;
  std::string Password;
  std::string Name;
  std::string SSLMode;
  std::int64_t MaxIdleConns = 0;
  std::int64_t MaxOpenConns = 0;
  Duration ConnMaxLifetime{0};
  // A database that accepts connections but stops answering must not hold a request forever;
  // 0 turns a time-out off.
  Duration ConnectTimeout{std::chrono::seconds(5)};
  Duration ReadTimeout{std::chrono::seconds(30)};
  Duration WriteTimeout{std::chrono::seconds(30)};
  Duration PoolWaitTimeout{std::chrono::seconds(10)};  // for a free connection at MaxOpenConns

  // "user:password@tcp(host:port)/name?..." — carries the password: never log it.
  std::string GetDSN() const;
};

struct AuthConfig {
  std::string JWTSecret;
  std::int64_t JWTExpiration = 0;      // seconds
  std::int64_t RefreshExpiration = 0;  // seconds
  std::string TOTPKey;                 // base64 of the 32-byte key sealing TOTP secrets
  std::string RequireTOTPFor;          // none | admin | editor
};

struct GoogleOAuthConfig {
  std::string ClientID;
  std::string ClientSecret;
  std::string RedirectURL;
  std::vector<std::string> Scopes;
  std::string AuthURL;
  std::string TokenURL;
  std::string UserInfoURL;
};

struct OAuthConfig {
  GoogleOAuthConfig Google;
};

struct AppConfig {
  std::string Name;
  std::string Version;
  std::string Environment;
  std::string BaseURL;
};

struct EmailConfig {
  std::string SMTPHost;
  std::int64_t SMTPPort = 0;
  std::string SMTPUser;
  std::string SMTPPassword;
  std::string FromEmail;
  std::string FromName;
  std::string AdminEmail;
  std::string SMTPCAFile;
  bool Enabled = false;
};

struct I18n {
  std::vector<std::string> Langs;
};

struct PdfPrinter {
  std::string ServerUrl;
};

// Sliding-window limits of the account endpoints, counted in the database so that every
// instance shares them. A limit of 0 switches that limit off.
struct ThrottleConfig {
  // Failed sign-ins of one account from one client address (or one known device) before each
  // further failure doubles the wait after it.
  std::int64_t LoginAccountLimit = 0;
  std::int64_t LoginAddressLimit = 0;  // failed sign-ins per client address within LoginWindow
  Duration LoginWindow{0};
  // Failed sign-ins of one account from all unknown devices together within LoginAccountCapWindow.
  std::int64_t LoginAccountCap = 0;
  Duration LoginAccountCapWindow{0};
  std::int64_t RegisterLimit = 0;              // per client address within AccountFlowWindow
  std::int64_t ForgotPasswordLimit = 0;        // per client address within AccountFlowWindow
  std::int64_t CompleteRegistrationLimit = 0;  // per client address within AccountFlowWindow
  Duration AccountFlowWindow{0};
  // Addresses or CIDR blocks of the proxies whose X-Forwarded-For is believed.
  std::vector<std::string> TrustedProxies;
};

// The lanes of slow work: threads and how many more calls may wait for one. A call over the
// queue is answered 503 with Retry-After at once.
struct LanesConfig {
  std::int64_t BcryptThreads = 0;  // 0: one per core
  std::int64_t BcryptQueue = 0;
  std::int64_t MailThreads = 0;
  std::int64_t MailQueue = 0;
  std::int64_t OutgoingThreads = 0;  // calls to the model and to Google
  std::int64_t OutgoingQueue = 0;
  std::int64_t TranslationsPerAccount = 0;  // machine translations at once per account; over: 429
};

struct Config {
  ServerConfig Server;
  DatabaseConfig Database;
  AuthConfig Auth;
  OAuthConfig OAuth;
  AppConfig App;
  EmailConfig Email;
  ::qel::config::I18n I18n;
  ::qel::config::PdfPrinter Pdf;
  ThrottleConfig Throttle;
  LanesConfig Lanes;
};

}  // namespace qel::config
