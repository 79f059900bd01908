// A self-check's failure: a static snake_case code, carried as the error's message.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvil::selfcheck {

inline std::unexpected<core::Error> check_failure(std::string_view code) { return core::fail(std::string(code)); }

}  // namespace quorvil::selfcheck
