/*
 * Reads the system clock, which can be set back, so a later reading may be smaller than an earlier
 * one.
 */
#include "visual/captured_frame.h"

#include <algorithm>
#include <chrono>

namespace quorvil::visual {

std::int64_t wall_clock_ms() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace quorvil::visual
