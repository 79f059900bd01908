// Command rows of the area "Language and authentication routing".
#include "app/bindings/bindings.h"
#include "settings/language_commands.h"
#include "settings/settings_commands.h"
#include "settings/settings_json_read.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> language_and_auth_routing_rows() {
  static constexpr auto kRows = commands::rows(
      commands::bind<"get_language", &settings::current_language, "config">(),
      commands::bind<"set_language", &settings::set_language, "app", "config", "settingsState", "language">(),
      commands::bind<"get_auth_runtime_config", &settings::get_auth_runtime_config, "state">(),
      commands::bind<"set_auth_runtime_config", &settings::set_auth_runtime_config, "app", "authState", "settingsState", "config">());
  return kRows;
}

}  // namespace quorvil::app::bindings
