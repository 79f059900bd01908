// Showing a window natively on the main thread, with the progress lines that tell a window
// that never appeared from one that was never asked for.
#pragma once

#include <string_view>

#include "core/error.h"
#include "host/app_handle.h"

namespace quorvil::desktop {

core::Status native_show_window(const host::AppHandle& app, std::string_view label);

}  // namespace quorvil::desktop
