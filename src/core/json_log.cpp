/*
 * Builds log records as single JSON lines and holds the process-wide switch and instance name.
 * JsonLine writes the fixed fields on construction, add() appends further ones, and finish()
 * closes the record. The switch and the name have no lock, so they must be set before other
 * threads read them.
 */
#include "core/json_log.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <ctime>
#include <iterator>

namespace qel::log {
namespace {

bool& jsonFlag() {
  static bool enabled = false;
  return enabled;
}

std::string& instanceName() {
  static std::string name;
  return name;
}

// The length of the valid UTF-8 sequence at the start of `s`, 0 when it is not one.
size_t utf8Length(std::string_view s) {
  // `s` must not be empty, since b(0) is read unchecked; cont() checks the bounds for later bytes.
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  unsigned char c = b(0);
  // Starts at C2 because C0 and C1 could only begin overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
    if (c == 0xED && b(1) > 0x9F) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;
    // F4 90 would begin a code point above U+10FFFF, the end of Unicode.
    if (c == 0xF4 && b(1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

std::string utcNow() {
  auto now = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  // The clock is read once, so seconds and milliseconds belong together: 1234 ms gives 234, and 7
  // is padded to "007".
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
            1000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return fmt::format("{}.{:03}Z", buf, ms);
}

}  // namespace

void EnableJson(std::string instance) {
  instanceName() = std::move(instance);
  jsonFlag() = true;
}
bool JsonEnabled() { return jsonFlag(); }
const std::string& InstanceID() { return instanceName(); }

std::string DefaultInstanceID() {
  std::array<char, 256> host{};
  // One byte less than the array is offered, so the last stays zero and ends even a cut-off name.
  if (::gethostname(host.data(), host.size() - 1) != 0) host[0] = '\0';
  return fmt::format("{}-{}", host.data(), ::getpid());
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      fmt::format_to(std::back_inserter(out), "\\u{:04x}", c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (size_t n = utf8Length(text.substr(i)); n > 0) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    } else {
      out += "\\ufffd";
    }
    ++i;
  }
  out += '"';
}

JsonLine::JsonLine(std::string_view level) {
  out_.reserve(160);
  out_ += "{\"time\":\"";
  out_ += utcNow();
  out_ += "\",\"level\":";
  AppendJsonString(out_, level);
  out_ += ",\"instance\":";
  AppendJsonString(out_, InstanceID());
}

// The leading comma is right because the constructor has already written three fields.
void JsonLine::key(std::string_view k) {
  out_ += ',';
  AppendJsonString(out_, k);
  out_ += ':';
}

JsonLine& JsonLine::add(std::string_view k, std::string_view value) {
  key(k);
  AppendJsonString(out_, value);
  return *this;
}

JsonLine& JsonLine::add(std::string_view k, std::int64_t value) {
  key(k);
  fmt::format_to(std::back_inserter(out_), "{}", value);
  return *this;
}

JsonLine& JsonLine::addNumber(std::string_view k, double value) {
  key(k);
  fmt::format_to(std::back_inserter(out_), "{:.3f}", value);
  return *this;
}

std::string JsonLine::finish() {
  out_ += "}\n";
  return std::move(out_);
}

}  // namespace qel::log
