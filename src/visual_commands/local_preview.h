// The local-preview task of a recording's screen context: each new capture in the history
// becomes the 64 × 36 preview the session judges the screen by and is put to the visual gate,
// and the spoken lines waiting in the queue are dispatched as they fall due.
#pragma once

#include <chrono>
#include <memory>

#include "core/doorbell.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "visual/visual_session.h"

namespace quorvil::visual_commands {

inline constexpr std::chrono::milliseconds kPreviewIdleWait{200};

// Runs while the runtime in the state's slot is the one of `session`; ends when it is gone or
// when aborted. `wakeup` ends an idle wait early.
core::Task<void> prepare_local_preview(host::AppHandle app, std::shared_ptr<visual::LockedVisualSession> session,
                                       std::shared_ptr<core::Doorbell> wakeup);

}  // namespace quorvil::visual_commands
