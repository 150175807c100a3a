// The separate listener of /metrics: its own thread and socket, so scrapes never queue behind
// application requests and the metrics can stay on loopback while the API is public.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qel::http {

class MetricsListener {
 public:
  // Listens on host:port (an IP address or "localhost"; port 0 picks a free one) and answers
  // GET /metrics with `render()`; anything else gets 404 or 405.
  static Result<std::unique_ptr<MetricsListener>> Start(std::string_view host, std::int64_t port,
                                                        std::function<std::string()> render);
  ~MetricsListener();  // stops listening and ends the thread
  MetricsListener(const MetricsListener&) = delete;
  MetricsListener& operator=(const MetricsListener&) = delete;

  int port() const;

  struct Impl;

 private:
  explicit MetricsListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qel::http
