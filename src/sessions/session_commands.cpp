/*
 * Carries out the front end's meeting commands. The bridge functions for create, rename and delete
 * take the manager from the shared state and pass on to a `_command` function, while get and open
 * do their work directly. Create and delete try the recording transition lock and answer at once
 * when it is taken; get waits for the recording control lock. Rename takes the account switch
 * guard and then the naming lock. State and metadata events follow only after the change has been
 * stored.
 */
#include "sessions/session_commands.h"

#include <filesystem>

#include "host/control_lock.h"
#include "host/error_event.h"
#include "host/transition_lock.h"
#include "platform/desktop_open/desktop_open.h"
#include "sessions/context_files_event.h"
#include "sessions/session.h"
#include "sessions/session_state_publication.h"
#include "sessions/session_titles.h"
#include "sessions/session_updates.h"
#include "storage/account_switch_lock.h"

namespace quorvil::sessions {
namespace {

using Envelope = host::CommandEnvelope<core::Json>;

// Announces the failure with its prefix and answers its display text alone.
Envelope announced_failure(const host::AppHandle& app, std::string_view prefix, const SessionManagerError& error) {
  // The text is used twice: copied behind the prefix for the event, then moved into the envelope.
  // With the text "disk full", a failed create announces "Failed to create session: disk full" and
  // answers "disk full".
  std::string text = error.message();
  host::emit_generic_error(app, std::string(prefix) + text);
  return Envelope::failure(std::move(text));
}

// Empty, or holding "/", "\" or "..": refused before any folder is looked up.
bool refused_folder_id(std::string_view id) {
  // Ids made by build_session_id consist of letters, digits, "-" and "_", so none of them is
  // refused here. The ".." test looks at the whole text, so "a..b" is refused as well as "../a".
  return id.empty() || id.find('/') != std::string_view::npos || id.find('\\') != std::string_view::npos ||
         id.find("..") != std::string_view::npos;
}

}  // namespace

core::Task<Envelope> create_session_command(SessionManager& manager, host::AppHandle app,
                                            std::optional<std::string> name) {
  // Does not wait: a taken lock gives a plain failure without an error event. Once acquired it is
  // held to the end of the command, so another holder cannot come between the creation and the
  // events.
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) co_return Envelope::failure(std::string(host::kTransitionInProgress));
  auto created = co_await manager.create_session_record(std::move(name));
  if (!created) co_return announced_failure(app, kCreateSessionFailed, created.error());
  sessions::publish_session_state(app, created->id, created->state);
  (void)emit_context_files_updated(app, co_await manager.current_context_files());
  co_return Envelope::ok(session_to_json(*created));
}

core::Task<Envelope> rename_session_command(SessionManager& manager, host::AppHandle app, std::string session_id,
                                            std::string new_title) {
  // Held from before the title is cleaned until the new name is stored, so the account cannot be
  // switched halfway through the rename.
  auto account = co_await storage::acquire_account_switch_read_guard();
  auto title = clean_suggested_session_title(new_title);
  if (!title) co_return announced_failure(app, kRenameSessionFailed, SessionManagerError::invalid_title());
  // A placeholder, since the result needs a value before the lock's scope opens; the call inside
  // the scope overwrites it.
  storage::StorageResult<storage::SessionMetadata> renamed = std::unexpected(storage::SessionStorageError::invalid_path(""));
  {
    // apply_suggested_session_name holds the same lock while it checks and replaces a name, so a
    // title typed by the user cannot land between those two steps. The `false` below clears the
    // provisional flag, which keeps later suggestions from replacing the user's title unless it
    // looks like a placeholder.
    auto naming = co_await manager.naming_lock().lock();
    const auto& root = manager.store();
    renamed = co_await manager.runtime().run_blocking(
        [&root, &session_id, &title] { return rename_session_metadata(root, session_id, *title, false); });
  }
  if (!renamed) {
    co_return announced_failure(app, kRenameSessionFailed, SessionManagerError::storage_error(renamed.error()));
  }
  // Released before the event goes out, so that its receivers do not run while an account switch
  // is held up.
  account.unlock();
  // Sends the name from the stored record, which may differ from the text the user typed because
  // the title was cleaned.
  host::emit_session_metadata_updated(app, session_id, renamed->name, "user");
  co_return Envelope::ok(core::Json());
}

core::Task<Envelope> delete_session_command(SessionManager& manager, host::AppHandle app, std::string session_id) {
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) co_return Envelope::failure(std::string(host::kTransitionInProgress));
  auto deleted = co_await manager.delete_session_record(std::move(session_id));
  if (!deleted) co_return announced_failure(app, kDeleteSessionFailed, deleted.error());
  co_return Envelope::ok(core::Json());
}

core::Task<Envelope> create_session(std::optional<std::string> session_name, SessionManagerState& state,
                                    host::AppHandle app) {
  co_return co_await create_session_command(*state.manager, std::move(app), std::move(session_name));
}

core::Task<Envelope> get_session(SessionManagerState& state) {
  // Waits for its turn instead of refusing, and a failure is answered without an error event.
  auto control = co_await host::lock_recording_control();
  auto session = co_await state.manager->fetch_session();
  if (!session) co_return Envelope::failure(session.error().message());
  co_return Envelope::ok(session_to_json(*session));
}

core::Task<Envelope> rename_session(std::string session_id, std::string new_title, SessionManagerState& state,
                                    host::AppHandle app) {
  co_return co_await rename_session_command(*state.manager, std::move(app), std::move(session_id),
                                            std::move(new_title));
}

core::Task<Envelope> delete_session(std::string session_id, SessionManagerState& state, host::AppHandle app) {
  co_return co_await delete_session_command(*state.manager, std::move(app), std::move(session_id));
}

core::Task<Envelope> open_session_folder(std::string session_id, host::AppHandle) {
  // Must come before the path is built, because the id becomes part of it.
  if (refused_folder_id(session_id)) co_return Envelope::failure("Invalid session id: " + session_id);
  const auto folder = storage::session_dir_path(storage::resolve_sessions_root(), session_id);
  std::error_code ec;
  const auto status = std::filesystem::status(folder, ec);
  // A missing folder and one whose status cannot be read give the same answer.
  if (ec || !std::filesystem::exists(status)) co_return Envelope::failure("Session folder not found: " + folder.string());
  // Captures `folder` by reference; that holds because the command awaits the call, which keeps
  // the variable alive until it is done.
  auto open = [&folder] { return platform::open_with_default_application(folder); };
  auto opened = co_await core::Runtime::global().run_blocking(std::move(open));
  if (!opened) co_return Envelope::failure("Failed to open folder: " + opened.error().message);
  co_return Envelope::ok(core::Json());
}

}  // namespace quorvil::sessions
