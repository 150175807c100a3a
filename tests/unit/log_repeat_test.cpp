// Repeated log lines said once: the filter on a clock the test moves, then the plain and
// structured loggers through it (the summaries they write, their flush, and the off switch).
#include "core/log_repeat.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/log.hpp"

namespace qel::log {
namespace {

using namespace std::chrono_literals;
using Record = RepeatFilter::Record;

struct Clock {
  RepeatFilter::TimePoint now{std::chrono::hours(1)};
  RepeatFilter::Clock fn() {
    return [this] { return now; };
  }
};

// "text", "text ×N" (repeats) or "kind +N" (held over the limit), in the order written.
std::vector<std::string> shown(const std::vector<Record>& out) {
  std::vector<std::string> s;
  for (const Record& r : out) {
    if (r.repeated > 0) {
      s.push_back(r.text + " ×" + std::to_string(r.repeated));
    } else if (r.held > 0) {
      s.push_back(r.text + " +" + std::to_string(r.held));
    } else {
      s.push_back(r.text);
    }
  }
  return s;
}

class Filter : public ::testing::Test {
 protected:
  explicit Filter(RepeatLimits limits = {1s, 3}) : filter_(limits, clock_.fn()) {}
  void admit(const std::string& kind, const std::string& text) { filter_.admit(kind, text, out_); }
  std::vector<std::string> written() {
    auto s = shown(out_);
    out_.clear();
    return s;
  }
  std::vector<std::string> flushed() {
    filter_.flush(out_);
    return written();
  }
  Clock clock_;
  RepeatFilter filter_;
  std::vector<Record> out_;
};

using V = std::vector<std::string>;

TEST_F(Filter, ALineRepeatedWithinTheWindowIsWrittenOnceThenSummedUpWhenTheWindowEnds) {
  admit("db", "connect failed");
  for (int i = 0; i < 999; ++i) {
    clock_.now += 900us;
    admit("db", "connect failed");
  }
  EXPECT_EQ(written(), V{"connect failed"});
  EXPECT_EQ(flushed(), V{});  // 0.9 s: still within the window
  clock_.now += 101ms;
  EXPECT_EQ(flushed(), V{"connect failed ×999"});
  EXPECT_EQ(flushed(), V{});  // told once
  // Still repeating: one summary a window, never the line again.
  for (int i = 0; i < 50; ++i) {
    clock_.now += 10ms;
    admit("db", "connect failed");
  }
  EXPECT_EQ(written(), V{});
  clock_.now += 500ms;
  EXPECT_EQ(flushed(), V{"connect failed ×50"});
  // A window without it: it is forgotten, and the next one is written as new.
  clock_.now += 1s;
  EXPECT_EQ(flushed(), V{});
  admit("db", "connect failed");
  EXPECT_EQ(written(), V{"connect failed"});
}

TEST_F(Filter, ALineThatChangesTellsTheRepeatsOfTheOneBeforeFirst) {
  admit("db", "connect failed");
  admit("db", "connect failed");
  admit("db", "connect failed");
  admit("db", "server gone");
  EXPECT_EQ(written(), (V{"connect failed", "connect failed ×2", "server gone"}));
  // The first line, met again within its window, is still counted, not written.
  admit("db", "connect failed");
  EXPECT_EQ(written(), V{});
  clock_.now += 1s;
  auto late = flushed();
  std::sort(late.begin(), late.end());
  EXPECT_EQ(late, V{"connect failed ×1"});
}

TEST_F(Filter, KindsAreFollowedApart) {
  admit("a", "one");
  admit("b", "two");
  admit("a", "one");
  admit("b", "two");
  EXPECT_EQ(written(), (V{"one", "two"}));  // a line of another kind is no change
  clock_.now += 1s;
  auto late = flushed();
  std::sort(late.begin(), late.end());
  EXPECT_EQ(late, (V{"one ×1", "two ×1"}));
}

TEST_F(Filter, NoMoreThanTheLimitOfLinesOfOneKindPerWindow) {
  for (int i = 0; i < 10; ++i) admit("statement", "failed for user " + std::to_string(i));
  admit("other", "something else");
  EXPECT_EQ(written(),
            (V{"failed for user 0", "failed for user 1", "failed for user 2", "something else"}));
  clock_.now += 1s;
  EXPECT_EQ(flushed(), V{"statement +7"});
  // A new window, a new allowance.
  admit("statement", "failed for user 10");
  EXPECT_EQ(written(), V{"failed for user 10"});
}

TEST_F(Filter, SummariesDueAreWrittenBeforeTheNextLine) {
  admit("db", "down");
  admit("db", "down");
  clock_.now += 2s;
  admit("http", "listening");
  EXPECT_EQ(written(), (V{"down", "down ×1", "listening"}));
}

TEST_F(Filter, ManyDistinctLinesAndKindsStayWrittenAndBounded) {
  // Outside input in texts must not grow the filter without end; past its tables, lines are
  // simply written.
  size_t lines = 0;
  for (int i = 0; i < 5000; ++i) {
    admit("kind " + std::to_string(i), "line " + std::to_string(i));
    lines += out_.size();
    out_.clear();
  }
  EXPECT_EQ(lines, 5000u);
  clock_.now += 1s;
  EXPECT_EQ(flushed(), V{});
  admit("kind 1", "line 1");
  EXPECT_EQ(written(), V{"line 1"});  // the tables emptied when the window ended
}

class FilterOff : public Filter {
 protected:
  FilterOff() : Filter(RepeatLimits{0s, 3}) {}
};

TEST_F(FilterOff, AWindowOfZeroWritesEveryLine) {
  for (int i = 0; i < 5; ++i) admit("db", "same");
  EXPECT_EQ(written(), V(5, "same"));
  EXPECT_EQ(flushed(), V{});
}

// The loggers themselves, with the filter switched on and an injected clock.
class RepeatedRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSink([this](std::string_view r) { records_.emplace_back(r.substr(20)); });  // no date
    SetRepeatLimits({1s, 2}, clock_.fn());
  }
  void TearDown() override {
    SetRepeatLimits({});
    ResetSink();
  }
  Clock clock_;
  std::vector<std::string> records_;
};

TEST_F(RepeatedRecords, PlainAndStructuredRecordsAreSaidOnce) {
  for (int i = 0; i < 100; ++i) {
    Error("failed to connect", {{"error", "refused"}});
    Print("Warning: translations not loaded: database is not available");
  }
  EXPECT_EQ(records_, (V{"ERROR failed to connect error=refused\n",
                         "Warning: translations not loaded: database is not available\n"}));
  records_.clear();
  clock_.now += 1s;
  FlushRepeats();
  std::sort(records_.begin(), records_.end());
  EXPECT_EQ(
      records_,
      (V{"ERROR failed to connect error=refused (repeated 99 times)\n",
         "Warning: translations not loaded: database is not available (repeated 99 times)\n"}));
}

TEST_F(RepeatedRecords, ACauseThatChangesSharesTheLimitOfItsMessage) {
  // The kind of a plain record is its text before the last ": ", of a structured one its
  // level and message: changing causes are held back beyond the limit.
  for (int i = 0; i < 5; ++i) Print("Warning: mail not sent: mailbox " + std::to_string(i));
  for (int i = 0; i < 5; ++i) Warn("slow statement", {{"ms", std::to_string(100 + i)}});
  EXPECT_EQ(records_,
            (V{"Warning: mail not sent: mailbox 0\n", "Warning: mail not sent: mailbox 1\n",
               "WARN slow statement ms=100\n", "WARN slow statement ms=101\n"}));
  records_.clear();
  clock_.now += 1s;
  FlushRepeats();
  std::sort(records_.begin(), records_.end());
  EXPECT_EQ(records_, (V{"WARN slow statement (3 more lines like this not written)\n",
                         "Warning: mail not sent (3 more lines like this not written)\n"}));
}

}  // namespace
}  // namespace qel::log
