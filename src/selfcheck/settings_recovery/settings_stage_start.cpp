#include "selfcheck/settings_recovery/settings_stage_start.h"

#include <unistd.h>

#include <mutex>

#include "capture/audio_pipeline_state.h"
#include "core/path_components.h"
#include "core/sha256.h"
#include "sealed_case/stage_guards.h"
#include "selfcheck/capture/recording_case_steps.h"
#include "selfcheck/check_code.h"
#include "selfcheck/settings_recovery/autosave_fixture.h"
#include "selfcheck/settings_recovery/preference_restore.h"
#include "selfcheck/settings_recovery/protected_settings.h"
#include "selfcheck/settings_recovery/settings_observation.h"
#include "selfcheck/settings_recovery/settings_records.h"
#include "settings/settings_commands.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "sealed_case/check_stage_verifiers.h"
#include "sealed_case/private_settings.h"
#include "storage/storage_root.h"

namespace quorvil::selfcheck::settings_recovery {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kNotIsolated = "settings_capture_or_storage_not_isolated";

// What both runs find at their start.
struct Start {
  std::int64_t account = 0;
  sealed_case::Preferences preferences;
  std::string protected_digest;
  std::string asr_language;
  bool supported = false;
};

bool reminder_supported(const host::AppHandle& app) {
  auto hooks = app.states ? app.states->try_state<settings::MeetingDetectionHooks>() : nullptr;
  const auto& used = hooks ? *hooks : settings::default_meeting_detection_hooks();
  return !used.per_process_audio_supported || used.per_process_audio_supported();
}

core::Task<core::Result<Start>> find_start(host::AppHandle app, fs::path root) {
  if (!sealed_case::is_settings_check_active()) co_return check_failure("settings_release_case_required");
  if (auto file = sealed_case::resolve_private_settings_file(root); !file) co_return std::unexpected(file.error());
  if (settings::get_dev_mode()) co_return check_failure("settings_release_projection_required");
  const auto account = storage::active_account_scope();
  if (!account || *account < 1) co_return check_failure("settings_auth_required");
  if (!core::same_components(storage::configured_sessions_root(), root / "sessions")) co_return check_failure(kNotIsolated);
  // Awaited into a named local, then tested: GCC 12 miscompiles a co_await inside an if condition.
  const bool capturing = co_await capture_running(app);
  if (capturing) co_return check_failure(kNotIsolated);
  auto state = app.states ? app.states->try_state<settings::SettingsState>() : nullptr;
  auto config = app.states ? app.states->try_state<settings::ConfigWrapper>() : nullptr;
  if (!state || !config) co_return check_failure("settings_snapshot_invalid");
  Start start{.account = *account, .preferences = preferences_from_settings(settings::current_settings(*state))};
  auto digest = settings_snapshot_digest(app);
  if (!digest) co_return std::unexpected(digest.error());
  start.protected_digest = std::move(*digest);
  start.asr_language = asr_language_code(config->copy().asr_transcription.primary_language);
  if (start.asr_language != "en" && start.asr_language != "zh-cn" && start.asr_language != "auto") {
    co_return check_failure("settings_asr_language_invalid");
  }
  start.supported = reminder_supported(app);
  co_return start;
}

sealed_case::SettingsRecoveryState record_of(const fs::path& root, const Start& start, const sealed_case::Preferences& original,
                                      const SettingsFixture& fixture, bool readback) {
  sealed_case::SettingsRecoveryState s;
  s.root = root;
  s.session_id = fixture.session;
  s.title = fixture.title;
  s.created = fixture.created;
  s.autosave = fixture.autosave;
  s.account = start.account;
  s.fresh = readback;
  s.step = readback ? 20 : 0;
  s.original = original;
  s.target = target_preferences(original);
  s.protected_snapshot = start.protected_digest;
  s.asr_language = start.asr_language;
  s.progress.fresh_process_readback = readback;
  s.progress.reminder_supported = start.supported;
  return s;
}

core::Task<core::Result<sealed_case::SettingsRecoveryState>> first_run(fs::path root, Start start) {
  if (fs::exists(fs::symlink_status(root / kSettingsCheckpointFile))) {
    co_return check_failure("settings_fresh_state_required");
  }
  if (start.preferences.language != "en" && start.preferences.language != "zh-CN") {
    co_return check_failure("settings_initial_language_invalid");
  }
  auto fixture = co_await seed_autosave_fixture(start.account, root);
  if (!fixture) co_return check_failure("settings_recovery_seed_failed");
  if (auto checked = verify_autosave_startup_state(storage::resolve_sessions_root(), *fixture, false); !checked) {
    co_return std::unexpected(checked.error());
  }
  auto state = record_of(root, start, start.preferences, *fixture, false);
  state.progress.reminder_blocked = !start.supported && !start.preferences.reminder.enabled;
  state.progress.autosave_only_seeded = true;
  state.progress.seed_writes = 1;
  co_return state;
}

core::Result<sealed_case::SettingsRecoveryState> readback_run(const fs::path& root, const Start& start) {
  const std::string bytes = QV_TRY(sealed_case::read_private_file(root / kSettingsCheckpointFile));
  auto read = read_settings_checkpoint(bytes);
  if (!read) return check_failure("settings_checkpoint_invalid");
  const SettingsCheckpoint& c = *read;
  const auto self = static_cast<std::uint32_t>(::getpid());
  if (c.version != 1 || c.pid == 0 || c.pid == self || c.account != start.account ||
      !settings_report_complete(c.report, false) || c.protected_digest != start.protected_digest ||
      c.asr_language != start.asr_language || c.report.reminder_supported != start.supported) {
    return check_failure("settings_fresh_checkpoint_required");
  }
  const fs::path settings_file = QV_TRY(sealed_case::resolve_private_settings_file(root));
  const std::string settings_bytes = QV_TRY(sealed_case::read_private_file(settings_file));
  if (core::sha256_hex(settings_bytes) != c.settings_hash) return check_failure("settings_fresh_file_changed");
  QV_TRY(verify_autosave_startup_state(storage::resolve_sessions_root(), c.fixture, true));
  auto state = record_of(root, start, c.original, c.fixture, true);
  state.progress.reminder_blocked = c.report.reminder_blocked;
  state.progress.original_checkpoint_verified = true;
  return state;
}

// The services the fixture command judges the record's steps with, for this record's meeting.
SettingsCaseServices services_for(const sealed_case::SettingsRecoveryState& state) {
  const SettingsFixture fixture{state.session_id, state.title, state.created, state.autosave};
  return {.protected_settings_snapshot = &settings_snapshot_digest,
          .checks = {.private_settings_hold = &private_file_holds_preferences,
                     .verify_autosave_recovery = [fixture](const storage::StorageRoot& sessions,
                                                           const std::string& meeting, bool fresh) -> core::Status {
                       if (meeting != fixture.session) return check_failure("settings_recovery_fixture_missing");
                       return verify_autosave_startup_state(sessions, fixture, fresh);
                     }}};
}

}  // namespace

core::Task<core::Result<sealed_case::SettingsRecoveryState>> prepare_settings_case(host::AppHandle app, fs::path root,
                                                                             bool readback) {
  auto start = co_await find_start(app, root);
  if (!start) co_return std::unexpected(start.error());
  if (readback) co_return readback_run(root, *start);
  co_return co_await first_run(root, std::move(*start));
}

core::Status install_settings_case(sealed_case::SettingsRecoveryState state) {
  {
    std::mutex own;
    bool poisoned = false;
    const sealed_case::LockedStage<sealed_case::SettingsRecoveryState> unshared{std::unique_lock(own), state, poisoned};
    QV_TRY(sealed_case::verify_settings_recovery_fixture(unshared));
  }
  // The services go in first, so that the command finds them with the record; a record already
  // there keeps the services it came with.
  if (auto filled = sealed_case::lock_settings_recovery_state(); filled || filled.error().message != "settings_case_not_ready") {
    return check_failure("settings_single_case_required");
  }
  install_settings_case_services(services_for(state));
  if (!sealed_case::install_settings_recovery_state(std::move(state))) return check_failure("settings_single_case_required");
  return core::ok();
}

}  // namespace quorvil::selfcheck::settings_recovery
