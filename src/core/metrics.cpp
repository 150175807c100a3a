/*
 * Counts requests and outgoing calls in maps keyed by their labels, and renders them together with
 * gauges as one text page. The counting methods, AddGauge and the first part of Render share one
 * mutex, so the counters on a page belong to the same moment. Gauges are different: Render copies
 * their list under the lock and calls them after releasing it, so their values are slightly later
 * than the counters.
 */
#include "core/metrics.hpp"

#include <fmt/format.h>

#include <iterator>

namespace qel::metrics {
namespace {

// A label value in the text format: backslash, quote and line feed escaped.
std::string escaped(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (char ch : v) {
    if (ch == '\\') out += "\\\\";
    else if (ch == '"') out += "\\\"";
    else if (ch == '\n') out += "\\n";
    else out += ch;
  }
  return out;
}

void head(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  fmt::format_to(std::back_inserter(out), "# HELP {} {}\n# TYPE {} {}\n", name, help, name, type);
}

}  // namespace

// The match is case-sensitive, so "get" becomes "OTHER". The result points to a literal, not into
// the argument, and may outlive it.
std::string_view MethodLabel(std::string_view method) {
  for (std::string_view known : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
    if (method == known) return known;
  }
  return "OTHER";
}

void Registry::CountRequest(std::string_view route, std::string_view method, int status,
                            std::chrono::nanoseconds latency) {
  std::string r = route.empty() ? std::string("unmatched") : std::string(route);
  // Statuses outside 100 to 599 share the one label 0.
  if (status < 100 || status > 599) status = 0;
  double seconds = std::chrono::duration<double>(latency).count();
  std::lock_guard lock(mu_);
  ++requests_[{r, std::string(MethodLabel(method)), status}];
  Histogram& h = latency_[r];
  // Buckets are cumulative: 0.03 s raises the 0.05 bucket and all larger ones. A request of 12 s
  // raises none of them and shows only in count, which Render also writes as the +Inf bucket.
  for (size_t i = 0; i < kBuckets.size(); ++i) {
    if (seconds <= kBuckets[i]) ++h.buckets[i];
  }
  ++h.count;
  h.sum += seconds;
}

void Registry::CountOutgoing(std::string_view target, std::string_view result) {
  std::lock_guard lock(mu_);
  ++outgoing_[{std::string(target), std::string(result)}];
}

// A gauge cannot be removed again, so whatever read refers to must live as long as Render may be
// called.
void Registry::AddGauge(std::string name, std::string help, std::function<double()> read) {
  std::lock_guard lock(mu_);
  gauges_.push_back(Gauge{std::move(name), std::move(help), std::move(read)});
}

std::string Registry::Render() const {
  std::string out;
  auto to = std::back_inserter(out);
  std::vector<Gauge> gauges;
  {
    std::lock_guard lock(mu_);
    head(out, "qel_http_requests_total", "counter",
         "Requests answered, by route pattern, method and status.");
    for (const auto& [key, n] : requests_) {
      const auto& [route, method, status] = key;
      fmt::format_to(to, "qel_http_requests_total{{route=\"{}\",method=\"{}\",status=\"{}\"}} {}\n",
                     escaped(route), method, status, n);
    }
    head(out, "qel_http_request_duration_seconds", "histogram",
         "Time from the first layer to the answer, by route pattern.");
    for (const auto& [route, h] : latency_) {
      std::string r = escaped(route);
      for (size_t i = 0; i < kBuckets.size(); ++i) {
        fmt::format_to(to, "qel_http_request_duration_seconds_bucket{{route=\"{}\",le=\"{}\"}} {}\n",
                       r, kBuckets[i], h.buckets[i]);
      }
      fmt::format_to(to, "qel_http_request_duration_seconds_bucket{{route=\"{}\",le=\"+Inf\"}} {}\n",
                     r, h.count);
      fmt::format_to(to, "qel_http_request_duration_seconds_sum{{route=\"{}\"}} {}\n", r, h.sum);
      fmt::format_to(to, "qel_http_request_duration_seconds_count{{route=\"{}\"}} {}\n", r,
                     h.count);
    }
    head(out, "qel_outgoing_calls_total", "counter",
         "Calls to other services, by target and result.");
    for (const auto& [key, n] : outgoing_) {
      fmt::format_to(to, "qel_outgoing_calls_total{{target=\"{}\",result=\"{}\"}} {}\n",
                     escaped(key.first), escaped(key.second), n);
    }
    // The copy also keeps the loop below valid when AddGauge makes the shared vector reallocate
    // meanwhile.
    gauges = gauges_;
  }
  // Read outside the lock: a gauge may take locks of its own (the pool's).
  for (const Gauge& g : gauges) {
    head(out, g.name, "gauge", g.help);
    fmt::format_to(to, "{} {}\n", g.name, g.read());
  }
  return out;
}

Registry& Metrics() {
  // Built on the first call; the language makes that initialisation thread-safe.
  static Registry registry;
  return registry;
}

}  // namespace qel::metrics
