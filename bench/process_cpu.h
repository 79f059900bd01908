// The processor time this process has used so far (user and system, every thread), in seconds.
#pragma once

#include <time.h>

namespace quorvil::bench {

inline double process_cpu_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace quorvil::bench
