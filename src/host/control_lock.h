// The recording-control lock: awaited, and held only while a transition changes capture or
// the meeting's state. It is separate from the transition lock (which is only ever tried)
// so that readers such as get_session wait for a state change, never for a whole finish.
// Order: transition lock (tried), account-switch read guard, this lock, manager locks.
#pragma once

#include "core/async_lock.h"

namespace quorvil::host {

core::AsyncMutex& recording_control_lock();

inline core::Task<core::AsyncMutex::Guard> lock_recording_control() { return recording_control_lock().lock(); }

}  // namespace quorvil::host
