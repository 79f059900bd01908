// Command rows of the area "Capture permissions, login item and installation".
#include "app/bindings/bindings.h"
#include "app/relaunch.h"
#include "desktop/login_item_commands.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> permissions_and_installation_rows() {
  static constexpr auto kRows = commands::rows(
      commands::bind<"get_launch_at_login", &desktop::get_launch_at_login>(),
      commands::bind<"set_launch_at_login", &desktop::set_launch_at_login, "enabled", "window">(),
      commands::bind<"restart_for_capture_permissions", &app::restart_for_capture_permissions, "app">());
  return kRows;
}

}  // namespace quorvil::app::bindings
