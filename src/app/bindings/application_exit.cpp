// Command rows of the area "Application exit".
#include "app/bindings/bindings.h"
#include "app/run_events.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> application_exit_rows() {
  static constexpr auto kRows = commands::rows(
      commands::bind<"exit_app", &app::exit_app, "app", "sidecarManager">());
  return kRows;
}

}  // namespace quorvil::app::bindings
