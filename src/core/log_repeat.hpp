// Lines said once: a log line met again within the window is counted rather than written, and
// one summary "(repeated N times)" follows when a different line of its kind comes or the window
// has passed (a line that goes on repeating gets one summary a window, and is written again only
// after a window without it); past a limit of lines of one kind per window, the rest are only
// counted. So a database outage writes a line a second per failing statement, not one per
// request. Not thread-safe: the loggers that own one lock around it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel::log {

struct RepeatLimits {
  std::chrono::nanoseconds window{0};  // 0: every line is written
  std::int64_t linesPerKind = 0;       // lines of one kind written per window; 0: no limit
};

class RepeatFilter {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;

  // A record to write: a line (both counts 0), the summary of one line's repeats, or that of
  // the lines of a kind held back over the limit (`text` is then the kind).
  struct Record {
    std::string text;
    std::uint64_t repeated = 0;
    std::uint64_t held = 0;
  };

  RepeatFilter(RepeatLimits limits, Clock clock);

  // Appends to `out` what to write for `text`, of `kind` (lines of one kind share the limit):
  // nothing, the line, and any summaries that are due before it.
  void admit(std::string_view kind, std::string_view text, std::vector<Record>& out);
  // Appends the summaries whose window has passed.
  void flush(std::vector<Record>& out);

 private:
  struct Line {
    std::string kind;
    TimePoint since;
    std::uint64_t repeats = 0;
  };
  struct Kind {
    TimePoint since;
    std::int64_t written = 0;
    std::uint64_t held = 0;
    std::string last;  // the line of this kind written last
  };
  void summarizeRepeats(const std::string& text, Line& line, std::vector<Record>& out);
  void noteDue(TimePoint at);

  RepeatLimits limits_;
  Clock clock_;
  std::unordered_map<std::string, Line> lines_;
  std::unordered_map<std::string, Kind> kinds_;
  TimePoint nextDue_ = TimePoint::max();
};

}  // namespace qel::log
