// The real sleep and the hook that replaces it in tests.
#include "os/Sleep.h"

#include <time.h>

#include <cerrno>

namespace os {

namespace {

void RealSleep(unsigned milliseconds) {
  struct timespec t;
  t.tv_sec = milliseconds / 1000;
  t.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

SleepFunction gSleep = RealSleep;

}  // namespace

void Sleep(unsigned milliseconds) { gSleep(milliseconds); }

SleepFunction SetSleepFunction(SleepFunction function) {
  SleepFunction previous = gSleep;
  gSleep = function ? function : RealSleep;
  return previous;
}

}  // namespace os
