// Whether a window of the check is on the screen as a person would see it: it exists, is mapped
// and is not iconified. None when there is no such window or the shell could not say.
#pragma once

#include <optional>
#include <string_view>

#include "host/app_handle.h"

namespace quorvil::selfcheck {

std::optional<bool> window_shown(const host::AppHandle& app, std::string_view label);

}  // namespace quorvil::selfcheck
