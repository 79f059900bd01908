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
#include "vocabulary/context_correction_state.h"

namespace quorvil::app::bindings {

// Gathers the session commands into one compile-time table: finding, preparing, creating,
// renaming, deleting and exporting sessions, along with batch retry and the import of recordings.
// The functions come from four namespaces (sessions, recording, recording_import and vocabulary),
// so a command's area here does not tell where its code lives. Each call returns a view of the
// same static rows.
std::span<const commands::CommandBinding> sessions_rows() {
  // A function pointer carries no parameter names, so the strings after it supply them by
  // position. For rename_session the order is sessionId, newTitle, state, app; if two neighbouring
  // parameters share a type, swapping their strings would still compile and pass each value to the
  // wrong one.
  static constexpr auto kRows = commands::rows(
      commands::bind<"load_session", &sessions::load_session, "sessionId", "expectedAccountScope", "calendarRequestId", "state",
           "app">(),
      commands::bind<"list_sessions", &sessions::list_sessions, "limit", "state">(),
      commands::bind<"get_session_by_id", &sessions::get_session_by_id, "sessionId", "state">(),
      commands::bind<"prepare_new_session", &sessions::prepare_new_session, "sessionName", "state", "app">(),
      commands::bind<"prepare_session_for_interaction", &sessions::prepare_session_for_interaction, "sessionName", "state",
           "app">(),
      commands::bind<"get_session", &sessions::get_session, "state">(),
      commands::bind<"create_session", &sessions::create_session, "sessionName", "state", "app">(),
      commands::bind<"delete_session", &sessions::delete_session, "sessionId", "state", "app">(),
      commands::bind<"rename_session", &sessions::rename_session, "sessionId", "newTitle", "state", "app">(),
      commands::bind<"open_session_folder", &sessions::open_session_folder, "sessionId", "app">(),
      commands::bind<"export_meeting_docx", &sessions::export_meeting_docx, "sessionId", "kind", "state", "app">(),
      commands::bind<"retry_batch_transcription", &recording::retry_batch_transcription, "sessionId", "state", "app">(),
      commands::bind<"import_recording", &recording_import::import_recording, "filePath", "contextFilePaths", "screenshotTestOptions",
           "state", "app">(),
      commands::bind<"probe_import_video", &recording_import::probe_import_video, "filePath">(),
      commands::bind<"get_context_correction_applied", &vocabulary::get_context_correction_applied, "sessionId">());
  // The view stays valid for the whole run because kRows is static.
  return kRows;
}

}  // namespace quorvil::app::bindings
