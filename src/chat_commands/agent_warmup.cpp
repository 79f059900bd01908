/*
 * Runs the start of the agent server and the resolving of a meeting's agent session as one guarded
 * sequence. warmup_opencode builds the service from the app's settings and hands over to
 * warmup_with_service, which checks the id, claims it in a process-wide set and keeps the claim
 * until the coroutine ends. That set is touched only under its mutex, which is never held across a
 * co_await.
 */
#include "chat_commands/agent_warmup.h"

#include <mutex>
#include <set>

#include <fmt/format.h>

#include "agent/opencode_agent_service.h"
#include "agent/sidecar_start.h"
#include "chat_commands/chat_turn_steps.h"
#include "host/check_seam.h"
#include "sessions/agent_session.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "workstream/unified_run.h"

namespace quorvil::chat_commands {

namespace {

std::mutex g_warmups_mutex;
std::set<std::string, std::less<>> g_warmups_in_flight;

// True only for the caller that put the id in: with "m1" already in the set, insert changes
// nothing and gives false. Test and insert share one lock, so two callers can't both win.
bool claim_warmup(const std::string& session_id) {
  std::lock_guard lock(g_warmups_mutex);
  return g_warmups_in_flight.insert(session_id).second;
}

// Frees the meeting for the next warm-up on every way out of this one.
struct WarmupClaim {
  std::string session_id;
  ~WarmupClaim() {
    std::lock_guard lock(g_warmups_mutex);
    g_warmups_in_flight.erase(session_id);
  }
};

// When no model configuration can be resolved for the app, the default opencode settings are used,
// so a service is built either way.
agent::OpencodeAgentService warmup_service(const host::AppHandle& app) {
  auto config = workstream::resolve_meeting_model_config(app);
  return agent::create_opencode_agent_service(config ? *config : settings::default_app_config().opencode);
}

}  // namespace

core::Task<core::Status> warmup_opencode(std::string session_id,
                                         sessions::SessionManagerState& session_state,
                                         host::AppHandle app) {
  // A run that only reopens what an earlier one stored starts no agent server: a refused start
  // would show the reopened meeting an error for nothing.
  if (host::check_seam().skip_agent_warmup()) co_return core::ok();
  auto warmed = co_await warmup_with_service(std::move(session_id), *session_state.manager, warmup_service(app));
  co_return warmed;
}

core::Task<core::Status> warmup_with_service(std::string session_id,
                                             sessions::SessionManager& manager,
                                             agent::OpencodeAgentService service) {
  // Comes before the claim, so a refused id never enters the set.
  if (!storage::is_plain_path_component(session_id)) {
    co_return core::fail(fmt::format("Invalid path: {}", storage::kInvalidSessionId));
  }
  if (!claim_warmup(session_id)) {
    print_turn_line(fmt::format("[warmup_opencode] already in progress for app_session={}, skipping", session_id));
    co_return core::ok();
  }
  // Built only once the claim is won: its destructor erases the id, so on the skipping path it
  // would free the claim of the warm-up still running. It lives in the coroutine's frame and so
  // also lets go when the task is dropped while waiting.
  WarmupClaim claim{session_id};
  print_turn_line(fmt::format("[warmup_opencode] starting sidecar + session for app_session={}", session_id));
  auto started = co_await agent::start(service);
  if (!started) co_return core::fail(fmt::format("warmup start failed: {}", started.error().message()));
  auto resolved = co_await sessions::resolve_opencode_session(manager, session_id, std::move(service));
  if (!resolved) {
    co_return core::fail(fmt::format("warmup session creation failed: {}", resolved.error().message()));
  }
  print_turn_line(fmt::format("[warmup_opencode] done for app_session={}", session_id));
  co_return core::ok();
}

}  // namespace quorvil::chat_commands
