// What the calendar commands record while the session-workflows self-check runs: the window
// opened, the request to open a meeting in the chat window, and that request's
// acknowledgement. Each is counted when the check's step expects it, else counted as an
// unexpected action with its own code; none changes the command's result. Outside the check
// nothing here takes a lock.
#pragma once

#include <string_view>

namespace quorvil::sealed_case {

// Expected at steps 0 and 2 of a first run.
void note_workflow_calendar_open();

// Expected once, at step 2 of a first run, for the check's meeting in its account's scope.
void note_workflow_calendar_request(std::string_view session_id, std::string_view account_scope,
                                    std::string_view request_id);

// Expected at step 2 of a first run for the admitted request, without an error.
void note_workflow_calendar_ack(std::string_view session_id, std::string_view request_id, bool error);

}  // namespace quorvil::sealed_case
