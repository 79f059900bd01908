// The session-workflows case's driver: a fixed page script, compiled in and evaluated in the chat
// and calendar windows, that finds out from the page where it runs and works the real controls:
// the calendar opened from the history, its week and month views, the hand-over of the meeting
// to the chat and its current mark, then the summary and the transcript shared twice each. A
// fresh process only reopens the meeting from the history. Its one private channel is
// `standalone_session_workflow_fixture`; it waits on the plan and runs once per page.
#pragma once

#include <string_view>

namespace quorvil::selfcheck::session_workflows {

std::string_view workflow_driver_script();

}  // namespace quorvil::selfcheck::session_workflows
