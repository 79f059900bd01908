// The capture-permission commands of the settings view: the three states read from the sound
// server, the X display and the accessibility bus, asking again, and the installed copy's
// relaunch.
#pragma once

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "desktop/capture_permissions.h"
#include "host/app_handle.h"

namespace quorvil::app {

// The sources the program's states hold: the capture's audio backend and the managed screen
// (each absent where the assembly registered none) and the accessibility bus.
desktop::CapturePermissionSources capture_permission_sources(const host::AppHandle& app);

core::Result<core::Json> get_capture_permissions(host::AppHandle app);

// The microphone is asked for only while nobody decided (the sound server never leaves it so);
// the screen and the accessibility bus have nothing to prompt: a step on the main thread, then
// the states read again.
core::Task<core::Result<core::Json>> request_capture_permission(host::AppHandle app,
                                                                 desktop::CapturePermissionKind kind);

// Starts the installed copy in place of this read-only one; answers only when refused.
core::Task<core::Result<core::Json>> open_installed_quorvil(host::AppHandle app);

}  // namespace quorvil::app
