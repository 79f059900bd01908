/*
 * Drives the program's session commands for the create, list and load steps of a self-check, and
 * judges the JSON they answer with. Each driver verifies the storage, finds the session manager,
 * counts the attempt in the report, awaits the command, unwraps its envelope and verifies the
 * storage again before handing back the data. The two matching functions at the end compare such
 * data with the expected id, title and note, without touching storage.
 */
#include "selfcheck/session_crud/crud_drivers.h"

#include "core/clock.h"
#include "core/utc_stamp.h"
#include "selfcheck/check_code.h"
#include "selfcheck/session_crud/crud_storage.h"
#include "sessions/session_commands.h"
#include "sessions/session_list_command.h"
#include "sessions/session_manager.h"
#include "sessions/session_open_command.h"
#include "summary/meeting_notes.h"
#include "storage/account_switch_lock.h"

namespace quorvil::selfcheck {
namespace {

// A value that is not an object, a missing key and a value that is not a string all give empty
// text, so a malformed answer shows up as a mismatch in the caller's comparison.
std::string text_of(const core::Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A missing key or a value of another type counts as not empty, so the list has to be present in
// the answer.
bool is_empty_list(const core::Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_array() && found->empty();
}

core::Result<core::Json> no_manager() { return check_failure("crud_command_failed"); }

}  // namespace

// Gives null when the state is not registered or holds no manager; the drivers test for it before
// they count or run a command.
std::shared_ptr<sessions::SessionManager> crud_manager(const host::AppHandle& app) {
  auto state = app.states->try_state<sessions::SessionManagerState>();
  return state ? state->manager : nullptr;
}

// A command that failed and one that succeeded without data get different codes, so the report
// tells the two apart.
core::Result<core::Json> crud_command_data(const host::CommandEnvelope<core::Json>& answer) {
  if (!answer.success || answer.error) return check_failure("crud_command_failed");
  if (!answer.data) return check_failure("crud_command_data_missing");
  return *answer.data;
}

// For commands that have nothing to return: absent data, null and true all pass, while false or an
// object such as {"id":"x"} gives "crud_command_data_missing".
core::Status crud_command_done(const host::CommandEnvelope<core::Json>& answer) {
  if (!answer.success || answer.error) return check_failure("crud_command_failed");
  if (answer.data && !answer.data->is_null() && *answer.data != core::Json(true)) {
    return check_failure("crud_command_data_missing");
  }
  return core::ok();
}

core::Task<core::Result<core::Json>> create_owned_session(const CrudPlace& place, std::string title, std::string note,
                                                          SessionCrudReport& report) {
  // The guard lives until the coroutine ends, so it covers both storage checks and all that is
  // awaited between them.
  auto account_guard = co_await storage::acquire_account_switch_read_guard();
  auto scoped = verify_crud_storage(place.root, place.account);
  if (!scoped) co_return std::unexpected(scoped.error());
  auto manager = crud_manager(place.app);
  if (!manager) co_return no_manager();
  // Counted before the command is awaited, so the number is of attempts and includes one that
  // fails.
  ++report.create_commands;
  auto answer = co_await sessions::create_session_command(*manager, place.app, title);
  auto created = crud_command_data(answer);
  if (!created) co_return created;
  const std::string id = text_of(*created, "id");
  if (text_of(*created, "name") != title || text_of(*created, "state") != "idle") {
    co_return check_failure("crud_create_mismatch");
  }
  // The folder itself is not used; resolving it proves that the new id belongs to the verified
  // storage before a note is written under that id.
  if (auto folder = resolve_owned_session_dir(*scoped, id); !folder) co_return std::unexpected(folder.error());
  // Creating a session must also make it the current one; no current session or a different id
  // stops the step before the note is stored.
  const auto current = co_await manager->current_session_id();
  if (!current || *current != id) co_return check_failure("crud_current_session_changed");
  ++report.seed_writes;
  const std::string now = core::format_utc_stamp(core::now_utc());
  // The note is marked as edited and carries the fixed note id and the session's id, which
  // loaded_session_matches later looks for. Both stamps take the same moment.
  summary::MeetingNote fixture{std::string(kCrudNoteId), id, std::move(note), true, now, now};
  auto stored = co_await manager->update_session_note(id, std::move(fixture));
  if (!stored) co_return check_failure("crud_note_failed");
  if (auto again = verify_crud_storage(place.root, place.account); !again) co_return std::unexpected(again.error());
  // This is the answer to the create command, taken before the note was stored, so the note has to
  // be confirmed by a later load.
  co_return created;
}

core::Task<core::Result<core::Json>> list_owned_sessions(const CrudPlace& place, SessionCrudReport& report) {
  auto account_guard = co_await storage::acquire_account_switch_read_guard();
  if (auto scoped = verify_crud_storage(place.root, place.account); !scoped) co_return std::unexpected(scoped.error());
  auto manager = crud_manager(place.app);
  if (!manager) co_return no_manager();
  ++report.list_commands;
  auto answer = co_await sessions::list_sessions_command(*manager, std::nullopt);
  auto rows = crud_command_data(answer);
  if (!rows) co_return rows;
  // The rows are handed back only if the storage still verifies after the command has run.
  if (auto again = verify_crud_storage(place.root, place.account); !again) co_return std::unexpected(again.error());
  co_return rows;
}

core::Task<core::Result<core::Json>> load_owned_session(const CrudPlace& place, std::string id,
                                                        SessionCrudReport& report) {
  auto scoped = verify_crud_storage(place.root, place.account);
  if (!scoped) co_return std::unexpected(scoped.error());
  // The id is resolved to an owned folder first, so an id that does not resolve never reaches the
  // load command and is not counted.
  if (auto folder = resolve_owned_session_dir(*scoped, id); !folder) co_return std::unexpected(folder.error());
  auto manager = crud_manager(place.app);
  if (!manager) co_return no_manager();
  ++report.load_commands;
  // The load runs through the function supplied with the place, unlike create and list, which call
  // their commands directly.
  auto answer = co_await place.bodies.load(place.app, *manager, id, std::nullopt, std::nullopt);
  auto loaded = crud_command_data(answer);
  if (!loaded) co_return loaded;
  if (auto again = verify_crud_storage(place.root, place.account); !again) co_return std::unexpected(again.error());
  co_return loaded;
}

bool loaded_session_matches(const core::Json& loaded, std::string_view id, std::string_view title,
                            std::string_view note) {
  if (!loaded.is_object() || text_of(loaded, "id") != id) return false;
  const std::string name = text_of(loaded, "name");
  // Both lengths are in bytes and must be 24: a 23-byte title fails even when the loaded name is
  // identical.
  if (title.size() != 24 || name.size() != 24 || name != title || text_of(loaded, "state") != "idle") return false;
  const auto notes = loaded.find("notes");
  // Exactly one note is expected, the one stored at creation; testing the size first also makes
  // front() valid below.
  if (notes == loaded.end() || !notes->is_array() || notes->size() != 1) return false;
  const core::Json& only = notes->front();
  const auto edited = only.find("isEdited");
  if (text_of(only, "id") != kCrudNoteId || text_of(only, "sessionId") != id || text_of(only, "content") != note ||
      edited == only.end() || !edited->is_boolean() || !edited->get<bool>()) {
    return false;
  }
  // The session was given nothing but a note, so content in any of these lists means the load
  // returned something the check did not put there.
  for (const char* list : {"transcript", "todos", "chatMessages", "editedFiles", "contextFiles"}) {
    if (!is_empty_list(loaded, list)) return false;
  }
  return true;
}

// Exactly one row may remain: none or two give false, and the size is tested before front() is
// read. List rows carry the name under "title", whereas a loaded session has it under "name".
bool list_matches_survivor(const core::Json& rows, std::string_view id, std::string_view title) {
  return rows.is_array() && rows.size() == 1 && text_of(rows.front(), "id") == id &&
         text_of(rows.front(), "title") == title;
}

}  // namespace quorvil::selfcheck
