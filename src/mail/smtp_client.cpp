/*
 * Sends one finished mail over SMTP with libcurl and turns the outcome into a Result. SendSmtp
 * checks the addresses, builds the server URL, sets up the transfer and runs it, blocking the
 * calling thread. Two callbacks share a Transfer: watchReplies records that the server accepted
 * the login, and readMessage hands out the message only after that. The login flag must therefore
 * be set before curl asks for the first bytes of the message.
 */
#include "mail/smtp_client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/curl_http.hpp"
#include "core/io_thread.hpp"
#include "core/metrics.hpp"
#include "core/text.hpp"

namespace qel::mail {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// State shared with the callbacks of one transfer.
struct Transfer {
  std::string_view message;
  size_t offset = 0;
  bool authenticated = false;  // the server answered 235 to our AUTH
  bool stoppedUnauthenticated = false;
};

// curl skips AUTH silently when the server offers none; the message must not go out then.
size_t readMessage(char* buf, size_t size, size_t count, void* userp) {
  auto* t = static_cast<Transfer*>(userp);
  if (!t->authenticated) {
    t->stoppedUnauthenticated = true;
    return CURL_READFUNC_ABORT;
  }
  // Copies what fits and advances the offset. With a 16384-byte buffer, a 20000-byte message goes
  // out as 16384, then 3616, then 0 bytes, and 0 tells curl that the upload is complete.
  size_t len = std::min(size * count, t->message.size() - t->offset);
  std::memcpy(buf, t->message.data() + t->offset, len);
  t->offset += len;
  return len;
}

// Sees the server's reply lines only (never what we send, which holds the credentials).
int watchReplies(CURL*, curl_infotype type, char* data, size_t size, void* userp) {
  // 235 is SMTP's reply code for a successful authentication.
  if (type == CURLINFO_HEADER_IN && std::string_view(data, size).starts_with("235")) {
    static_cast<Transfer*>(userp)->authenticated = true;
  }
  return 0;
}

// Setting the parts one by one lets curl check the host, instead of parsing a URL joined from
// strings. The caller owns the returned handle.
Result<std::unique_ptr<CURLU, UrlDeleter>> serverUrl(const SmtpSettings& s) {
  if (s.Host.empty()) return Fail(Error("no SMTP host configured"));
  if (s.Port <= 0 || s.Port > 65535) return Fail(Error("invalid SMTP port"));
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return Fail(Error("out of memory"));
  // An IPv6 literal goes into the URL in brackets.
  std::string host = s.Host;
  if (host.find(':') != std::string::npos && !host.starts_with("[")) host = "[" + host + "]";
  std::string port = std::to_string(s.Port);
  if (curl_url_set(url.get(), CURLUPART_SCHEME, "smtp", 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_PORT, port.c_str(), 0) != CURLUE_OK) {
    return Fail(Error("invalid SMTP host"));
  }
  return url;
}

// Takes unsigned char so that UTF-8 bytes from 0x80 up do not turn negative and count as control
// characters.
bool hasControlChar(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
  if (ToLower(host) == "localhost") return true;
  std::string h(host);
  // inet_pton does not accept brackets: "[::1]" becomes "::1" here.
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  // Other names are not resolved, so a name that merely points to this machine counts as remote
  // and needs TLS.
  return false;
}

Result<void> SendSmtp(const SmtpSettings& s, std::string_view from, std::string_view to,
                      std::string_view message) {
  RefuseBlockingOnIoThread("SMTP send");
  // A line break would let an address smuggle in SMTP commands or headers; a NUL would cut it.
  if (HasLineBreak(to) || hasControlChar(to)) {
    return Fail(Error("recipient address contains a line break or control character"));
  }
  if (HasLineBreak(from) || hasControlChar(from)) {
    return Fail(Error("sender address contains a line break or control character"));
  }
  CurlGlobalInit();
  QEL_TRY(auto url, serverUrl(s));
  CurlEasy curl(curl_easy_init());
  if (!curl) return Fail(Error("cannot create an SMTP client"));
  CURL* h = curl.get();

  Transfer transfer{message};
  char errorText[CURL_ERROR_SIZE] = {0};
  std::string envelopeFrom = "<" + std::string(from) + ">";
  std::string envelopeTo = "<" + std::string(to) + ">";
  CurlSlist rcpt;
  QEL_TRY_VOID(CurlAppend(rcpt, envelopeTo));

  curl_easy_setopt(h, CURLOPT_CURLU, url.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp");
  // Keeps libcurl from using signals for its timeouts, which is unsuitable in a process with many
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, CurlMillis(s.ConnectTimeout));
  // Covers the whole transfer, connecting included: with the defaults, a connect that took 10
  // seconds leaves 20 for the rest.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, CurlMillis(s.TotalTimeout));
  // Off loopback the credentials must only travel inside TLS, so STARTTLS is required there.
  curl_easy_setopt(h, CURLOPT_USE_SSL,
                   static_cast<long>(IsLoopbackHost(s.Host) ? CURLUSESSL_TRY : CURLUSESSL_ALL));
  // These two check the certificate chain and the host name. They also apply on loopback whenever
  // the server offers STARTTLS there.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!s.CAFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, s.CAFile.c_str());
  curl_easy_setopt(h, CURLOPT_USERNAME, s.User.c_str());
  curl_easy_setopt(h, CURLOPT_PASSWORD, s.Password.c_str());
  curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN");
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, envelopeFrom.c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, readMessage);
  curl_easy_setopt(h, CURLOPT_READDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, watchReplies);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &transfer);
  // curl calls the debug function only in verbose mode, so without this no login would be noticed
  // and readMessage would stop every mail.
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);

  CURLcode rc = PerformCurl(h);  // the mail lane's abort ends it at the shutdown deadline
  // Counts each transfer that was run once; a call refused earlier, for a bad address or port, is
  // not counted.
  metrics::Metrics().CountOutgoing(
      "smtp", rc == CURLE_OK && !transfer.stoppedUnauthenticated ? "ok" : "error");
  // Tested before `rc`, because the abort from readMessage also makes the transfer fail, and
  // curl's own text would not name the missing login.
  if (transfer.stoppedUnauthenticated) {
    return Fail(Error("the SMTP server did not authenticate us (no PLAIN authentication offered)"));
  }
  if (rc != CURLE_OK) {
    // The buffer holds curl's detailed message if it wrote one; otherwise the general text for the
    // code is used.
    return Fail(Error(errorText[0] != '\0' ? std::string(errorText) : curl_easy_strerror(rc)));
  }
  return {};
}

}  // namespace qel::mail
