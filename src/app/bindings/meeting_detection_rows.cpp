// Command rows of the area "Meeting detection, meeting notes and inactivity".
#include "app/bindings/bindings.h"
#include "detection_commands/detection_commands.h"
#include "recording/recording_watchdog.h"
#include "settings/settings_commands.h"
#include "settings/settings_json_read.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> meeting_detection_rows() {
  static constexpr auto kRows = commands::rows(
      commands::bind<"get_meeting_detection_status", &detection_commands::get_meeting_detection_status, "app", "state">(),
      commands::bind<"dismiss_meeting_detection", &detection_commands::dismiss_meeting_detection, "app", "state", "id">(),
      commands::bind<"take_meeting_notes", &detection_commands::take_meeting_notes, "id", "visualMonitorId",
           "visualDecisionOptions", "state", "sessionState", "autosaveState", "app">(),
      commands::bind<"set_meeting_detection_preferences", &settings::set_meeting_detection_preferences, "app", "state", "value">(),
      commands::bind<"set_automatic_speaker_names", &settings::set_automatic_speaker_names, "app", "state", "value">(),
      commands::bind<"get_recording_inactivity_warning", &recording::get_recording_inactivity_warning, "app">(),
      commands::bind<"keep_recording_after_inactivity", &recording::keep_recording_after_inactivity, "app", "sessionId",
           "deadlineMs">());
  return kRows;
}

}  // namespace quorvil::app::bindings
