// `recorrect_todos`: a processed meeting's to-dos and human-only action items replaced by a
// fresh model plan, the summary's action items and citations brought in line with the new
// lists, and the front end told. Refused while an agent run works on the meeting.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "sessions/session_manager.h"
#include "workstream/todos_recorrection_job.h"

namespace quorvil::workstream {

inline constexpr std::string_view kTodosRecorrectionSource = "recorrect_todos";
// The list was changed (a to-do added, edited, removed) while the model worked on it.
inline constexpr std::string_view kTodosChangedDuringRecorrection =
    "The to-dos changed while they were being re-corrected, so nothing was replaced. Run Re-correct to-dos again.";

// The command: {"success":true,"data":null}, or the failure's text. Nothing is written before
// the model answered with a usable plan; then the action items, the to-dos (data/todos.json,
// todos.md), the to-do list artifact and the summary (or, without summary.md, the citations)
// follow in this order, and "todo:list" goes out when the meeting is the open one. The lists
// are written under the to-do lock and only over the list the model was shown.
core::Task<host::CommandEnvelope<core::Json>> recorrect_todos(std::string session_id,
                                                              sessions::SessionManagerState& state,
                                                              host::AppHandle app);

// The same with the model job given: `begin_job` (the caller's account hold shared with it)
// answers the exchange the prompt goes through.
using BeginTodosRecorrectionFor = std::function<core::Task<core::Result<UnifiedExchange>>(
    std::string session_id, std::shared_ptr<const core::AsyncRwLock::ReadGuard> account_hold)>;
core::Task<core::Status> recorrect_meeting_todos(sessions::SessionManager& manager, host::AppHandle app,
                                                 std::string session_id, BeginTodosRecorrectionFor begin_job);

// The meeting summary job with the meeting's own agent session, else a task of the job's
// service; "Failed to load API keys: <error>" when the key file cannot be read.
core::Task<core::Result<UnifiedExchange>> begin_meeting_session_job(
    sessions::SessionManager& manager, host::AppHandle app, std::string session_id,
    std::shared_ptr<const core::AsyncRwLock::ReadGuard> account_hold);

}  // namespace quorvil::workstream
