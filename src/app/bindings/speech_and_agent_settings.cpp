// Command rows of the area "Speech settings and agent configuration".
#include "app/bindings/bindings.h"
#include "settings/settings_commands.h"
#include "settings/settings_json_read.h"

namespace quorvil::app::bindings {

// Offers a read and a write command for each of two settings, speech transcription and the
// override of the global opencode configuration. All four rows list config; the transcription
// setter alone lists settingsState as well.
std::span<const commands::CommandBinding> speech_and_agent_settings_rows() {
  static constexpr auto kRows = commands::rows(
      commands::bind<"get_asr_transcription_settings", &settings::get_asr_transcription_settings, "config">(),
      commands::bind<"set_asr_transcription_settings", &settings::set_asr_transcription_settings, "config", "settingsState", "settings">(),
      commands::bind<"get_override_global_opencode_config", &settings::get_override_global_opencode_config, "config">(),
      commands::bind<"set_override_global_opencode_config", &settings::set_override_global_opencode_config, "config", "enabled">());
  // What is returned refers to the static table, so repeated calls see the same rows.
  return kRows;
}

}  // namespace quorvil::app::bindings
