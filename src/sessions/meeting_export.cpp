/*
 * Turns an export request into a Word document in the meeting's folder plus a record of it among
 * the edited files. export_meeting checks its arguments, writes the document on a blocking thread,
 * stores the record and then emits two events, while export_meeting_docx only wraps its result in
 * an envelope. A failing step ends the call, so the events name a document that was both written
 * and recorded.
 */
#include "sessions/meeting_export.h"

#include <filesystem>
#include <fmt/format.h>

#include "core/clock.h"
#include "core/ids.h"
#include "core/utc_stamp.h"
#include "sessions/edited_file_recording.h"
#include "sessions/meeting_export_file.h"
#include "storage/session_record.h"

namespace quorvil::sessions {
namespace {

// The id becomes part of a folder path, so this check must run before session_dir_path is called.
// The ".." test compares the whole id: "a/b" is refused for its slash, while "a..b" passes.
bool refused_export_session_id(std::string_view id) {
  return id.empty() || id.find('/') != std::string_view::npos || id.find('\\') != std::string_view::npos ||
         id == "..";
}

EditedFile exported_file_record(const std::filesystem::path& path, ExportKind kind) {
  EditedFile record;
  record.id = core::new_uuid();
  record.path = path.string();
  record.name = path.filename().string();
  record.extension = "docx";
  record.edit_summary = "export";
  record.todo_id = kind == ExportKind::Summary ? "export_summary" : "export_transcript";
  record.edited_at = core::format_utc_stamp(core::now_utc());
  return record;
}

}  // namespace

core::Task<core::Result<EditedFile>> export_meeting(host::AppHandle app, SessionManager& manager, std::string session_id,
                                                    std::string kind_text, std::optional<std::string> run_id) {
  if (refused_export_session_id(session_id)) co_return core::fail("Invalid session id: " + session_id);
  const std::optional<ExportKind> kind = parse_export_kind(kind_text);
  if (!kind) co_return core::fail("Unknown export kind: " + kind_text);
  const storage::StorageRoot root = manager.store();
  const std::filesystem::path folder = session_dir_path(root, session_id);
  std::error_code probe;
  // With the error_code overload a failed lookup does not throw; it counts as "not a directory"
  // and gives the same answer as a missing folder.
  if (!std::filesystem::is_directory(folder, probe)) co_return core::fail("Session folder not found: " + folder.string());

  // root and session_id are captured by reference. They live in this coroutine's frame, which
  // stays suspended at the co_await below while the blocking call uses them; kind is copied.
  auto write = [&root, &session_id, kind = *kind]() -> core::Result<std::filesystem::path> {
    auto metadata = load_session_metadata(root, session_id);
    // Metadata that cannot be loaded does not stop the export; the file name then starts with
    // "Meeting".
    const std::string name = metadata ? metadata->name : std::string("Meeting");
    return write_meeting_export(root, session_id, name, kind);
  };
  core::Result<std::filesystem::path> written = co_await manager.runtime().run_blocking(std::move(write));
  const std::filesystem::path path = QV_CO_TRY(std::move(written));

  EditedFile record = exported_file_record(path, *kind);
  // The document stays: it is complete, and the earlier one of its name is gone already.
  storage::StorageStatus recorded = co_await record_edited_file_for_session(manager, root, session_id, record);
  if (!recorded) {
    co_return core::fail(fmt::format("The document was written to {}, but it could not be added to the meeting's files: {}",
                                     path.string(), recorded.error().message()));
  }
  (void)emit_file_edited(app, record);
  (void)emit_run_file_edited(app, run_id.value_or("export"), session_id, record);
  co_return record;
}

core::Task<host::CommandEnvelope<core::Json>> export_meeting_docx(std::string session_id, std::string kind,
                                                                      SessionManagerState& state,
                                                                      host::AppHandle app) {
  using Envelope = host::CommandEnvelope<core::Json>;
  auto exported = co_await export_meeting(app, *state.manager, std::move(session_id), std::move(kind), std::nullopt);
  if (!exported) co_return Envelope::failure(exported.error().message);
  co_return Envelope::ok(edited_file_to_json(*exported));
}

}  // namespace quorvil::sessions
