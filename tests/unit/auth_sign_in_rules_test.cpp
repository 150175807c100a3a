// The pure parts of the sign-in limits: the growing wait after failures of one account from one
// address or device, the sliding window, the device cookie's signature, and what makes two
// e-mail addresses one and which ones may name a new account.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "auth/email_address.hpp"
#include "auth/known_device.hpp"
#include "auth/sign_in_delays.hpp"

namespace qel::auth {
namespace {

using namespace std::chrono_literals;

// Fixes the time for the lists of failure marks. The device cookie test does not use it: it starts
// from SystemNow and moves a clock of its own.
constexpr std::int64_t kNow = 1'800'000'000'000;  // milliseconds since the epoch

// `n` failures, one a millisecond, the latest `agoMs` before kNow.
std::vector<std::int64_t> failures(int n, std::int64_t agoMs) {
  // Oldest first: failures(3, 1000) gives kNow - 1002, kNow - 1001 and kNow - 1000, and n = 0
  // gives an empty list.
  std::vector<std::int64_t> marks;
  for (int i = n - 1; i >= 0; --i) marks.push_back(kNow - agoMs - i);
  return marks;
}

TEST(SignInDelays, TheWaitDoublesBeyondTheFreeFailuresUpToFifteenMinutes) {
  struct Case {
    int failures;
    std::int64_t agoMs;
    std::int64_t seconds;
  };
  // Nine failures are free; from the tenth on the wait is 2^(n - 10) seconds, counted from the
  // latest failure. Nineteen give 512, twenty would give 1024 and are capped at 900. What is left
  // is rounded up to whole seconds: eleven failures 1500 ms ago leave 500 ms of 2 s, reported as
  // 1. The rows with 40 and 200 would expose a doubling that overflows before the cap.
  const Case cases[] = {
      {0, 0, 0},          {9, 0, 0},         {10, 0, 1},        {10, 400, 1},
      {10, 1000, 0},      {11, 0, 2},        {11, 1500, 1},     {12, 0, 4},
      {13, 0, 8},         {19, 0, 512},      {20, 0, 900},      {40, 0, 900},
      {200, 0, 900},      {20, 899'500, 1},  {20, 900'000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DelayAfterFailures(failures(c.failures, c.agoMs), 10, kNow).count(), c.seconds)
        << c.failures << " failures, the latest " << c.agoMs << " ms ago";
  }
  EXPECT_EQ(DelayAfterFailures(failures(50, 0), 0, kNow).count(), 0) << "no rule";
}

TEST(SignInDelays, FailuresOlderThanTheMemoryOrFromFarAheadDoNotCount) {
  const std::int64_t day = std::chrono::duration_cast<std::chrono::milliseconds>(kFailureMemory).count();
  // Even the latest of the twelve is one millisecond past the memory. Had they counted, twelve
  // recent failures would mean a wait of 4 seconds.
  std::vector<std::int64_t> old = failures(12, day + 1);
  EXPECT_EQ(DelayAfterFailures(old, 10, kNow).count(), 0);
  std::vector<std::int64_t> ahead(12, kNow + day + 1);  // a clock more than a memory ahead
  EXPECT_EQ(DelayAfterFailures(ahead, 10, kNow).count(), 0);
  // Marks around the epoch are far older than the memory. With a limit of 1, a single one that
  // still counted would cause a wait.
  std::vector<std::int64_t> garbage = {-5, 0, 7};
  EXPECT_EQ(DelayAfterFailures(garbage, 1, kNow).count(), 0);
}

TEST(SignInDelays, AFullWindowWaitsUntilEnoughFailuresLeaveIt) {
  // Three failures within ten minutes fill this window, so two leave room for another attempt at
  // once.
  WindowRule rule{3, 10min};
  EXPECT_EQ(WaitForWindow(failures(2, 0), rule, kNow).count(), 0);
  std::vector<std::int64_t> full = {kNow - 540'000, kNow - 60'000, kNow - 1'000};
  EXPECT_EQ(WaitForWindow(full, rule, kNow).count(), 60);  // the oldest leaves in a minute
  EXPECT_EQ(WaitForWindow(full, WindowRule{0, 10min}, kNow).count(), 0);
  // The count must drop to two before the next attempt, so the second oldest decides: it is 300 s
  // old and leaves the 600 s window in another 300.
  std::vector<std::int64_t> over = {kNow - 540'000, kNow - 300'000, kNow - 60'000, kNow - 1'000};
  EXPECT_EQ(WaitForWindow(over, rule, kNow).count(), 300);  // two must leave
}

TEST(KnownDevices, OnlyACookieIssuedForTheAccountWithinNinetyDaysIsKnown) {
  Time now = SystemNow();
  Time clock = now;
  // The lambda holds `clock` by reference, so assigning to it later moves the time these devices
  // see without building them anew.
  KnownDevices devices("a secret of the server", [&] { return clock; });
  auto value = devices.Issue(42);
  ASSERT_TRUE(value) << value.error().text();
  auto device = devices.Recognise(42, *value);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->size(), 32u);
  EXPECT_NE(*devices.Issue(42), *value) << "each sign-in gets a device id of its own";

  EXPECT_FALSE(devices.Recognise(43, *value)) << "another account's";
  EXPECT_FALSE(KnownDevices("another secret", [&] { return clock; }).Recognise(42, *value));
  EXPECT_FALSE(KnownDevices("", [&] { return clock; }).Issue(42)) << "no secret, no cookies";
  EXPECT_FALSE(KnownDevices("", [&] { return clock; }).Recognise(42, *value));
  // Covers every position, separators included. The substitute always differs from the original
  // character: '1' turns into '2', anything else into '1'.
  for (size_t i = 0; i < value->size(); ++i) {
    std::string altered = *value;
    altered[i] = altered[i] == '1' ? '2' : '1';
    EXPECT_FALSE(devices.Recognise(42, altered)) << "altered at " << i;
  }
  // Wrong shapes: empty, bare separators, one character short, one too many, and far too long. The
  // last keeps the first 33 characters and puts -1 in place of the text up to the next dot.
  for (std::string bad : {std::string(), std::string("."), std::string(".."),
                          value->substr(0, value->size() - 1), *value + "0",
                          std::string(4096, 'a'), value->substr(0, 33) + "-1" +
                                                      value->substr(value->find('.', 33))}) {
    EXPECT_FALSE(devices.Recognise(42, bad)) << bad.substr(0, 80);
  }
  // The lifetime is probed a minute to either side, so the test does not fix what happens at the
  // exact limit.
  clock = now + KnownDevices::kLifetime - 1min;
  EXPECT_TRUE(devices.Recognise(42, *value));
  clock = now + KnownDevices::kLifetime + 1min;
  EXPECT_FALSE(devices.Recognise(42, *value)) << "expired";
  clock = now - 1h;
  EXPECT_FALSE(devices.Recognise(42, *value)) << "issued in the future";
}

TEST(EmailAddress, TheSameAddressDiffersAtMostInASCIICase) {
  EXPECT_TRUE(SameEmailAddress("Ada@Example.COM", "ada@example.com"));
  EXPECT_TRUE(SameEmailAddress("", ""));
  for (const char* other : {"\u00E1da@example.com", "ad\u200Ba@example.com", "ada@example.com ",
                            "ad\u00ADa@example.com", "\u00C1DA@example.com", "ada@exampIe.com"}) {
    EXPECT_FALSE(SameEmailAddress("ada@example.com", other)) << other;
  }
}

TEST(EmailAddress, ANewAddressMayNotHideOrSteerCharacters) {
  // The second address holds ë as one code point. The same letter written as e plus a combining
  // mark is among the refused ones below, so one visible address cannot be registered in two
  // spellings.
  for (const char* fine : {"ada@example.com", "zo\u00EB@example.com", "\u0142ukasz@example.pl",
                           "\u7530\u4E2D@example.jp", "user+tag@example.com"}) {
    EXPECT_TRUE(IsDistinctEmailAddress(fine)) << fine;
  }
  // The last two are malformed UTF-8: a lead byte without its continuation, and an encoded
  // surrogate. The literal is split after \xC3 because the following a would otherwise be read as
  // part of the hex escape.
  for (const char* refused :
       {"ad\u200Ba@example.com", "ad\u200Ca@example.com", "ad\u200Da@example.com",
        "ad\u2060a@example.com", "\uFEFFada@example.com", "ad\u00ADa@example.com",
        "ad\u034Fa@example.com", "\u202Eada@example.com", "\u2066ada@example.com",
        "ad\u200Ea@example.com", "ada\t@example.com", "ada\x7F@example.com",
        "zoe\u0308@example.com", "ad\uFE0Fa@example.com", "ada@example\x01.com",
        "ad\xC3" "a@example.com", "ad\xED\xA0\x80@example.com"}) {
    EXPECT_FALSE(IsDistinctEmailAddress(refused)) << refused;
  }
  EXPECT_FALSE(IsDistinctEmailAddress(std::string(2000, 'a')));
}

}  // namespace
}  // namespace qel::auth
