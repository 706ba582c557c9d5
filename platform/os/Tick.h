// The system's millisecond tick counter (GetTickCount-like, from CLOCK_MONOTONIC), with a
// replaceable clock so that tests drive time themselves and no test waits on a real clock.
// Invariant: with no clock installed every reading comes from CLOCK_MONOTONIC.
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
};

// Milliseconds since an arbitrary start, 32-bit, wrapping; one reading of the installed clock.
std::uint32_t GetTickCount();
// The current tick value without counting as a reading (for simulated devices that need to
// know "now" without disturbing a driven clock).
std::uint32_t PeekTickCount();
// Installs a clock (nullptr: back to CLOCK_MONOTONIC). The caller keeps it alive while installed.
void SetTickClock(TTickClock* clock);
TTickClock* InstalledTickClock();

// A clock for tests: every reading returns the current value and then moves it on by Step
// (Step must be at least 1, or a busy wait on it would never end). Advance() moves it by hand.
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
  void Advance(std::uint32_t ms) { Now += ms; }

  std::uint32_t Now;
  std::uint32_t Step;
  std::uint64_t Reads = 0;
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
