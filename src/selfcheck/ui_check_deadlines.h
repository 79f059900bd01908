// The two deadlines of a UI self-check run, each watched by a task of its own that ends the run
// failed once it is reached: the chat check's fixed one, and the native import check's, which
// counts from the last of its start, its fixtures' validation and its chat request.
#pragma once

#include <chrono>
#include <functional>

#include "core/runtime.h"
#include "host/app_handle.h"
#include "sealed_case/ui_check_state.h"

namespace quorvil::selfcheck {

// The clock the watchers run on: the monotonic clock and the run time's sleep, or a test's.
struct WatchClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<core::Task<void>(std::chrono::steady_clock::duration)> sleep;
};
WatchClock steady_watch_clock();

// 1,100 seconds for a first process, 80 for a readback (an absent state counts as one).
std::chrono::seconds ui_check_deadline(bool readback);

// Whether the native import check is late at `now`: more than 120 seconds after its chat
// request; before that, more than 3,600 seconds (120 in a readback) after its fixtures were
// validated; before that, more than 86,400 seconds after its start. The limit itself is not late.
bool native_import_deadline_reached(const sealed_case::NativeImportRecord& record, bool readback,
                                    std::chrono::steady_clock::time_point now);

// Waits out the deadline, then finishes with "ui_deadline" and the driver failed.
core::Task<void> watch_ui_deadline(host::AppHandle app, WatchClock clock = steady_watch_clock());

// Looks once a second (waiting on while no state is installed) and, once the native import
// check is late, finishes with "native_import_deadline" and the driver failed.
core::Task<void> watch_native_import_deadline(host::AppHandle app, WatchClock clock = steady_watch_clock());

}  // namespace quorvil::selfcheck
