#include "selfcheck/capture/capture_fixture_locale.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "capture/audio_pipeline_state.h"
#include "core/environment.h"
#include "sealed_case/ui_check_case.h"
#include "selfcheck/check_code.h"
#include "selfcheck/contained_paths.h"
#include "settings/api_keys_config.h"
#include "settings/settings_commands.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "sealed_case/ui_check_root_marker.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIsolationRequired = "capture_fixture_locale_isolation_required";

std::optional<fs::path> home_folder() {
  if (const auto home = core::environment_variable("HOME")) return fs::path(*home);
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return fs::path(entry->pw_dir);
  return std::nullopt;
}

bool is_link(const fs::path& path) {
  struct stat entry {};
  return ::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode);
}

// Without "." components, repeated or trailing "/".
fs::path plain(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  return normal.has_filename() ? normal : normal.parent_path();
}

// Steps 3 to 10: nothing is changed when one fails.
bool locale_isolated(const fs::path& root, std::optional<std::int64_t> first_seen) {
  const auto home = home_folder();
  std::error_code ec;
  const fs::path working = fs::current_path(ec);
  if (!home || ec) return false;
  // Where this platform keeps application data: below the home, as the home's own.
  const fs::path app_support = *home / ".local/share";
  if (is_link(root) || !canonical_as_given(root) || !canonical_as_given(*home)) return false;
  if (!is_capture_locale_isolated(sealed_case::ui_check_case().has_value(), sealed_case::is_standalone_ui_root(root), root, *home,
                                  app_support, working)) {
    return false;
  }
  if (!same_components(storage::configured_sessions_root(), root / "sessions")) return false;
  const auto active = storage::active_account_scope();
  if (!first_seen || *first_seen <= 0 || active != first_seen) return false;
  return !settings::dev_mode_enabled();
}

}  // namespace

settings::AsrTranscriptionSettings fixture_locale_settings(settings::AsrTranscriptionSettings configured) {
  if (configured.fallback_language == settings::AsrLanguage::En && configured.dual_call_enabled) {
    configured.fallback_language = settings::AsrLanguage::ZhCn;
  }
  configured.primary_language = settings::AsrLanguage::En;
  return configured;
}

bool is_capture_locale_isolated(bool state_installed, bool marker_present, const fs::path& root, const fs::path& home,
                                const fs::path& app_support, const fs::path& working_dir) {
  return state_installed && marker_present && same_components(home, root / "home") &&
         !same_components(app_support, home) && starts_with_components(plain(app_support), plain(home)) &&
         same_components(working_dir, root);
}

core::Status prepare_capture_locale(const host::AppHandle& app, const fs::path& root,
                                    std::optional<std::int64_t> first_seen_account) {
  auto& config = app.states->state<settings::ConfigWrapper>();
  const auto wanted = fixture_locale_settings(config.copy().asr_transcription);
  if (!locale_isolated(root, first_seen_account)) return check_failure(kIsolationRequired);
  {
    auto pipeline = app.states->state<::quorvil::capture::AudioPipelineState>().try_lock();
    if (!pipeline || *pipeline) return check_failure("capture_fixture_locale_existing_capture");
  }
  if (!settings::set_asr_transcription_settings(config, app.states->state<settings::SettingsState>(), wanted)) {
    return check_failure("capture_fixture_locale_failed");
  }
  return core::ok();
}

}  // namespace quorvil::selfcheck
