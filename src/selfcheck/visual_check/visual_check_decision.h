// The screen-context check's one decision: the product server's client for the signed-in
// account, the question asked within a limit, and the rule that the answer accepts exactly the
// fixture frame.
#pragma once

#include <chrono>
#include <string>

#include "commands/decision_options.h"
#include "core/error.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "visual/decision_request.h"
#include "visual/prepared_decision.h"
#include "visual/screen_context_client.h"

namespace quorvil::selfcheck {

// The client of the product server's decisions for the account's token. Codes:
// "visual_auth_unavailable" (the token cannot be looked up), "visual_auth_required",
// "visual_server_unavailable", "visual_client_failed".
core::Result<visual::ScreenContextClient> visual_check_decision_client(const host::AppHandle& app,
                                                                       const commands::DecisionOptions& options);

// The answer within `limit`; a question still open then is abandoned. Codes:
// "visual_ai_timeout", "visual_ai_failed".
core::Task<core::Result<visual::DecisionAnswer>> ask_visual_decision(visual::DecisionInputs inputs,
                                                                     visual::ScreenContextClient client,
                                                                     std::chrono::steady_clock::duration limit);

// A reference probability of at least 0.85 and exactly one frame selected: the answer's
// selection, or without one the frames the request offered.
bool decision_selects_fixture(const visual::DecisionAnswer& answer, const visual::PreparedDecision& request);

}  // namespace quorvil::selfcheck
