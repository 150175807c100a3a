// Collects every log record written while it lives (the process-wide sink is put back after).
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace qel::test {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every record so far, one after the other.
  std::string text();
  // The records so far, one entry each.
  std::vector<std::string> records();

 private:
  std::mutex mu_;
  std::vector<std::string> records_;
};

}  // namespace qel::test
