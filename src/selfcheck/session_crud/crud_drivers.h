// The meeting-management check's drivers of the real meeting commands: each checks the storage
// before (and, for a command that writes or reads, after) its command, counts the command in
// the live report just before issuing it, and maps the command's answer to its data or a code.
// The create and list drivers hold the account-switch lock's read side throughout.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "host/command_envelope.h"
#include "selfcheck/session_crud/crud_records.h"
#include "sessions/session_commands.h"
#include "sessions/session_manager.h"
#include "sessions/session_open_command.h"

namespace quorvil::selfcheck {

// The one note each fixture meeting carries.
inline constexpr std::string_view kCrudNoteId = "quorvil-crud-note-42";

using CrudEnvelope = host::CommandEnvelope<core::Json>;

// The command bodies the check issues its rename and loads through: the commands' own, unless a
// test puts others in their place.
struct CrudCommandBodies {
  std::function<core::Task<CrudEnvelope>(sessions::SessionManager&, host::AppHandle, std::string, std::string)>
      rename = sessions::rename_session_command;
  std::function<core::Task<CrudEnvelope>(host::AppHandle, sessions::SessionManager&, std::string,
                                         std::optional<std::string>, std::optional<std::string>)>
      load = sessions::load_session_view;
};

// What the check issues its commands with and against.
struct CrudPlace {
  host::AppHandle app;
  std::filesystem::path root;
  std::int64_t account = 0;
  CrudCommandBodies bodies;
};

// The application's session manager; none when it has none.
std::shared_ptr<sessions::SessionManager> crud_manager(const host::AppHandle& app);

// The answer's data, else "crud_command_failed" (an error, or success false) or
// "crud_command_data_missing".
core::Result<core::Json> crud_command_data(const host::CommandEnvelope<core::Json>& answer);
// For a rename or a delete, whose commands answer no data: success with no error, and
// "crud_command_data_missing" for a data of false.
core::Status crud_command_done(const host::CommandEnvelope<core::Json>& answer);

// The created meeting, made active and given its note. Codes: the storage checks', the
// outcome rule's, "crud_create_mismatch", "crud_current_session_changed", "crud_note_failed".
core::Task<core::Result<core::Json>> create_owned_session(const CrudPlace& place, std::string title, std::string note,
                                                          SessionCrudReport& report);
// The list's rows.
core::Task<core::Result<core::Json>> list_owned_sessions(const CrudPlace& place, SessionCrudReport& report);
// The loaded meeting.
core::Task<core::Result<core::Json>> load_owned_session(const CrudPlace& place, std::string id,
                                                        SessionCrudReport& report);

// Its id and 24-byte title, idle, exactly the one fixture note (edited, of this meeting, with
// this text) and nothing else recorded.
bool loaded_session_matches(const core::Json& loaded, std::string_view id, std::string_view title,
                            std::string_view note);
// Exactly one row, with this id and title.
bool list_matches_survivor(const core::Json& rows, std::string_view id, std::string_view title);

}  // namespace quorvil::selfcheck
