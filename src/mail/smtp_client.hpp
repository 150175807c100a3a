// SendSmtp: one SMTP submission over libcurl — STARTTLS when offered (required off loopback),
// PLAIN authentication always, one recipient, then QUIT.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qel::mail {

struct SmtpSettings {
  std::string Host;
  std::int64_t Port = 0;
  std::string User;
  std::string Password;
  std::string CAFile;  // trusted certificates; empty: the system's store
  std::chrono::seconds ConnectTimeout{10};
  std::chrono::seconds TotalTimeout{30};
};

// localhost, 127.0.0.0/8 and ::1: credentials may go there without TLS.
bool IsLoopbackHost(std::string_view host);

// Fails with the client's message (no prefix); `message` is the complete mail with CR LF.
// Blocks for the whole conversation: for the mail lane, never an I/O thread.
Result<void> SendSmtp(const SmtpSettings& s, std::string_view from, std::string_view to,
                      std::string_view message);

}  // namespace qel::mail
