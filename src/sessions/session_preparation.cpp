/*
 * Chooses the meeting that the next recording, import or interaction will use, preferring an empty
 * recent one over creating another. Both commands run through one frame, which refuses during a
 * recording transition, holds the account still, picks the meeting and publishes its state and
 * context files. An interaction reuses the current meeting or creates one; a new meeting also
 * detaches the current one and scans the stored folders for a candidate. Whichever meeting is
 * reused then passes through one path that renames it, brings it in and loads its record.
 */
#include "sessions/session_preparation.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "host/error_event.h"
#include "host/transition_lock.h"
#include "sessions/context_files_event.h"
#include "sessions/layout_migration.h"
#include "sessions/session.h"
#include "sessions/session_content.h"
#include "sessions/session_state_publication.h"
#include "sessions/session_updates.h"
#include "storage/account_switch_lock.h"
#include "storage/session_record.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;
using Envelope = host::CommandEnvelope<core::Json>;

// One hour, counted from the last update and inclusive: with now at 12:00:00, a record updated at
// 11:00:00 qualifies and one from 10:59:59 does not.
constexpr auto kReuseWindow = std::chrono::seconds(3600);

// The meeting taken is already the current one (its context files are loaded again and the
// active meeting's caches cleared), or it becomes the current one.
enum class Taking { AlreadyCurrent, MakeCurrent };

// Renames when a name is given, brings the meeting in as `taking` says, and loads the record.
core::Task<ManagerResult<Session>> take_meeting(SessionManager& manager, std::string id,
                                               std::optional<std::string> name, Taking taking) {
  const auto& root = manager.store();
  // The rename comes before the load below, so the returned session carries the new name. A failed
  // rename stops here, before the manager's current meeting or caches change.
  if (name) {
    auto rename = [&root, &id, &name] { return rename_session_metadata(root, id, *name, false); };
    auto renamed = co_await manager.runtime().run_blocking(rename);
    if (!renamed) co_return std::unexpected(SessionManagerError::storage_error(renamed.error()));
  }
  if (taking == Taking::MakeCurrent) {
    co_await manager.make_current_session(id);
  } else {
    co_await manager.load_active_context_files(id);
    co_await manager.clear_active_meeting_caches();
  }
  auto load = [&root, &id] { return load_session_metadata(root, id); };
  auto record = co_await manager.runtime().run_blocking(load);
  if (!record) co_return std::unexpected(SessionManagerError::storage_error(record.error()));
  co_return session_from_metadata(*record);
}

// Doesn't look at stored folders: if the current meeting can't be reused, a new record is created.
core::Task<ManagerResult<Session>> select_for_interaction(SessionManager& manager, std::optional<std::string> name) {
  auto reusable = co_await manager.reusable_current_session_id();
  if (reusable) {
    co_return co_await take_meeting(manager, std::move(*reusable), std::move(name), Taking::AlreadyCurrent);
  }
  co_return co_await manager.create_session_record(std::move(name));
}

// Tries three sources in order: the current meeting, a stored empty one, a new record. `name` is
// moved in just one of the branches, so it is still intact when a later one is reached.
core::Task<ManagerResult<Session>> select_new(SessionManager& manager, std::optional<std::string> name) {
  auto reusable = co_await manager.reusable_current_session_id();
  if (reusable) {
    co_return co_await take_meeting(manager, std::move(*reusable), std::move(name), Taking::AlreadyCurrent);
  }
  // Detaching comes before the scan, so the meeting being left is let go before another takes its
  // place. An error ends the selection here.
  auto detached = co_await manager.detach_current_session();
  QV_CO_TRY(std::move(detached));
  // Read again after detaching, so the scan skips whatever is still current at that point.
  auto current = co_await manager.current_session_id();
  const auto& root = manager.store();
  auto scan = [&root, &current] { return find_reusable_session_folder(root, current, core::now_utc()); };
  auto found = co_await manager.runtime().run_blocking(scan);
  if (found) co_return co_await take_meeting(manager, std::move(*found), std::move(name), Taking::MakeCurrent);
  co_return co_await manager.create_session_record(std::move(name));
}

}  // namespace

// An import follows the interaction rule, so it goes into the current meeting if that one is
// reusable. It has no transition check or events of its own; those belong to the frame below.
core::Task<ManagerResult<Session>> create_import_session(SessionManager& manager, std::string name) {
  co_return co_await select_for_interaction(manager, std::move(name));
}

namespace {

// Which meeting a preparation chooses: a new one (select_new) or one for interaction.
enum class Preparation { NewMeeting, ForInteraction };

// The frame both commands share: refused during a transition, the account kept still while
// the meeting is chosen, and the outcome published.
core::Task<Envelope> prepare(Preparation preparation, std::optional<std::string> name, SessionManagerState& state,
                             host::AppHandle app) {
  const bool fresh = preparation == Preparation::NewMeeting;
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) co_return Envelope::failure(std::string(host::kTransitionInProgress));
  auto account = co_await storage::acquire_account_switch_read_guard();
  auto& manager = *state.manager;
  // The result type needs a starting value; both branches overwrite this error.
  ManagerResult<Session> chosen = std::unexpected(SessionManagerError::no_active_session());
  if (fresh) {
    chosen = co_await select_new(manager, std::move(name));
  } else {
    chosen = co_await select_for_interaction(manager, std::move(name));
  }
  if (!chosen) {
    const auto text = chosen.error().message();
    const auto prefix = fresh ? kPrepareNewSessionFailed : kPrepareSessionFailed;
    host::emit_generic_error(app, std::string(prefix) + text);
    co_return Envelope::failure(text);
  }
  sessions::publish_session_state(app, chosen->id, chosen->state);
  // Read after the choice, because taking or creating a meeting can change the list that is sent
  // out.
  auto files = co_await manager.current_context_files();
  (void)emit_context_files_updated(app, files);
  co_return Envelope::ok(session_to_json(*chosen));
}

// The update time wins, and the creation time stands in when it doesn't parse. With neither
// readable there is no age to judge, and the caller passes the record over.
std::optional<core::SystemTime> reuse_time(const storage::SessionMetadata& record) {
  if (auto updated = core::parse_rfc3339(record.updated_at)) return *updated;
  if (auto created = core::parse_rfc3339(record.created_at)) return *created;
  return std::nullopt;
}

}  // namespace

// Returns the folder name of the most recently created meeting that is empty, idle and inside the
// reuse window, leaving out current_id. A root or folder that can't be read gives nullopt, which
// makes the caller create a meeting instead of failing.
std::optional<std::string> find_reusable_session_folder(const storage::StorageRoot& root,
                                                        const std::optional<std::string>& current_id,
                                                        core::SystemTime now) {
  auto scoped = scoped_storage_root(root);
  if (!scoped) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(*scoped, ec);
  if (ec) return std::nullopt;
  struct Candidate {
    std::string created_at;
    std::string folder;
  };
  std::vector<Candidate> accepted;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error while stepping ends the scan, but candidates found up to then still count.
    if (ec) break;
    std::error_code type_ec;
    if (!it->is_directory(type_ec) || type_ec) continue;
    const auto name = it->path().filename().string();
    // The name is used as a session id in the calls below, so it has to be a plain path component.
    if (!storage::is_plain_path_component(name)) continue;
    if (current_id && name == *current_id) continue;
    // Runs before the content check, so that check and the record load see the folder as the
    // migration leaves it.
    migrate_session_layout(root, it->path());
    if (session_has_content(root, name)) continue;
    auto record = load_session_metadata(root, name);
    // An unreadable record or a state other than Idle rules the folder out, even when it has no
    // content.
    if (!record || record->state != storage::SessionState::Idle) continue;
    auto at = reuse_time(*record);
    if (!at || now - *at > kReuseWindow) continue;
    accepted.push_back({record->created_at, name});
  }
  if (accepted.empty()) return std::nullopt;
  // Freshness was judged by the update time, but the choice goes by creation time, newest first.
  // The times are compared as text, which follows time order when they share one format and
  // offset: "2024-05-02T09:00:00Z" comes before "2024-05-01T18:00:00Z". Equal times keep the order
  // of the directory scan.
  std::stable_sort(accepted.begin(), accepted.end(),
                   [](const Candidate& a, const Candidate& b) { return a.created_at > b.created_at; });
  return accepted.front().folder;
}

core::Task<Envelope> prepare_new_session(std::optional<std::string> session_name, SessionManagerState& state,
                                         host::AppHandle app) {
  co_return co_await prepare(Preparation::NewMeeting, std::move(session_name), state, std::move(app));
}

core::Task<Envelope> prepare_session_for_interaction(std::optional<std::string> session_name,
                                                     SessionManagerState& state, host::AppHandle app) {
  co_return co_await prepare(Preparation::ForInteraction, std::move(session_name), state, std::move(app));
}

}  // namespace quorvil::sessions
