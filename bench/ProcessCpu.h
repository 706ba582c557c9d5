// The CPU time this process has used, for the benchmarks that set it against the wall time.
#pragma once

#include <time.h>

namespace bench {

// Seconds of CPU time used by this process so far (all its threads).
inline double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace bench
