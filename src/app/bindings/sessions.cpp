// Command rows of the area "Sessions".
#include "app/bindings/bindings.h"
#include "recording/batch_retry.h"
#include "recording_import/import_recording.h"
#include "recording_import/media_probe.h"
#include "sessions/meeting_export.h"
#include "sessions/session_commands.h"
#include "sessions/session_list_command.h"
#include "sessions/session_open_command.h"
#include "sessions/session_preparation.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> sessions_rows() {
  static constexpr auto kRows = rows(
      bind<"load_session", &sessions::load_session, "sessionId", "expectedAccountScope", "calendarRequestId", "state",
           "app">(),
      bind<"list_sessions", &sessions::list_sessions, "limit", "state">(),
      bind<"get_session_by_id", &sessions::get_session_by_id, "sessionId", "state">(),
      bind<"prepare_new_session", &sessions::prepare_new_session, "sessionName", "state", "app">(),
      bind<"prepare_session_for_interaction", &sessions::prepare_session_for_interaction, "sessionName", "state",
           "app">(),
      bind<"get_session", &sessions::get_session, "state">(),
      bind<"create_session", &sessions::create_session, "sessionName", "state", "app">(),
      bind<"delete_session", &sessions::delete_session, "sessionId", "state", "app">(),
      bind<"rename_session", &sessions::rename_session, "sessionId", "newTitle", "state", "app">(),
      bind<"open_session_folder", &sessions::open_session_folder, "sessionId", "app">(),
      bind<"export_meeting_docx", &sessions::export_meeting_docx, "sessionId", "kind", "state", "app">(),
      bind<"retry_batch_transcription", &recording::retry_batch_transcription, "sessionId", "state", "app">(),
      bind<"import_recording", &recording_import::import_recording, "filePath", "contextFilePaths", "screenshotTestOptions",
           "state", "app">(),
      bind<"probe_import_video", &recording_import::probe_import_video, "filePath">());
  return kRows;
}

}  // namespace quorvil::app::bindings
