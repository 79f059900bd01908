// The screen-context hooks into the whole-monitor and recording UI cases: the start of the case
// meeting's screen context tells whether decisions go to the Zav model by default, and each
// decision of that meeting counts with the references it produced, whose transcript ids join
// the case's decided references (the whole-monitor case's while that set holds fewer than 100).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvil::sealed_case {

// Both do nothing outside the whole-monitor case or for another meeting.
void note_whole_monitor_context_start(std::string_view session_id, bool zav_by_default);
void note_whole_monitor_decision(std::string_view session_id, const std::vector<std::string>& transcript_ids);

// Both do nothing outside the recording UI case or for another meeting. A decision counts only
// when it is the Zav model's, in a first run, with `defaultZav` set; any other fails the case
// with "recording_ui_decision_rejected" (an earlier failure stays).
void note_recording_ui_context_start(std::string_view session_id, bool zav_by_default);
void note_recording_ui_decision(std::string_view session_id, bool zav, const std::vector<std::string>& transcript_ids);

}  // namespace quorvil::sealed_case
