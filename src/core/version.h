// The program's version, as the build states it.
#pragma once

#include <string_view>

namespace quorvil::core {

inline constexpr std::string_view kAppVersion = QUORVIL_VERSION;

}  // namespace quorvil::core
