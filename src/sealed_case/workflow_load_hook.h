// What a meeting load asks of the session-workflows self-check while it runs: the check's
// meeting may be loaded once, in a first run from the calendar's admitted request in the
// check's account scope, in a fresh process's readback straight from the history (with neither
// a request nor a scope). Outside the check nothing here takes a lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvil::sealed_case {

// Before loading: none when the load may go on, else its refusal (the isolation's code, or
// "workflows_load_rejected", counted as an unexpected action).
std::optional<std::string> admit_workflow_load(std::string_view session_id,
                                               const std::optional<std::string>& account_scope,
                                               const std::optional<std::string>& calendar_request_id);

// After a load: the admitted load counted, anything else counted as "workflows_load_unexpected".
void finish_workflow_load(std::string_view session_id, const std::optional<std::string>& account_scope,
                          const std::optional<std::string>& calendar_request_id);

}  // namespace quorvil::sealed_case
