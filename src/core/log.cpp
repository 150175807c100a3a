/*
 * Turns log calls into records and hands them to one sink. Print and Structured build their whole
 * text first, pass it through the repeat filter and write what comes back: the line itself,
 * summaries or nothing. PrintBlock and the record of Fatal go round the filter. Filter and sink
 * each have a mutex, and the first is released before the second is taken, so a slow sink does not
 * keep other threads from the filter.
 */
#include "core/log.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include "core/json_log.hpp"

namespace qel::log {
namespace {

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
Sink& sink() {
  static Sink s;
  return s;
}

struct Repeats {
  std::mutex mu;
  RepeatLimits limits;
  // Starts with a zero window, which lets every line through until SetRepeatLimits replaces the
  // filter.
  RepeatFilter filter{RepeatLimits{}, [] { return std::chrono::steady_clock::now(); }};
};
Repeats& repeats() {
  static Repeats r;
  return r;
}

void writeAll(int fd, std::string_view data) {
  // write may take only part of the data, so the loop goes on with the rest; an error or a zero
  // return drops what is left.
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

std::string prefix() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return buf;
}

void emit(std::string_view record) {
  // Held while the sink runs, which keeps records from mixing among threads. A sink must therefore
  // not log or call SetSink, as the mutex is not recursive.
  std::lock_guard lock(sinkMutex());
  if (sink()) {
    sink()(record);
  } else {
    writeAll(STDERR_FILENO, record);
  }
}

bool needsQuotes(std::string_view v) {
  if (v.empty()) return true;
  // Unsigned, so the bytes of UTF-8 text from 0x80 up are not taken for control bytes where char
  // is signed.
  for (unsigned char c : v) {
    if (c == ' ' || c == '=' || c == '"' || c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

void SetSink(Sink s) {
  std::lock_guard lock(sinkMutex());
  sink() = std::move(s);
}
void ResetSink() { SetSink(nullptr); }

void AppendOneLine(std::string& out, std::string_view text) {
  // Unicode's own line breaks, which some log viewers honour: NEL, LINE and PARAGRAPH SEPARATOR.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kBreaks{{
      {"\u0085", "\\u0085"}, {"\u2028", "\\u2028"}, {"\u2029", "\\u2029"}}};
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
      continue;
    }
    auto brk = std::find_if(kBreaks.begin(), kBreaks.end(),
                            [&](const auto& b) { return text.substr(i).starts_with(b.first); });
    if (brk == kBreaks.end()) {
      out += static_cast<char>(c);
      continue;
    }
    out += brk->second;
    // The loop header adds the last step: U+2028 is three bytes in UTF-8, so i moves two here and
    // one there.
    i += brk->first.size() - 1;
  }
}

namespace {

void writePlain(std::string_view text) {
  if (JsonEnabled()) {
    emit(JsonLine("INFO").add("msg", text).finish());
    return;
  }
  std::string record = prefix();
  AppendOneLine(record, text);
  record += '\n';
  emit(record);
}

void writeSummary(const RepeatFilter::Record& r) {
  if (JsonEnabled()) {
    JsonLine line("INFO");
    line.add("msg", r.text);
    if (r.repeated > 0) line.add("repeated", static_cast<std::int64_t>(r.repeated));
    if (r.held > 0) line.add("not_written", static_cast<std::int64_t>(r.held));
    emit(line.finish());
    return;
  }
  writePlain(r.text + RepeatSuffix(r));
}

// `text` through the repeat filter; `write` writes the line itself when it is to be written.
template <class Write>
void filtered(std::string_view kind, std::string_view text, Write write) {
  std::vector<RepeatFilter::Record> out;
  {
    std::lock_guard lock(repeats().mu);
    repeats().filter.admit(kind, text, out);
  }
  for (const RepeatFilter::Record& r : out) {
    // Both counts are 0 only for the line itself. After "db: timeout" three times and then "db:
    // refused" within the window and the limit, out holds the first text with repeated = 2,
    // written as a summary, and then the new line, left to write().
    if (r.repeated == 0 && r.held == 0) {
      write();
    } else {
      writeSummary(r);
    }
  }
}

// The kind of a plain record: its text up to the last ": " (failures are written as a chain of
// contexts ending in the cause), so one failure with changing causes shares one limit.
std::string_view plainKind(std::string_view text) { return text.substr(0, text.rfind(": ")); }

}  // namespace

void SetRepeatLimits(RepeatLimits limits, RepeatFilter::Clock clock) {
  if (!clock) clock = [] { return std::chrono::steady_clock::now(); };
  std::lock_guard lock(repeats().mu);
  repeats().limits = limits;
  // The new filter follows no lines yet; counts gathered by the old one go with it.
  repeats().filter = RepeatFilter(limits, std::move(clock));
}

RepeatLimits GetRepeatLimits() {
  std::lock_guard lock(repeats().mu);
  return repeats().limits;
}

void FlushRepeats() {
  std::vector<RepeatFilter::Record> out;
  {
    std::lock_guard lock(repeats().mu);
    repeats().filter.flush(out);
  }
  for (const RepeatFilter::Record& r : out) writeSummary(r);
}

std::string RepeatSuffix(const RepeatFilter::Record& r) {
  if (r.repeated > 0) return fmt::format(" (repeated {} times)", r.repeated);
  return fmt::format(" ({} more lines like this not written)", r.held);
}

void Print(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  // "save: db: timeout" has the kind "save: db"; a text without ": " is its own kind. The line
  // break went first, so a text with and without it counts as the same line.
  filtered(plainKind(text), text, [&] { writePlain(text); });
}

void PrintBlock(std::string_view text) {
  std::string record = prefix();
  record += text;
  // The prefix is there even when text is empty, so back() has a character to read.
  if (record.back() != '\n') record += '\n';
  emit(record);
}

void Fatal(std::string_view text) {
  FlushRepeats();
  if (JsonEnabled()) {
    emit(JsonLine("FATAL").add("msg", text).finish());
  } else {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    writePlain(text);
  }
  // Ends without running destructors or exit handlers, so threads still running do not meet
  // destroyed statics. The default sink has no buffer that would need flushing.
  std::_Exit(1);
}

std::string QuoteValue(std::string_view v) {
  if (!needsQuotes(v)) return std::string(v);
  std::string out = "\"";
  for (unsigned char c : v) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

void Structured(std::string_view level, std::string_view message,
                std::initializer_list<Attr> attrs) {
  std::string text(level);
  text += ' ';
  text += message;
  // An offset rather than a view, because text may reallocate as the attributes are added. "ERROR
  // query failed id=7" has the kind "ERROR query failed", so lines that differ only in attributes
  // share one limit but are counted as different lines.
  const size_t kindEnd = text.size();
  for (const Attr& a : attrs) {
    text += ' ';
    text += QuoteValue(a.key);
    text += '=';
    text += QuoteValue(a.value);
  }
  filtered(std::string_view(text).substr(0, kindEnd), text, [&] {
    if (!JsonEnabled()) {
      writePlain(text);
      return;
    }
    JsonLine line(level);
    // Takes the raw message and values, since JsonLine does its own escaping and QuoteValue's
    // would show up inside the strings.
    line.add("msg", message);
    for (const Attr& a : attrs) line.add(a.key, a.value);
    emit(line.finish());
  });
}

}  // namespace qel::log
