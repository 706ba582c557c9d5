// The tick counter's sleeps: a driven clock moves to the sleep's end at once and never back,
// across the wrap as well; the real counter reports the time left to a tick and sleeps until
// it shows that tick.
#include <gtest/gtest.h>

#include "os/Tick.h"

namespace {

TEST(TickSleep, ADrivenClockMovesToTheEndOfTheSleepAndNeverBack) {
  struct Case {
    std::uint32_t Now, Target, After;
  } cases[] = {
      {1000, 1005, 1005},
      {1000, 1000, 1000},              // there already
      {1000, 990, 1000},               // passed: no step back
      {0xFFFFFFF0u, 5, 5},             // ahead across the wrap
      {5, 0xFFFFFFF0u, 5},             // behind across the wrap
      {0, 0x7FFFFFFFu, 0x7FFFFFFFu},   // the farthest target that lies ahead
      {0, 0x80000000u, 0},             // half the range away counts as passed
  };
  for (const auto& c : cases) {
    os::TDrivenClock clock(c.Now, 0);
    os::TScopedTickClock guard(&clock);
    os::SleepUntilTick(c.Target);
    EXPECT_EQ(clock.Now, c.After) << c.Now << " -> " << c.Target;
    EXPECT_EQ(clock.Sleeps, 1u);
    EXPECT_EQ(clock.Reads, 0u) << "a sleep is no reading";
    EXPECT_LT(os::NanosecondsUntilTick(c.Target + 1), 0) << "a driven clock does not run in real time";
  }
}

TEST(TickSleep, TheRealCounterSleepsUntilItShowsTheTick) {
  const std::uint32_t now = os::GetTickCount();
  EXPECT_EQ(os::NanosecondsUntilTick(now), 0);
  EXPECT_EQ(os::NanosecondsUntilTick(now - 1000), 0);
  const std::int64_t left = os::NanosecondsUntilTick(now + 3);
  EXPECT_GT(left, 0);
  EXPECT_LE(left, 3'000'000);
  os::SleepUntilTick(now - 1000);  // passed: returns at once rather than in 49 days
  os::SleepUntilTick(now + 2);
  EXPECT_GE(std::int32_t(os::GetTickCount() - (now + 2)), 0);
  EXPECT_EQ(os::NanosecondsUntilTick(now + 2), 0);
}

}  // namespace
