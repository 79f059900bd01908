// Command rows of the area "Settings".
#include "app/bindings/bindings.h"
#include "settings/key_file_status.h"
#include "settings/settings_commands.h"

namespace quorvil::app::bindings {

// Maps the general settings commands to functions in the settings namespace, covering both reads
// and single-value changes. The three setters list app and state before the new value, while
// get_dev_mode and check_key_file list no arguments at all.
std::span<const commands::CommandBinding> settings_rows() {
  // Being constexpr, the table is complete before any code runs, so no start-up order affects it.
  static constexpr auto kRows = commands::rows(
      commands::bind<"get_settings", &settings::get_settings, "state">(),
      commands::bind<"get_dev_mode", &settings::get_dev_mode>(),
      commands::bind<"check_key_file", &settings::check_key_file>(),
      commands::bind<"set_capture_source", &settings::set_capture_source, "app", "state", "source">(),
      commands::bind<"set_never_show_context_file_prompt", &settings::set_never_show_context_file_prompt, "app", "state", "value">(),
      commands::bind<"set_show_composer_hints", &settings::set_show_composer_hints, "app", "state", "value">());
  return kRows;
}

}  // namespace quorvil::app::bindings
