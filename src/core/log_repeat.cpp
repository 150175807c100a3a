#include "core/log_repeat.hpp"

#include <algorithm>
#include <utility>

namespace qel::log {
namespace {

// Distinct lines and kinds followed at once; beyond them lines are written as they come, so
// outside input in log texts cannot make the filter's memory grow.
constexpr size_t kMaxLines = 1024;
constexpr size_t kMaxKinds = 256;

}  // namespace

RepeatFilter::RepeatFilter(RepeatLimits limits, Clock clock)
    : limits_(limits), clock_(std::move(clock)) {}

void RepeatFilter::noteDue(TimePoint at) { nextDue_ = std::min(nextDue_, at); }

void RepeatFilter::summarizeRepeats(const std::string& text, Line& line, std::vector<Record>& out) {
  if (line.repeats == 0) return;
  out.push_back(Record{text, line.repeats, 0});
  line.repeats = 0;
}

void RepeatFilter::admit(std::string_view kind, std::string_view text, std::vector<Record>& out) {
  if (limits_.window <= std::chrono::nanoseconds::zero()) {
    out.push_back(Record{std::string(text)});
    return;
  }
  flush(out);
  std::string key(text);
  if (auto seen = lines_.find(key); seen != lines_.end()) {
    ++seen->second.repeats;
    return;
  }
  auto k = kinds_.find(std::string(kind));
  if (k == kinds_.end()) {
    if (kinds_.size() >= kMaxKinds) {
      out.push_back(Record{std::move(key)});
      return;
    }
    k = kinds_.emplace(std::string(kind), Kind{clock_(), 0, 0, {}}).first;
    noteDue(k->second.since + limits_.window);
  }
  Kind& of = k->second;
  // A different line of the kind: the repeats of the one before are told now.
  if (auto before = lines_.find(of.last); before != lines_.end()) {
    summarizeRepeats(before->first, before->second, out);
  }
  if (limits_.linesPerKind > 0 && of.written >= limits_.linesPerKind) {
    ++of.held;
    return;
  }
  ++of.written;
  of.last = key;
  if (lines_.size() < kMaxLines) {
    TimePoint now = clock_();
    lines_.emplace(key, Line{std::string(kind), now, 0});
    noteDue(now + limits_.window);
  }
  out.push_back(Record{std::move(key)});
}

void RepeatFilter::flush(std::vector<Record>& out) {
  TimePoint now = clock_();
  if (now < nextDue_) return;
  nextDue_ = TimePoint::max();
  for (auto it = lines_.begin(); it != lines_.end();) {
    if (now - it->second.since < limits_.window) {
      noteDue(it->second.since + limits_.window);
      ++it;
      continue;
    }
    if (it->second.repeats == 0) {
      it = lines_.erase(it);
      continue;
    }
    // Still repeating: one summary a window, and the line is not written again meanwhile.
    summarizeRepeats(it->first, it->second, out);
    it->second.since = now;
    noteDue(now + limits_.window);
    ++it;
  }
  for (auto it = kinds_.begin(); it != kinds_.end();) {
    Kind& of = it->second;
    if (now - of.since < limits_.window) {
      noteDue(of.since + limits_.window);
      ++it;
      continue;
    }
    if (of.held > 0) out.push_back(Record{it->first, 0, of.held});
    if (of.written == 0 && of.held == 0) {
      it = kinds_.erase(it);
      continue;
    }
    of = Kind{now, 0, 0, of.last};
    noteDue(now + limits_.window);
    ++it;
  }
}

}  // namespace qel::log
