// `standalone_ui_fixture`: the chat driver's checkpoints. "ready" answers the plan (the case may
// start once the check's account is signed in again, its runtime is the copy's own and its chat
// window was proven private); each stage step is checked against what the chat code, the agent
// server, the files and the meeting's records show, and a verified one moves the case on by one;
// "fail" and "finish" end the check. The one action it takes itself is the native drop of the
// attachment into the chat window.
#pragma once

#include <string>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/caller.h"
#include "selfcheck/chat/fixture_stages.h"

namespace quorvil::selfcheck::chat {

// The answer to the page, or its error: "Fixed standalone UI mode is not active",
// "owned_webview_required", "ordinary_ui_mode_required", "checkpoint_out_of_order", "Observed UI
// session is unavailable", "Fixture drop dispatch failed", "Could not read owned todos", "Could
// not read owned edits", "actual_abort_required", the tool audit's codes, the report writer's.
core::Task<core::Result<core::Json>> standalone_ui_fixture(std::string step, Observed observed,
                                                           host::CallingWindow window, host::AppHandle app);

}  // namespace quorvil::selfcheck::chat
