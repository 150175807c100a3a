// MimeMessage: the bytes of one HTML mail as handed to the SMTP server — header lines, an empty
// line and the base64 body, all with CR LF line ends.
#pragma once

#include <string>
#include <string_view>

#include "core/time.hpp"

namespace qel::mail {

struct MimeMessage {
  std::string FromName;
  std::string FromEmail;
  std::string To;
  std::string Subject;
  std::string HtmlBody;  // UTF-8
  Time Date{};
  std::string MessageID;  // "<...@...>"
};

std::string BuildMimeMessage(const MimeMessage& m);

// Control characters become spaces (a value is one line); then the text as it is when it is
// plain printable ASCII, else RFC 2047 encoded-words
// (=?UTF-8?B?...?=), folded onto continuation lines, never splitting a UTF-8 character.
std::string EncodeHeaderText(std::string_view text);
// Like EncodeHeaderText, and also encodes a display name holding address specials, so it
// cannot be read as part of the address.
std::string EncodeDisplayName(std::string_view name);
// Base64 in lines of at most 76 characters, each ended by CR LF.
std::string Base64Lines(std::string_view data);
// "Tue, 22 Dec 2026 10:00:00 +0000" (RFC 5322, in UTC).
std::string FormatMailDate(Time t);
// "<32 random hex digits@domain of fromEmail>".
std::string NewMessageID(std::string_view fromEmail);

}  // namespace qel::mail
