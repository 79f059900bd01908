// Command rows of the area "Front-end console relay and diagnostics".
#include "app/bindings/bindings.h"
#include "commands/console_relay.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> console_relay_rows() {
  static constexpr auto kRows = commands::rows(
      commands::bind<"relay_console_log", &commands::relay_console_log, "app", "entry">(),
      commands::bind<"get_diagnostics_enabled", &commands::get_diagnostics_enabled>());
  return kRows;
}

}  // namespace quorvil::app::bindings
