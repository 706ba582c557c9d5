// The millisecond tick counter: CLOCK_MONOTONIC in milliseconds, truncated to 32 bits so that
// it wraps like the counter the press link was written for, unless a test has installed a clock.
#include "os/Tick.h"

#include <ctime>

namespace os {

namespace {
TTickClock* gClock = nullptr;

std::uint32_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  std::uint64_t ms = std::uint64_t(ts.tv_sec) * 1000u + std::uint64_t(ts.tv_nsec) / 1000000u;
  return std::uint32_t(ms);
}
}  // namespace

std::uint32_t GetTickCount() { return gClock ? gClock->Read() : MonotonicMs(); }
std::uint32_t PeekTickCount() { return gClock ? gClock->Peek() : MonotonicMs(); }
void SetTickClock(TTickClock* clock) { gClock = clock; }
TTickClock* InstalledTickClock() { return gClock; }

}  // namespace os
