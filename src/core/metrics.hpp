// The process's metrics in the Prometheus text format: request counts and latencies by route
// pattern, outgoing calls by target and result, and gauges read when scraped. Every label value
// comes from a bounded set (registered route patterns, known methods, statuses, fixed target
// names), so the number of series cannot grow with outside input.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace qel::metrics {

class Registry {
 public:
  // `route` is the pattern of the route that answered ("" when none did: "unmatched").
  void CountRequest(std::string_view route, std::string_view method, int status,
                    std::chrono::nanoseconds latency);
  // `target` is a fixed name ("openai", "google", "smtp"); `result` "ok", "http_error", "error".
  void CountOutgoing(std::string_view target, std::string_view result);
  // A value read at every scrape (pool connections, store version ...).
  void AddGauge(std::string name, std::string help, std::function<double()> read);

  std::string Render() const;

 private:
  static constexpr std::array<double, 11> kBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                      0.5,   1,    2.5,   5,    10};
  struct Histogram {
    std::array<std::uint64_t, kBuckets.size()> buckets{};
    std::uint64_t count = 0;
    double sum = 0;
  };
  struct Gauge {
    std::string name, help;
    std::function<double()> read;
  };

  mutable std::mutex mu_;
  std::map<std::tuple<std::string, std::string, int>, std::uint64_t> requests_;
  std::map<std::string, Histogram> latency_;
  std::map<std::pair<std::string, std::string>, std::uint64_t> outgoing_;
  std::vector<Gauge> gauges_;
};

// The one registry of the process.
Registry& Metrics();

// A request method as a label: one of the standard methods, else "OTHER".
std::string_view MethodLabel(std::string_view method);

}  // namespace qel::metrics
