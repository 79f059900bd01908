// Telling the rest of the desktop that a meeting's state changed: the incognito tray records it
// and the web views get "session:state_changed" {sessionId, state}; a meeting thrown away is
// "session:discarded" {sessionId}.
#pragma once

#include <string>

#include "core/error.h"
#include "host/app_handle.h"
#include "storage/session_metadata.h"

namespace quorvil::sessions {

core::Status emit_session_state_changed(const host::AppHandle& app, std::string session_id, storage::SessionState state);

// Never fails; a failed emit is dropped.
void publish_session_state(const host::AppHandle& app, std::string session_id, storage::SessionState state);

// Never fails; without a shell nothing is told.
void publish_session_discarded(const host::AppHandle& app, const std::string& session_id);

}  // namespace quorvil::sessions
