// Command rows of the area "Context files, corrections and transcript".
#include "app/bindings/bindings.h"
#include "live_transcription/capture_registry.h"
#include "sessions/meeting_panel_commands.h"
#include "speaker_commands/preview_display_command.h"
#include "workstream/citations_rebuild.h"
#include "workstream/session_recorrection.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> context_and_transcript_rows() {
  static constexpr auto kRows =
      commands::rows(commands::bind<"get_active_transcript_capture", &live_transcription::get_active_transcript_capture, "registry">(),
           commands::bind<"add_context_files", &sessions::add_context_files, "paths", "state", "app">(),
           commands::bind<"remove_context_file", &sessions::remove_context_file, "path", "state", "app">(),
           commands::bind<"get_context_files", &sessions::get_context_files, "state">(),
           commands::bind<"get_transcript", &sessions::get_transcript, "state", "sessionId">(),
           commands::bind<"summary_preview_displayed", &speaker_commands::summary_preview_displayed, "sessionId",
                          "attemptId", "displayedAtMs">(),
           commands::bind<"rebuild_summary_citations", &workstream::rebuild_summary_citations, "sessionId", "app">(),
           commands::bind<"recorrect_session", &workstream::recorrect_session, "sessionId", "newContextPaths", "state",
                          "app">());
  return kRows;
}

}  // namespace quorvil::app::bindings
