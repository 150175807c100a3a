// SmtpServer: the real test SMTP server (tests/support/smtp_server.py on aiosmtpd) in a child
// process on a free loopback port, with its received mails, and a MIME decoder over Python's
// email package. Each test starts its own server, so parallel tests never share a mailbox.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"

namespace qel::test {

struct SmtpServerOptions {
  // Both set: STARTTLS is offered and AUTH is advertised only after it.
  std::string certFile;
  std::string keyFile;
  bool requireStartTls = false;
  // False: the server offers no AUTH mechanism at all and accepts mail without it.
  bool offerAuth = true;
  std::string user = "qel-test";
  std::string password;  // empty: a random one
};

// One accepted message: the bytes as received and the SMTP session facts.
struct ReceivedMail {
  std::string raw;
  std::string mailFrom;
  std::vector<std::string> rcptTos;
  std::string authLogin;  // empty when not authenticated
  bool tls = false;
};

class SmtpServer {
 public:
  // Throws std::runtime_error when the server does not come up within a few seconds.
  explicit SmtpServer(SmtpServerOptions options = {});
  ~SmtpServer();
  SmtpServer(const SmtpServer&) = delete;
  SmtpServer& operator=(const SmtpServer&) = delete;

  int port() const { return port_; }
  const std::string& user() const { return options_.user; }
  const std::string& password() const { return options_.password; }
  const std::string& maildir() const { return maildir_; }

  // An enabled e-mail section that delivers here (host 127.0.0.1, this user and password).
  config::EmailConfig emailConfig() const;

  // Everything received so far, in arrival order.
  std::vector<ReceivedMail> messages() const;
  // Waits until at least `count` messages have arrived or `timeout` passed; returns them all.
  std::vector<ReceivedMail> waitForMessages(
      size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  void stop();

  SmtpServerOptions options_;
  std::string dir_;
  std::string maildir_;
  int pid_ = -1;
  int port_ = 0;
};

// The mails of a maildir written by smtp_server.py (e.g. $QEL_TEST_SMTP_MAILDIR).
std::vector<ReceivedMail> ReadMaildir(const std::string& dir);

// A message as Python's email package (policy "default") reads it.
struct DecodedMail {
  std::map<std::string, std::vector<std::string>> headers;  // decoded values
  std::string fromName;
  std::string fromAddress;
  std::string contentType;
  std::string charset;
  std::string transferEncoding;
  std::string body;                  // decoded text
  std::vector<std::string> defects;  // the parser's complaints; empty for a sound mail
  // The single value of a header, "" when absent.
  std::string header(const std::string& name) const;
};
// Throws std::runtime_error when the decoder cannot run.
DecodedMail DecodeMime(std::string_view raw);

// A self-signed certificate and key for CN localhost with SANs localhost and 127.0.0.1, made by
// openssl in a fresh directory that lives until the process ends.
struct TestCertificate {
  std::string certFile;
  std::string keyFile;
};
TestCertificate MakeTestCertificate();

// A fresh directory under $QEL_TEST_TMP (or /tmp).
std::string MakeTempDir(std::string_view prefix);

}  // namespace qel::test
