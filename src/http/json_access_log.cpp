/*
 * Makes a chain layer that gives each request an id, runs the layers below it, and writes one JSON
 * line with the outcome. The id is put on the response before the inner layers run, so they can
 * already see it there. An error from below is answered here and goes no further up the chain.
 */
#include "http/json_access_log.hpp"

#include <fmt/format.h>

#include <chrono>
#include <random>

#include "core/json_log.hpp"
#include "http/stdout_batcher.hpp"

namespace qel::http {

bool WellFormedRequestID(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char ch : id) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
              ch == '-' || ch == '_' || ch == '.';
    if (!ok) return false;
  }
  return true;
}

// A correlation id, not a secret: a per-thread generator seeded from the system is enough.
std::string NewRequestID() {
  // Two draws fill the seed, one in the upper and one in the lower 32 bits: 1 and 2 give
  // 0x0000000100000002.
  thread_local std::mt19937_64 gen{(static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
                                   std::random_device{}()};
  // Zero padding to 16 digits per number keeps the length at 32 even for small draws.
  return fmt::format("{:016x}{:016x}", gen(), gen());
}

Handler JsonAccessLogger(LineSink sink) {
  if (!sink) sink = WriteStdoutLine;
  return [sink = std::move(sink)](Context& c) -> Task<Result<void>> {
    auto start = std::chrono::steady_clock::now();
    std::string_view incoming = c.header("X-Request-ID");
    std::string id = WellFormedRequestID(incoming) ? std::string(incoming) : NewRequestID();
    c.setHeader("X-Request-ID", id);
    Result<void> r = co_await c.next();
    // Answer the error before the line is built, so that the logged status is the one the client
    // gets.
    if (!r) c.handleError(r.error());
    auto latency = std::chrono::steady_clock::now() - start;

    std::string_view target = c.request().target;
    log::JsonLine line("INFO");
    line.add("msg", "request")
        .add("request_id", id)
        .add("ip", c.ip())
        .add("method", c.method())
        .add("path", target.substr(0, target.find('?')))
        .add("route", c.routePattern())
        .add("status", static_cast<std::int64_t>(c.status()))
        .addNumber("latency_ms", std::chrono::duration<double, std::milli>(latency).count());
    if (!r) line.add("error", r.error().text());
    sink(line.finish());
    // Success even after an error, since it has been answered and an outer layer would answer it
    // again.
    co_return Result<void>{};
  };
}

}  // namespace qel::http
