// Command rows of the area "Front-end console relay and diagnostics".
#include "app/bindings/bindings.h"
#include "commands/console_relay.h"

namespace quorvil::commands::bindings {

std::span<const CommandBinding> console_relay_rows() {
  static constexpr auto kRows = rows(
      bind<"relay_console_log", &relay_console_log, "app", "entry">());
  return kRows;
}

}  // namespace quorvil::commands::bindings
