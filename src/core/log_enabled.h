// Asking the level filter in force whether a record would be kept, without writing one.
#pragma once

#include <string_view>

#include "core/log.h"

namespace quorvil::core::log {

bool enabled(Level level, std::string_view target);

}  // namespace quorvil::core::log
