// The system's millisecond tick counter (GetTickCount-like, from CLOCK_MONOTONIC), with a
// replaceable clock so that tests drive time themselves and no test waits on a real clock,
// and the sleeps that end when the counter reaches a given value.
// Invariant: with no clock installed every reading comes from CLOCK_MONOTONIC and every sleep
// is a real sleep of the thread.
#pragma once

#include <cstdint>

namespace os {

// A source of millisecond ticks. Read() is one reading by a waiting loop (a driven clock may
// move on there); Peek() looks at the current value without any effect.
class TTickClock {
 public:
  virtual ~TTickClock() = default;
  virtual std::uint32_t Read() = 0;
  virtual std::uint32_t Peek() { return Read(); }
  // Lets time pass until the counter shows target. The default does nothing: a clock that
  // moves on by being read gets there by being read.
  virtual void SleepUntil(std::uint32_t target) {}
  // Real nanoseconds until the counter shows target, for a wait that something else may end
  // early (bytes on a line); negative when the clock does not run in real time.
  virtual std::int64_t RealTimeUntil(std::uint32_t target) { return -1; }
};

// Milliseconds since an arbitrary start, 32-bit, wrapping; one reading of the installed clock.
std::uint32_t GetTickCount();
// The current tick value without counting as a reading (for simulated devices that need to
// know "now" without disturbing a driven clock).
std::uint32_t PeekTickCount();
// Sleeps until the counter shows target. A target that the counter shows already, or that
// lies up to 2^31 ms behind it, has been reached: the call returns at once.
void SleepUntilTick(std::uint32_t target);
// Real nanoseconds until the counter shows target: 0 once it has been reached (as above),
// negative while a clock that does not run in real time is installed (then only
// SleepUntilTick lets the time pass).
std::int64_t NanosecondsUntilTick(std::uint32_t target);
// Installs a clock (nullptr: back to CLOCK_MONOTONIC). The caller keeps it alive while installed.
void SetTickClock(TTickClock* clock);
TTickClock* InstalledTickClock();

// A clock for tests: every reading returns the current value and then moves it on by Step;
// a sleep moves it on to the sleep's end at once. Advance() moves it by hand. With Step 0 it
// moves only by sleeps and by hand, so a wait that sleeps costs no real time and a wait
// that spins on it never ends.
class TDrivenClock : public TTickClock {
 public:
  explicit TDrivenClock(std::uint32_t start = 0, std::uint32_t step = 1) : Now(start), Step(step) {}
  std::uint32_t Read() override {
    ++Reads;
    std::uint32_t v = Now;
    Now += Step;
    return v;
  }
  std::uint32_t Peek() override { return Now; }
  void SleepUntil(std::uint32_t target) override {
    ++Sleeps;
    if (std::int32_t(target - Now) > 0) Now = target;
  }
  void Advance(std::uint32_t ms) { Now += ms; }

  std::uint32_t Now;
  std::uint32_t Step;
  std::uint64_t Reads = 0;
  std::uint64_t Sleeps = 0;
};

// Installs a clock for the lifetime of the guard and restores the previous one afterwards.
class TScopedTickClock {
 public:
  explicit TScopedTickClock(TTickClock* clock) : Previous(InstalledTickClock()) { SetTickClock(clock); }
  ~TScopedTickClock() { SetTickClock(Previous); }
  TScopedTickClock(const TScopedTickClock&) = delete;
  TScopedTickClock& operator=(const TScopedTickClock&) = delete;

 private:
  TTickClock* Previous;
};

}  // namespace os
