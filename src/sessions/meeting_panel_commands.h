// The commands behind the open meeting's side panels: editing a note (`update_note`), the
// accepted topic edit (`update_topic`), the in-memory transcript and edited files
// (`get_transcript`, `get_edited_files`) and the context files (`get_context_files`,
// `add_context_files`, `remove_context_file`, `notify_file_drop`). All act on the current
// meeting.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "sessions/session_manager.h"

namespace quorvil::sessions {

inline constexpr std::string_view kNoActiveSessionToEdit = "No active session to edit";
inline constexpr std::string_view kPendingFilesDropped = "pending_files:dropped";

struct UpdateNoteRequest {
  std::string note_id;
  std::string content;
  static constexpr auto fields() {
    return core::record<UpdateNoteRequest>("UpdateNoteRequest", core::field("noteId", &UpdateNoteRequest::note_id),
                                           core::field("content", &UpdateNoteRequest::content));
  }
};

// A topic edit of the front end: accepted and not stored.
struct UpdateTopicRequest {
  std::string topic_id;
  core::Json updates;
  static constexpr auto fields() {
    return core::record<UpdateTopicRequest>("UpdateTopicRequest",
                                            core::field("topicId", &UpdateTopicRequest::topic_id),
                                            core::field("updates", &UpdateTopicRequest::updates));
  }
};

// Under the account-switch read guard: the current meeting's note `noteId` gets the content,
// marked edited, changed now.
core::Task<core::Status> update_note(UpdateNoteRequest request, SessionManagerState& state);
core::Status update_topic(UpdateTopicRequest request);

core::Task<host::CommandEnvelope<core::Json>> get_transcript(SessionManagerState& state,
                                                                 std::optional<std::string> session_id);
core::Task<host::CommandEnvelope<core::Json>> get_edited_files(SessionManagerState& state);

core::Task<host::CommandEnvelope<core::Json>> get_context_files(SessionManagerState& state);
// With a current meeting the paths are attached and the whole list is announced and answered;
// without one they go back to the front end as "pending_files:dropped". A path that is not
// UTF-8 refuses them all ("File name is not UTF-8 text: ..."): nothing is kept or announced.
core::Task<host::CommandEnvelope<core::Json>> add_context_files(std::vector<std::string> paths,
                                                                    SessionManagerState& state, host::AppHandle app);
core::Task<host::CommandEnvelope<core::Json>> remove_context_file(std::string path, SessionManagerState& state,
                                                                      host::AppHandle app);
// Files dropped on a window, handed to the front end as "pending_files:dropped".
core::Task<host::CommandEnvelope<core::Json>> notify_file_drop(std::vector<std::string> paths,
                                                                   host::AppHandle app);

}  // namespace quorvil::sessions
