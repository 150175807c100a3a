// The minimum rate of a request body: checked every tenth of the window from one window after
// the start, each window must bring the rate's worth; the deadline says when, if nothing more
// comes, the body is too slow.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "http/body_pace.hpp"

namespace qel::http {
namespace {

using namespace std::chrono_literals;
using Clock = BodyPace::Clock;

TEST(HttpBodyPace, TheDeadlineIsWhenAWindowWouldBringTooLittle) {
  const Clock::time_point t0{};
  struct Case {
    const char* name;
    std::vector<std::pair<std::chrono::milliseconds, size_t>> arrivals;  // when, total so far
    std::chrono::milliseconds deadline;                                   // after t0
  };
  // 1000 bytes a second over 10 s: every window must bring 10000 bytes.
  const Case cases[] = {
      {"nothing arrives: the first check fails", {}, 10s},
      {"a little is not enough", {{500ms, 9999}}, 10s},
      {"a window's worth at once does not carry the next window", {{500ms, 10000}}, 11s},
      {"half a window late: the first check passes, the window after it fails",
       {{9500ms, 10000}},
       20s},
      {"a steady rate keeps moving the deadline",
       {{500ms, 1000}, {1500ms, 2000}, {2500ms, 3000}, {3500ms, 4000}, {4500ms, 5000},
        {5500ms, 6000}, {6500ms, 7000}, {7500ms, 8000}, {8500ms, 9000}, {9500ms, 10000},
        {10500ms, 11000}},
       12s},
      {"a window that brought too little fails even when more comes later",
       {{500ms, 50000}, {15s, 50001}},
       11s},
      {"bytes that come after a failed check do not undo it", {{12s, 100000}}, 10s},
  };
  for (const Case& c : cases) {
    BodyPace pace(1000, 10s, t0);
    for (auto [at, total] : c.arrivals) pace.arrived(t0 + at, total);
    EXPECT_EQ(pace.deadline() - t0, std::chrono::duration_cast<Clock::duration>(c.deadline))
        << c.name;
  }
}

TEST(HttpBodyPace, NoMinimumNeverExpires) {
  BodyPace pace(0, 10s, Clock::time_point{});
  pace.arrived(Clock::time_point{} + 1h, 1);
  EXPECT_EQ(pace.deadline(), Clock::time_point::max());
}

}  // namespace
}  // namespace qel::http
