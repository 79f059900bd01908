// Exporting a meeting's summary or transcript as a Word document (`export_meeting_docx`, and
// the chat's export action): the document written into the meeting's "output" folder,
// recorded among the meeting's edited files and announced to the front end.
#pragma once

#include <optional>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "sessions/edited_files.h"
#include "sessions/session_manager.h"

namespace quorvil::sessions {

// The record of the written document, or the message the user sees. Without `run_id` the
// "run:file_edited" event names the run "export".
core::Task<core::Result<EditedFile>> export_meeting(host::AppHandle app, SessionManager& manager, std::string session_id,
                                                    std::string kind, std::optional<std::string> run_id);

// The command as the bridge calls it: the envelope's data is the EditedFile.
core::Task<host::CommandEnvelope<core::Json>> export_meeting_docx(std::string session_id, std::string kind,
                                                                      SessionManagerState& state,
                                                                      host::AppHandle app);

}  // namespace quorvil::sessions
