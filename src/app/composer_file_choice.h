// `pick_files` of the command surface: the composer's attach button. The choice may be watched
// at the product's seam (host/check_seam.h); the chooser is shown and its answer returned
// whatever the watcher makes of it.
#pragma once

#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/caller.h"

namespace quorvil::app {

core::Task<core::Result<core::Json>> pick_composer_files(host::CallingWindow window, host::AppHandle app);

}  // namespace quorvil::app
