// The suggestion window "meeting-detected": made hidden once detection can run, shown in the
// bottom-right corner of the widget's screen while a suggestion stands, hidden when it goes
// and destroyed when detection is switched off. Main thread only.
#pragma once

#include <string_view>

#include "detection_commands/detection_services.h"
#include "shell/shell.h"

namespace quorvil::detection_commands {

inline constexpr std::string_view kSuggestionWindow = "meeting-detected";

shell::WindowConfig suggestion_window_config();

// Makes the window, not shown, while detection is on.
void prepare_meeting_suggestion_window(const host::AppHandle& app);

// Brings the window in line with the status.
void sync_meeting_suggestion_window(const host::AppHandle& app, MeetingDetectionState& state);

// The person closed the suggestion: unless a recording transition or a start runs, every
// suggestion goes and the status is sent (which hides the window). The window itself stays.
void close_meeting_suggestion(const host::AppHandle& app, MeetingDetectionState& state);

}  // namespace quorvil::detection_commands
