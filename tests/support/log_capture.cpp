/*
 * Keeps log records in memory while the object lives, with a mutex between logging and reading
 * threads.
 */
#include "support/log_capture.hpp"

#include "core/log.hpp"

namespace qel::test {

LogCapture::LogCapture() {
  log::SetSink([this](std::string_view record) {
    std::lock_guard lock(mu_);
    records_.emplace_back(record);
  });
}

// The sink captures `this`, so it must be replaced before the members go.
LogCapture::~LogCapture() { log::ResetSink(); }

std::string LogCapture::text() {
  std::lock_guard lock(mu_);
  std::string out;
  for (const auto& r : records_) out += r;
  return out;
}

std::vector<std::string> LogCapture::records() {
  std::lock_guard lock(mu_);
  return records_;
}

}  // namespace qel::test
