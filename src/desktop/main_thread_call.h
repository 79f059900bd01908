// Runs a step that touches windows or the tray on the main thread and waits for its answer:
// at once when called there, else queued with a deadline of 3 seconds.
#pragma once

#include <functional>

#include "core/error.h"
#include "host/app_handle.h"

namespace quorvil::desktop {

core::Status call_on_main_thread(const host::AppHandle& app, std::function<core::Status()> step);

}  // namespace quorvil::desktop
