/*
 * Times each request around the rest of the handler chain and passes the sink one finished line.
 * The layers below run first, then the router's error handler turns a returned error into a
 * response, and only after that is the status read. Putting the log text together is not part of
 * the measured time.
 */
#include "http/access_log.hpp"

#include <ctime>
#include <iterator>

#include <fmt/format.h>

#include "core/log.hpp"
#include "http/stdout_batcher.hpp"

namespace qel::http {
namespace {

// "HH:MM:SS" in local time, formatted once per second per thread.
std::string_view clockText() {
  // Both are per thread, so no lock is needed. The returned view points into text, which this
  // thread's first call in a later second overwrites.
  thread_local std::time_t lastSecond = -1;
  thread_local char text[16] = {};
  std::time_t now = std::time(nullptr);
  if (now != lastSecond) {
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(text, sizeof text, "%H:%M:%S", &tm);
    lastSecond = now;
  }
  return text;
}

// Outside input (path, error texts) never breaks the one-line format.
void appendSanitized(std::string& out, std::string_view s) { log::AppendOneLine(out, s); }

}  // namespace

std::string FormatLatency(std::chrono::nanoseconds d) {
  long long ns = d.count();
  // The unit is picked before rounding, so 999,960 ns stays below the second limit and prints as
  // 1000.0µs.
  if (ns < 1000) return fmt::format("{}ns", ns);
  if (ns < 1000000) return fmt::format("{:.1f}µs", static_cast<double>(ns) / 1e3);
  if (ns < 1000000000) return fmt::format("{:.3f}ms", static_cast<double>(ns) / 1e6);
  return fmt::format("{:.3f}s", static_cast<double>(ns) / 1e9);
}

Handler AccessLogger(LineSink sink) {
  if (!sink) sink = WriteStdoutLine;
  return [sink = std::move(sink)](Context& c) -> Task<Result<void>> {
    auto start = std::chrono::steady_clock::now();
    Result<void> r = co_await c.next();
    if (!r) c.handleError(r.error());
    auto latency = std::chrono::steady_clock::now() - start;

    std::string_view target = c.request().target;
    std::string line;
    line.reserve(96);
    line += '[';
    line += clockText();
    line += "] ";
    appendSanitized(line, c.ip());
    fmt::format_to(std::back_inserter(line), " {} - ", c.status());
    line += FormatLatency(latency);
    line += ' ';
    appendSanitized(line, c.method());
    line += ' ';
    // The query string stays out of the log. Without a '?', find gives npos and substr keeps the
    // whole target.
    appendSanitized(line, target.substr(0, target.find('?')));
    if (!r) {
      line += ' ';
      appendSanitized(line, r.error().text());
    }
    line += '\n';
    sink(line);
    co_return Result<void>{};
  };
}

}  // namespace qel::http
