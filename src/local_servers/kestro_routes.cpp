/*
 * Turns a method and target into one coroutine and hands failures back as text. The routes that
 * deal with the owned meeting share one path: check the body, fetch the managed states, try both
 * locks, refresh the ownership record against the session manager, then act on it. That record
 * ties the calls together: a start fills it, later starts and stops are judged by it, and a
 * successful stop empties it. It is read and changed while the ownership guard is held, so a new
 * route must take the locks before touching it.
 */
#include "local_servers/kestro_routes.h"

#include <fmt/format.h>

#include "capture/audio_pipeline_state.h"
#include "core/log.h"
#include "host/transition_lock.h"
#include "live_transcription/transcript_autosave_state.h"
#include "recording/capture_tools.h"
#include "recording/finish_recording.h"
#include "recording/set_recording.h"
#include "recording/start_recording.h"
#include "sessions/session_manager.h"
#include "sessions/session_state_publication.h"
#include "settings/settings_state.h"
#include "storage/session_metadata.h"

namespace quorvil::local_servers {
namespace {

constexpr std::string_view kRequestIdRequired = "request_id required";
constexpr std::string_view kSessionIdRequired = "session_id required";
constexpr std::string_view kMissingSession = "missing session";
constexpr std::string_view kNotOwned = "session is not owned by this Kestro run";
constexpr std::string_view kSessionChanged = "current session changed; refusing to stop another session";
// Counts bytes, not characters: 64 characters of two bytes each already fill the limit.
constexpr std::size_t kMaxRequestIdBytes = 128;
constexpr std::string_view kRoutesLog = "quorvil::local_servers::kestro";

// An absent value becomes JSON null, so the key still appears in the answer.
core::Json optional_text(const std::optional<std::string>& text) { return text ? core::Json(*text) : core::Json(); }

// Built outside the coroutines: GCC 12 miscompiles braced initialiser lists in a co_return.
core::Json one_field(std::string_view key, core::Json value) {
  core::Json object = core::Json::object();
  object[std::string(key)] = std::move(value);
  return object;
}

core::Json health_answer() {
  core::Json answer = core::Json::object();
  answer["status"] = "ok";
  answer["version"] = 1;
  return answer;
}

// The managed states a start and a finish use.
struct RecordingStates {
  std::shared_ptr<sessions::SessionManagerState> sessions;
  std::shared_ptr<capture::AudioPipelineState> pipeline;
  std::shared_ptr<live_transcription::TranscriptAutosaveState> autosave;
  std::shared_ptr<settings::ConfigWrapper> config;
};

core::Result<RecordingStates> recording_states(const host::AppHandle& app) {
  if (!app.states) return core::fail(std::string(sessions::kStartFailed));
  RecordingStates states{app.states->try_state<sessions::SessionManagerState>(),
                         app.states->try_state<capture::AudioPipelineState>(),
                         app.states->try_state<live_transcription::TranscriptAutosaveState>(),
                         app.states->try_state<settings::ConfigWrapper>()};
  // All four are required up front, so past this check a route can dereference the pointers
  // without testing them.
  if (!states.sessions || !states.pipeline || !states.autosave || !states.config) {
    return core::fail(std::string(sessions::kStartFailed));
  }
  return states;
}

// Both locks, tried in order: the recording transition, then the ownership record.
struct Held {
  host::TransitionLock::Guard transition;
  core::AsyncMutex::Guard ownership;
};

// Neither attempt waits. If the second lock is taken elsewhere, the first guard goes out of scope
// on return, so a refused request holds nothing.
core::Result<Held> try_lock_kestro_ownership(KestroOwnership& ownership) {
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) return core::fail(std::string(host::kTransitionInProgress));
  auto owned = ownership.lock.try_lock();
  if (!owned) return core::fail(std::string(kOwnershipBusy));
  return Held{std::move(*transition), std::move(*owned)};
}

// App and states are taken by value so that the coroutine's frame owns them across its suspension.
// The guard is moved out of the shared pointer, so the finish may run once per transition taken.
core::Task<sessions::OwnedFinishOutcome> run_finish(host::AppHandle app, RecordingStates states,
                                                    std::shared_ptr<host::TransitionLock::Guard> transition) {
  auto outcome = co_await recording::run_finish_in_memory_scope(app, *states.sessions, *states.pipeline,
                                                                *states.autosave, *states.config, std::move(*transition));
  co_return sessions::OwnedFinishOutcome{outcome.success, std::move(outcome.error), std::move(outcome.session)};
}

// The finish of the current recording under the held transition, as the front end's finish
// runs it.
core::Task<core::Result<core::Json>> finish_kestro_session(const host::AppHandle& app, const RecordingStates& states,
                                                           host::TransitionLock::Guard transition) {
  // A plain lambda over a named coroutine: a coroutine lambda would read its captures from a
  // closure that the std::function may have moved.
  sessions::OwnedFinish finish = [app, states, guard = std::make_shared<host::TransitionLock::Guard>(std::move(transition))] {
    // std::function needs a copyable callable; sharing the guard by pointer lets the lambda be
    // copied without copying the guard itself.
    return run_finish(app, states, guard);
  };
  auto answer = co_await sessions::finish_owned_session(std::move(finish));
  co_return answer;
}

// A start whose capture did not run is taken back as the window's start takes it back, and
// a meeting the start made is removed: a companion that retries leaves no empty meetings. A
// prepared meeting it reused stays prepared. False when the meeting is still there.
core::Task<bool> take_back_start(const host::AppHandle& app, const RecordingStates& states, const std::string& session_id,
                                 bool reused) {
  auto& manager = *states.sessions->manager;
  const bool prepared = co_await recording::roll_back_recording_start(app, manager, session_id, *states.autosave);
  // Two outcomes leave here: false when the rollback failed, true when it worked on a reused
  // meeting, which must not be deleted.
  if (!prepared || reused) co_return prepared;
  auto removed = co_await manager.delete_session_record(session_id);
  if (!removed) {
    core::log::warn(kRoutesLog, "the meeting of a failed start was not removed", {{"error", removed.error().message()}});
    co_return false;
  }
  sessions::publish_session_discarded(app, session_id);
  co_return true;
}

core::Task<core::Result<core::Json>> owned_route(const KestroRoutes& routes) {
  auto states = recording_states(routes.app);
  if (!states) co_return std::unexpected(std::move(states.error()));
  // Even this query needs the locks: in the middle of a start the record has a session but no
  // request id yet, and the query then fails at once instead of showing that.
  auto held = try_lock_kestro_ownership(*routes.ownership);
  if (!held) co_return std::unexpected(std::move(held.error()));
  const auto reconciled = co_await sessions::refresh_owned_session(routes.ownership->owned, *states->sessions->manager);
  if (!reconciled) co_return std::unexpected(reconciled.error());
  const auto& owned = routes.ownership->owned;
  core::Json answer = core::Json::object();
  answer["request_id"] = optional_text(owned.request_id);
  answer["session_id"] = optional_text(owned.session_id);
  co_return answer;
}

core::Task<core::Result<core::Json>> start_route(const core::Json& body, const KestroRoutes& routes) {
  // A body that is not an object counts as lacking the field. The tests below depend on their
  // order, since get_ref throws on a value that is not a string. An id of 128 bytes passes, one of
  // 129 does not.
  const auto field = body.is_object() ? body.find("request_id") : body.end();
  if (field == body.end() || !field->is_string() || field->get_ref<const std::string&>().empty() ||
      field->get_ref<const std::string&>().size() > kMaxRequestIdBytes) {
    co_return core::fail(std::string(kRequestIdRequired));
  }
  const std::string request_id = field->get<std::string>();
  auto states = recording_states(routes.app);
  if (!states) co_return std::unexpected(std::move(states.error()));
  auto& manager = *states->sessions->manager;
  auto held = try_lock_kestro_ownership(*routes.ownership);
  if (!held) co_return std::unexpected(std::move(held.error()));
  const auto reconciled = co_await sessions::refresh_owned_session(routes.ownership->owned, manager);
  if (!reconciled) co_return std::unexpected(reconciled.error());
  auto& owned = routes.ownership->owned;
  // A repeated request gets the session it already started: after "r1" started "s1", another "r1"
  // is answered "s1" and starts nothing. This must precede the next test, which would refuse the
  // retry.
  if (owned.request_id == request_id) co_return one_field("session_id", owned.session_id.value_or(""));
  if (owned.session_id) co_return core::fail(std::string(kAlreadyOwns));
  const auto current = co_await manager.fetch_session();
  if (current && storage::is_busy_session_state(current->state)) {
    co_return core::fail(std::string(recording::kCaptureBusy));
  }

  // Asked before the start, because afterwards a reused meeting looks like a new one. If this
  // gives "s1" and the start answers "s1", a failed capture must not delete it; if the start
  // answers "s2", that meeting is new and is removed.
  const auto prepared = co_await manager.find_reusable_session();
  auto started = co_await recording::start_recording(routes.app, std::string(kKestroSessionName), false);
  if (!started.started) co_return core::fail(sessions::start_error_text(started.error));
  if (!started.session) co_return core::fail(std::string(kMissingSession));
  // Recorded before capture begins, so the meeting stays owned if capture fails and cannot be
  // taken back. The request id follows once capture runs; set earlier, it would let a retry of a
  // failed start be answered as a success.
  owned.session_id = started.session->id;

  auto capture = co_await recording::set_recording(routes.app, true);
  if (capture) {
    owned.request_id = request_id;
    co_return one_field("session_id", *owned.session_id);
  }
  const bool cleanup = co_await take_back_start(routes.app, *states, *owned.session_id, prepared == owned.session_id);
  // After a failed cleanup the record keeps its session id without a request id. Unless a refresh
  // changes that, another start is refused, while a stop naming that id passes the ownership test.
  if (cleanup) owned = sessions::OwnedSession{};
  co_return core::fail(fmt::format("capture failed: {}; cleanup succeeded: {}", capture.error().message,
                                   cleanup ? "true" : "false"));
}

core::Task<core::Result<core::Json>> stop_route(const core::Json& body, const KestroRoutes& routes) {
  const auto field = body.is_object() ? body.find("session_id") : body.end();
  if (field == body.end() || !field->is_string()) co_return core::fail(std::string(kSessionIdRequired));
  const std::string session_id = field->get<std::string>();
  auto states = recording_states(routes.app);
  if (!states) co_return std::unexpected(std::move(states.error()));
  auto& manager = *states->sessions->manager;
  auto held = try_lock_kestro_ownership(*routes.ownership);
  if (!held) co_return std::unexpected(std::move(held.error()));
  const auto reconciled = co_await sessions::refresh_owned_session(routes.ownership->owned, manager);
  if (!reconciled) co_return std::unexpected(reconciled.error());
  auto& owned = routes.ownership->owned;
  // Owning nothing counts as success whatever id was sent, so a stop repeated after a lost answer
  // gets no error.
  if (!owned.session_id) co_return one_field("already_stopped", true);
  if (*owned.session_id != session_id) co_return core::fail(std::string(kNotOwned));
  // The finish acts on the current recording and takes no id. Without this check, a stop for "s1"
  // could end "s2" once that had become current.
  const auto current = co_await manager.current_session_id();
  if (current != session_id) co_return core::fail(std::string(kSessionChanged));
  // The transition guard moves into the finish, while the ownership guard stays in `held` until
  // the route ends, so no other route changes the record before it is cleared.
  auto finished = co_await finish_kestro_session(routes.app, *states, std::move(held->transition));
  // A failed finish leaves the record as it was, so the stop can be sent again.
  if (finished) owned = sessions::OwnedSession{};
  co_return finished;
}

}  // namespace

// `routes` is used across suspension points, so the caller must keep it alive until the task
// completes. The body lives in this coroutine's frame, which lets the routes borrow it.
core::Task<core::Result<core::Json>> route_kestro_request(std::string method, std::string target, core::Json body,
                                                          const KestroRoutes& routes) {
  if (method == "GET" && target == "/kestro/health") co_return health_answer();
  if (method == "GET" && target == "/kestro/owned") co_return co_await owned_route(routes);
  if (method == "POST" && target == "/kestro/start") co_return co_await start_route(body, routes);
  if (method == "POST" && target == "/kestro/stop") co_return co_await stop_route(body, routes);
  if (method == "POST" && target == "/kestro/summaries") {
    // Capturing `body` by reference works because this frame stays suspended until the blocking
    // work has answered.
    auto summaries = co_await core::Runtime::global().run_blocking([&body] { return kestro_summaries(body); });
    co_return summaries;
  }
  if (method == "POST" && target == "/kestro/digest") co_return co_await kestro_digest(body, routes);
  co_return core::fail(std::string(kUnknownKestroRoute));
}

}  // namespace quorvil::local_servers
