#include "app/bindings/bindings.h"

#include <array>

namespace quorvil::app::bindings {

std::span<const std::span<const commands::CommandBinding>> all_areas() {
  static const std::array<std::span<const commands::CommandBinding>, 28> kAreas = {
      self_check_rows(),
      calendar_rows(),
      sharing_rows(),
      speakers_rows(),
      structured_summaries_rows(),
      recording_visual_controls_rows(),
      visual_context_rows(),
      windows_rows(),
      recording_rows(),
      application_exit_rows(),
      language_and_auth_routing_rows(),
      account_rows(),
      speech_and_agent_settings_rows(),
      utility_windows_rows(),
      console_relay_rows(),
      files_rows(),
      test_hooks_rows(),
      permissions_and_installation_rows(),
      meeting_detection_rows(),
      sessions_rows(),
      todos_rows(),
      context_and_transcript_rows(),
      chat_rows(),
      settings_rows(),
      memory_rows(),
      summary_templates_rows(),
      tools_rows(),
      artifacts_rows(),
  };
  return kAreas;
}

}  // namespace quorvil::app::bindings
