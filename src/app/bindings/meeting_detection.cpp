// Command rows of the area "Meeting detection, meeting notes and inactivity".
#include "app/bindings/bindings.h"
#include "recording/recording_watchdog.h"
#include "settings/settings_commands.h"
#include "settings/settings_json_read.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> meeting_detection_rows() {
  static constexpr auto kRows = commands::rows(
      commands::bind<"set_meeting_detection_preferences", &settings::set_meeting_detection_preferences, "app", "state", "value">(),
      commands::bind<"set_automatic_speaker_names", &settings::set_automatic_speaker_names, "app", "state", "value">(),
      commands::bind<"get_recording_inactivity_warning", &recording::get_recording_inactivity_warning, "app">(),
      commands::bind<"keep_recording_after_inactivity", &recording::keep_recording_after_inactivity, "app", "sessionId",
           "deadlineMs">());
  return kRows;
}

}  // namespace quorvil::app::bindings
