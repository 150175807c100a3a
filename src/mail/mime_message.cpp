/*
 * Serialises a mail into the text that SMTP carries: headers in ASCII where encoding is applied,
 * an empty line, then the HTML as wrapped base64. BuildMimeMessage drives the rest, sending the
 * subject and display name through the header encoders and the body through Base64Lines. Addresses
 * and the message id are written as they are, so their callers must keep line breaks out of them.
 * The functions share no mutable state and can run on several threads at once.
 */
#include "mail/mime_message.hpp"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <ctime>

#include "core/text.hpp"

namespace qel::mail {
namespace {

constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each three bytes become four characters of six bits; a shorter tail is padded with "=". "Man"
// gives "TWFu", "Ma" gives "TWE=" and "M" gives "TQ==".
std::string base64(std::string_view data) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                 (static_cast<unsigned char>(data[i + 1]) << 8) |
                 static_cast<unsigned char>(data[i + 2]);
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  if (size_t rest = data.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Printable ASCII only, short enough for one line, and nothing a reader would decode.
bool isPlainHeaderText(std::string_view text) {
  // Leaves room for the field name within the 998 characters a mail line may have.
  constexpr size_t kMaxPlain = 900;
  if (text.size() > kMaxPlain || text.find("=?") != std::string_view::npos) return false;
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

// Bytes of the UTF-8 sequence that starts with `lead` (1 for stray or invalid bytes).
size_t utf8Length(unsigned char lead) {
  if (lead >= 0xf0 && lead < 0xf8) return 4;
  if (lead >= 0xe0) return lead < 0xf0 ? 3 : 1;
  if (lead >= 0xc0) return 2;
  return 1;
}

void appendHeader(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  out += value;
  out += "\r\n";
}

// RFC 2047 B-words of at most 75 characters, one per folded line.
std::string encodedWords(std::string_view text) {
  // 45 bytes give 60 base64 characters: "=?UTF-8?B?" + 60 + "?=" stays within 75.
  constexpr size_t kChunk = 45;
  std::string out;
  size_t pos = 0;
  do {
    size_t end = pos;
    while (end < text.size()) {
      // The clamp keeps a sequence cut off at the end of the text from reading past it.
      size_t len = std::min(utf8Length(static_cast<unsigned char>(text[end])), text.size() - end);
      // A character that does not fit moves whole to the next word, as each word must decode by
      // itself. After 44 ASCII bytes a two-byte character would make 46, so this word ends at 44.
      // One character is at most 4 bytes, so every round advances.
      if (end + len - pos > kChunk) break;
      end += len;
    }
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64(text.substr(pos, end - pos)) + "?=";
    pos = end;
  } while (pos < text.size());
  return out;
}

}  // namespace

// A header value is one line: control characters (line breaks above all) become spaces.
std::string oneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The cast matters: where char is signed, UTF-8 bytes would compare below 0x20 and turn into
    // spaces.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

std::string EncodeHeaderText(std::string_view text) {
  std::string line = oneLine(text);
  return isPlainHeaderText(line) ? line : encodedWords(line);
}

std::string EncodeDisplayName(std::string_view name) {
  constexpr std::string_view kSpecials = "()<>[]:;@\\,.\"";
  std::string line = oneLine(name);
  // A comma, for instance, separates addresses in a header, so "Smith, Ann" is encoded even though
  // it is plain ASCII.
  if (line.find_first_of(kSpecials) != std::string::npos) return encodedWords(line);
  return EncodeHeaderText(line);
}

std::string Base64Lines(std::string_view data) {
  constexpr size_t kLine = 76;
  std::string encoded = base64(data);
  std::string out;
  // Exact or slightly generous: 58 bytes encode to 80 characters, written as lines of 76 and 4,
  // and 80 + 2 + 2 = 84 is reserved.
  out.reserve(encoded.size() + encoded.size() / kLine * 2 + 2);
  for (size_t pos = 0; pos < encoded.size(); pos += kLine) {
    out.append(encoded, pos, kLine);
    out += "\r\n";
  }
  return out;
}

std::string FormatMailDate(Time t) {
  // Fixed English names, because a mail date must not follow the process locale as strftime would.
  // The indexes are tm_wday, with Sunday as 0, and tm_mon, with January as 0.
  static constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                            "Thu", "Fri", "Sat"};
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t secs = static_cast<std::time_t>(UnixSeconds(t));
  std::tm tm{};
  // UTC is required here, since the format below writes "+0000" literally.
  gmtime_r(&secs, &tm);
  return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} +0000", kDays.at(tm.tm_wday), tm.tm_mday,
                     kMonths.at(tm.tm_mon), tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string NewMessageID(std::string_view fromEmail) {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // The id only has to be unique, not secret: fall back to the time.
    auto now = std::chrono::system_clock::now().time_since_epoch().count();
    // The shift repeats after eight steps, so the second half of the id equals the first in this
    // fallback.
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<unsigned char>(now >> (i % 8 * 8));
  }
  std::string domain = "localhost";
  if (size_t at = fromEmail.rfind('@'); at != std::string_view::npos) {
    std::string_view d = fromEmail.substr(at + 1);
    // Only letters, digits, dots and hyphens are accepted, so the domain cannot close the angle
    // bracket or break the header line; anything else leaves "localhost".
    bool ok = !d.empty() && d.find_first_not_of(
                                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                "0123456789.-") == std::string_view::npos;
    if (ok) domain = d;
  }
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return "<" + HexEncode(raw) + "@" + domain + ">";
}

std::string BuildMimeMessage(const MimeMessage& m) {
  std::string out;
  appendHeader(out, "From", fmt::format("{} <{}>", EncodeDisplayName(m.FromName), m.FromEmail));
  // Written without encoding. In EmailService::deliver the same recipient and sender strings also
  // go to SendSmtp, which refuses control characters before anything is sent.
  appendHeader(out, "To", m.To);
  appendHeader(out, "Subject", EncodeHeaderText(m.Subject));
  appendHeader(out, "Date", FormatMailDate(m.Date));
  appendHeader(out, "Message-ID", m.MessageID);
  appendHeader(out, "MIME-Version", "1.0");
  appendHeader(out, "Content-Type", "text/html; charset=utf-8");
  appendHeader(out, "Content-Transfer-Encoding", "base64");
  // The empty line ends the headers; without it the body would be read as more of them.
  out += "\r\n";
  out += Base64Lines(m.HtmlBody);
  return out;
}

}  // namespace qel::mail
