// Keeping the display awake while a recording runs, through the platform's power service
// (the managed PowerAssertion). A failure or a missing service is logged, never returned.
#pragma once

#include "host/app_handle.h"

namespace quorvil::recording {

void set_recording_power_assertion(const host::AppHandle& app, bool on);

}  // namespace quorvil::recording
