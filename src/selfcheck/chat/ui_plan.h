// What the chat driver is told when it asks whether the case may start: the check's phase and
// mode, its meeting, its five fixed prompts, the attachment's name, the texts it must see, and
// where to resume (from the start, after the page's reload, or in the fresh readback process).
#pragma once

#include "core/json.h"
#include "sealed_case/ui_check_state.h"

namespace quorvil::selfcheck::chat {

// Keys ready, phase, mode, sessionId, prompts, fileName, expected, resume.
core::Json build_ui_plan(const sealed_case::UiCheckState& state, bool ready);

}  // namespace quorvil::selfcheck::chat
