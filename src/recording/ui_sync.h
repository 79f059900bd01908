// The recording's side of the shared UI state: the is-recording flag and the refresh that
// sends "state-changed" to the windows.
#pragma once

#include <functional>

#include "host/app_handle.h"

namespace quorvil::recording {

// Sets the flag under the UI state's lock when `still_current` (checked under that lock)
// holds; answers whether it was set. Clearing (`recording` false) always happens.
bool set_ui_recording(const host::AppHandle& app, bool recording, const std::function<bool()>& still_current = {});

// Starts the refresh of the UI state for the windows; returns at once.
void sync_recording_ui(const host::AppHandle& app);

}  // namespace quorvil::recording
