// The check both shells make of a window level before they set it: the window system's
// property holds only levels from 0 up.
#pragma once

#include <cstdint>

#include <fmt/format.h>

#include "core/error.h"

namespace quorvil::shell {

inline core::Status check_window_level(std::int32_t level) {
  if (level < 0) return core::fail(fmt::format("window level {} is below 0", level));
  return core::ok();
}

}  // namespace quorvil::shell
