// The front end's meeting detection commands: the status, dismissing a suggestion and
// taking notes of it (a recording named after the meeting app, then the chat window
// brought forward). Each answers null or one of the short codes below.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/decision_options.h"
#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "detection_commands/detection_services.h"
#include "live_transcription/transcript_autosave_state.h"
#include "sessions/session_manager.h"

namespace quorvil::detection_commands {

inline constexpr std::string_view kMeetingBusy = "meeting:busy";
inline constexpr std::string_view kMeetingStale = "meeting:stale";
inline constexpr std::string_view kMeetingStartFailed = "meeting:start_failed";

core::Json get_meeting_detection_status(const host::AppHandle& app, MeetingDetectionState& state);

// "meeting:busy" while a recording transition runs; "meeting:stale" when no suggestion with
// this id is shown. Dismissing a microphone suggestion keeps its call from being offered again.
core::Status dismiss_meeting_detection(const host::AppHandle& app, MeetingDetectionState& state, const std::string& id);

core::Task<core::Status> take_meeting_notes(std::string id, std::optional<std::string> visual_monitor_id,
                                            std::optional<commands::DecisionOptions> visual_decision_options,
                                            std::shared_ptr<MeetingDetectionState> state,
                                            std::shared_ptr<sessions::SessionManagerState> sessions,
                                            std::shared_ptr<live_transcription::TranscriptAutosaveState> autosave,
                                            host::AppHandle app);

// "Zoom — 2026-03-02 09:05": the app's name and the local date and time.
std::string meeting_name_for_app(std::string_view app_name, core::SystemTime now);

// On the main thread after a started recording: leaves incognito mode and asks for the chat
// window, pinned, unless a newer request was made.
void show_chat_after_meeting_start(const host::AppHandle& app);

}  // namespace quorvil::detection_commands
