// The millisecond tick counter: CLOCK_MONOTONIC in whole milliseconds, cut to 32 bits (it
// wraps after 49.7 days, and every wait on it is written with that in mind), unless a test
// has installed a clock. A sleep until a tick value ends at the start of that
// millisecond of CLOCK_MONOTONIC, so a loop that sleeps tick by tick stays in step with the
// counter however late each wake-up comes within its millisecond.
#include "os/Tick.h"

#include <cerrno>
#include <ctime>

namespace os {

namespace {
TTickClock* gClock = nullptr;

constexpr std::int64_t kNsPerMs = 1'000'000;

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::uint32_t MonotonicMs() { return std::uint32_t(MonotonicNs() / kNsPerMs); }

// The CLOCK_MONOTONIC instant at which the counter shows target; 0 when it has been reached.
std::int64_t MonotonicInstantOf(std::uint32_t target, std::int64_t now) {
  std::int64_t ms = now / kNsPerMs;
  std::int32_t ahead = std::int32_t(target - std::uint32_t(ms));
  return ahead > 0 ? (ms + ahead) * kNsPerMs : 0;
}
}  // namespace

std::uint32_t GetTickCount() { return gClock ? gClock->Read() : MonotonicMs(); }
std::uint32_t PeekTickCount() { return gClock ? gClock->Peek() : MonotonicMs(); }

void SleepUntilTick(std::uint32_t target) {
  if (gClock) {
    gClock->SleepUntil(target);
    return;
  }
  std::int64_t at = MonotonicInstantOf(target, MonotonicNs());
  if (at == 0) return;
  timespec ts{time_t(at / 1'000'000'000), long(at % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

std::int64_t NanosecondsUntilTick(std::uint32_t target) {
  if (gClock) return gClock->RealTimeUntil(target);
  std::int64_t now = MonotonicNs();
  std::int64_t at = MonotonicInstantOf(target, now);
  return at == 0 ? 0 : at - now;
}

void SetTickClock(TTickClock* clock) { gClock = clock; }
TTickClock* InstalledTickClock() { return gClock; }

}  // namespace os
