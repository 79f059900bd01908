// The screen-context hooks into the whole-monitor case: the start of its meeting's screen
// context tells whether decisions go to the Zav model by default, and each decision of its
// meeting counts with the references it produced, whose transcript ids join the case's decided
// references while that set holds fewer than 100.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvil::sealed_case {

// Both do nothing outside the whole-monitor case or for another meeting.
void note_whole_monitor_context_start(std::string_view session_id, bool zav_by_default);
void note_whole_monitor_decision(std::string_view session_id, const std::vector<std::string>& transcript_ids);

}  // namespace quorvil::sealed_case
