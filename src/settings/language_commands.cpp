#include "settings/language_commands.h"

#include "core/json.h"
#include "core/log.h"
#include "desktop/incognito_tray.h"
#include "desktop/window_titles.h"
#include "storage/account_scope.h"
#include "templates/account_template_store.h"
#include "templates/summary_starter_refresh.h"
#include "templates/summary_template_store.h"

#include <nlohmann/json.hpp>

namespace quorvil::settings {
namespace {

core::Status refresh_account_starter(const std::string& language) {
  std::lock_guard template_lock(templates::summary_template_lock());
  auto classic = templates::open_account_template_store();
  if (!classic) return std::unexpected(classic.error());
  return templates::refresh_unedited_summary_starter(templates::starter_template_path(*classic), language);
}

}  // namespace

std::string current_language(ConfigWrapper& config) {
  std::lock_guard lock(config.mutex());
  return config.locked_config().language;
}

core::Status set_language(const host::AppHandle& app, ConfigWrapper& config, SettingsState& settings,
                          const std::string& language) {
  {
    std::lock_guard lock(config.mutex());
    config.locked_config().language = language;
  }
  {
    std::lock_guard lock(settings.mutex());
    Settings& live = settings.locked_settings();
    live.language = language;
    live.updated_at = settings_timestamp_now();
    if (auto saved = settings.save_locked(live); !saved) return saved;
  }
  if (storage::active_account_scope()) {
    if (auto refreshed = refresh_account_starter(language); !refreshed)
      core::log::warn("settings", "Could not refresh the unedited summary starter", {{"error", refreshed.error().message}});
  }
  if (app.shell) {
    (void)app.shell->emit_all(std::string(kLanguageChangedEvent), core::Json(language));
    desktop::refresh_incognito_menu(app);
    desktop::retitle_windows(app);
  }
  return core::ok();
}

}  // namespace quorvil::settings
