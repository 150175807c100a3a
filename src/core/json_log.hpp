// The JSON line format of the logs for a fleet (LOG_FORMAT=json): one object per line with the
// time, the level and the instance id first, so lines of many instances can be merged and read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel::log {

// Switches the server log (and whoever asks JsonEnabled) to JSON lines naming `instance`.
// Called once at start-up, before any thread logs.
void EnableJson(std::string instance);
bool JsonEnabled();
const std::string& InstanceID();
// "<host name>-<pid>": unique among the processes of a fleet without any setting.
std::string DefaultInstanceID();

// Appends `text` as a JSON string (quotes included): control bytes escaped, invalid UTF-8
// replaced by U+FFFD, so hostile input never breaks the line or the JSON.
void AppendJsonString(std::string& out, std::string_view text);

// One record: {"time":"2026-12-22T10:00:00.123Z","level":"INFO","instance":"…", …}.
class JsonLine {
 public:
  explicit JsonLine(std::string_view level);
  JsonLine& add(std::string_view key, std::string_view value);
  JsonLine& add(std::string_view key, std::int64_t value);
  JsonLine& addNumber(std::string_view key, double value);
  // The record with its closing brace and line break; the line is empty afterwards.
  std::string finish();

 private:
  void key(std::string_view k);
  std::string out_;
};

}  // namespace qel::log
