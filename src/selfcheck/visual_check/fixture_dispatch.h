// A case's fixture window built on the main thread for the case's task, which waits for the
// answer at most until the build's deadline.
#pragma once

#include <chrono>

#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "selfcheck/visual_check/fixture_window.h"

namespace quorvil::selfcheck {

// build_fixture_window on the main thread within `limit`. Codes besides the build's:
// "fixture_ui_unavailable" (the main thread takes no work), "fixture_ui_timeout" (no answer
// within the limit; a window built later goes with its answer), "fixture_ui_closed" (the main
// thread dropped the work unanswered).
core::Task<core::Result<FixtureWindow>> show_fixture_window(host::AppHandle app, FixtureWindowSpec spec,
                                                            std::chrono::steady_clock::duration limit);

}  // namespace quorvil::selfcheck
