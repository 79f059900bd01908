#include "account_switch/account_activation.h"

#include <fmt/format.h>

#include <cstdio>

#include "account/auth_state.h"
#include "account_switch/busy_check.h"
#include "account_switch/storage_migration.h"
#include "account_switch/switch_seams.h"
#include "agent/opencode_agent_service.h"
#include "agent/provider_credentials.h"
#include "agent/managed_sidecar.h"
#include "agent/sidecar_start.h"
#include "core/log.h"
#include "host/app_spawn.h"
#include "host/transition_lock.h"
#include "live_transcription/capture_registry.h"
#include "session_calendar/calendar_window.h"
#include "sessions/session_listing.h"
#include "sessions/session_manager.h"
#include "settings/api_keys_config.h"
#include "settings/settings_state.h"
#include "sidecars/process_control.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"

namespace quorvil::account_switch {
namespace {

constexpr std::string_view kAgentTarget = "quorvil_lib::agent";

void emit(const host::AppHandle& app, std::string_view event, const core::Json& payload) {
  if (app.shell) (void)app.shell->emit_all(event, payload);
}

void wind_down(const host::AppHandle& app) {
  auto& states = *app.states;
  if (auto registry = states.try_state<live_transcription::CaptureTranscriptRegistry>()) {
    registry->replace_current_capture(std::nullopt);
  }
  if (auto detection = states.try_state<MeetingDetectionReset>()) detection->reset_meeting_detection_state();
  if (auto screen = states.try_state<ScreenContextStop>()) screen->stop_active_screen_context();
  session_calendar::hide_session_calendar_window(app);
  if (auto calendars = states.try_state<CalendarIntegrations>()) calendars->reset_calendar_connection_flows();
  emit(app, "calendar:account-changing", nullptr);
}

core::Task<void> apply_account_scope(sessions::SessionManager& manager, std::optional<std::int64_t> target,
                                     std::vector<std::filesystem::path> roots) {
  if (storage::active_account_scope() == target) co_return;
  co_await manager.reset_loaded_meeting();
  storage::set_active_account_scope(target);
  if (!target) co_return;
  const std::int64_t user = *target;
  const storage::StorageRoot store = manager.store();
  // Named, not written inside the co_await (GCC 12 copies captures of a temporary bytewise).
  auto migrate_and_reconcile = [user, store, roots = std::move(roots)] {
    migrate_account_storage(user, roots);
    return sessions::reconcile_interrupted_sessions(store);
  };
  auto recovered = co_await core::Runtime::global().run_blocking(std::move(migrate_and_reconcile));
  if (!recovered) {
    core::log::warn(kSwitchTarget, fmt::format("account activation recovery failed: {}", recovered.error().message()));
  } else if (*recovered > 0) {
    core::log::info(kSwitchTarget, "recovered interrupted sessions after account activation", {{"count", *recovered}});
  }
}

core::Task<void> stop_agent_sidecar_for_switch() {
  auto manager = agent::process_sidecar_manager();
  auto pid = co_await manager->sidecar_pid("opencode");
  if (pid) {
    std::fputs(fmt::format("[opencode] account switch: tree-killing managed sidecar pid {}\n", *pid).c_str(), stdout);
    std::fflush(stdout);
    auto killed = co_await sidecars::kill_process_tree(*pid);
    if (!killed) {
      core::log::error(kAgentTarget,
                       fmt::format("[account-switch] failed to tree-kill opencode pid {}: {}", *pid, killed.error().message));
    }
  }
  agent::set_managed_scope(std::nullopt);
  (void)co_await manager->stop_sidecar("opencode");
}

core::Task<void> prewarm_agent_sidecar(host::AppHandle app) {
  auto keys = settings::load_api_keys_config();
  settings::ApiKeysConfig config = keys ? std::move(*keys) : settings::default_app_config();
  agent::AuthRuntimeFlags flags;
  const auto routing = app.states->state<settings::AuthConfigState>().get();
  flags.through_server = routing.routing_mode == settings::RoutingMode::VelterandServer;
  flags.login_token = routing.credential_source == settings::CredentialSource::DesktopLoginToken;
  auto& auth = app.states->state<account::AuthState>();
  agent::LoginTokenSource token = [store = auth.token_store] { return store->load(); };
  auto service = agent::create_opencode_agent_service(agent::resolve_relay_credentials(std::move(config.opencode), flags, token));
  core::log::info(kSwitchTarget, "[account_switch] pre-warming opencode sidecar");
  auto started = co_await agent::start(std::move(service));
  if (started) {
    core::log::info(kSwitchTarget, "[account_switch] sidecar pre-warm done");
  } else {
    core::log::warn(kSwitchTarget, fmt::format("[account_switch] sidecar pre-warm failed (non-fatal): {}", started.error().message()));
  }
}

}  // namespace

core::Task<core::Status> activate_account(std::optional<std::int64_t> target, host::AppHandle app, bool announce,
                                          ActivationOptions options) {
  auto write = storage::try_acquire_account_switch_write_guard();
  if (!write) co_return core::fail(std::string(kBusyChat));
  if (storage::active_account_scope() == target) co_return core::ok();
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) co_return core::fail(std::string(kBusyRecording));
  auto busy = co_await account_busy_reason(app);
  if (busy) co_return core::fail(std::move(*busy));
  wind_down(app);
  auto manager = app.states->state<sessions::SessionManagerState>().manager;
  co_await apply_account_scope(*manager, target, options.storage_roots.value_or(account_storage_roots()));
  co_await stop_agent_sidecar_for_switch();
  if (announce) {
    core::Json payload = core::Json::object();
    payload["userId"] = target ? core::Json(*target) : core::Json(nullptr);
    emit(app, "auth:changed", payload);
  }
  if (target && options.prewarm) host::spawn_for_app(app, prewarm_agent_sidecar(app));
  manager.reset();
  transition->release();
  write->unlock();
  co_return core::ok();
}

}  // namespace quorvil::account_switch
