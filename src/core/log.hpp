// The process's loggers: plain records on standard error with a local date-time prefix, the
// structured logger (LEVEL message key=value) written through it, and fatal records.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "core/log_repeat.hpp"

namespace qel::log {

// Where finished records go (default: one write(2) on standard error). Tests replace it.
using Sink = std::function<void(std::string_view record)>;
void SetSink(Sink sink);
void ResetSink();

// "2026/12/22 10:00:00 text\n"; the line break is added only when text lacks one. Texts carry
// outside input (database errors, addresses, agents), so control bytes and Unicode line breaks
// inside are written escaped ("\x0a"): one record is always one line.
void Print(std::string_view text);
// A record of several lines of the program's own text (the version report), written as is.
void PrintBlock(std::string_view text);
// Appends `text` with every control byte, and U+0085, U+2028 and U+2029, escaped.
void AppendOneLine(std::string& out, std::string_view text);
template <class... Args>
void Printf(fmt::format_string<Args...> format, Args&&... args) {
  Print(fmt::format(format, std::forward<Args>(args)...));
}

// Lines repeated within the window are written once (core/log_repeat.hpp), in the records of
// Print and Structured; PrintBlock and Fatal are always written. Off until set (start-up sets
// LOG_REPEAT_WINDOW and LOG_REPEAT_LIMIT); `clock` is for tests.
void SetRepeatLimits(RepeatLimits limits, RepeatFilter::Clock clock = {});
RepeatLimits GetRepeatLimits();
// Writes the summaries whose window has passed; start-up runs it a few times a second.
void FlushRepeats();
// The suffix of a summary record: " (repeated N times)" or " (N more lines like this not
// written)"; shared with the statement log.
std::string RepeatSuffix(const RepeatFilter::Record& summary);

// Writes a plain record and ends the process with exit status 1.
[[noreturn]] void Fatal(std::string_view text);

struct Attr {
  std::string_view key;
  std::string_view value;
};
// "ERROR message key=value ...", values quoted when empty or holding spaces, '=' or quotes.
void Structured(std::string_view level, std::string_view message,
                std::initializer_list<Attr> attrs = {});
inline void Error(std::string_view message, std::initializer_list<Attr> attrs = {}) {
  Structured("ERROR", message, attrs);
}
inline void Warn(std::string_view message, std::initializer_list<Attr> attrs = {}) {
  Structured("WARN", message, attrs);
}
inline void Info(std::string_view message, std::initializer_list<Attr> attrs = {}) {
  Structured("INFO", message, attrs);
}

// The record text without the prefix, for tests: quoting of one structured value.
std::string QuoteValue(std::string_view value);

}  // namespace qel::log
