// Command rows of the area "Capture permissions, login item and installation".
#include "app/bindings/bindings.h"
#include "app/capture_permission_commands.h"
#include "app/relaunch.h"
#include "desktop/capture_permissions.h"
#include "desktop/install_location.h"
#include "desktop/login_item_commands.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> permissions_and_installation_rows() {
  static constexpr auto kRows = commands::rows(
      commands::bind<"open_capture_permission_settings", &desktop::open_capture_permission_settings, "kind">(),
      commands::bind<"get_capture_permissions", &app::get_capture_permissions, "app">(),
      commands::bind<"get_launch_at_login", &desktop::get_launch_at_login>(),
      commands::bind<"set_launch_at_login", &desktop::set_launch_at_login, "enabled", "window">(),
      commands::bind<"request_capture_permission", &app::request_capture_permission, "app", "kind">(),
      commands::bind<"restart_for_capture_permissions", &app::restart_for_capture_permissions, "app">(),
      commands::bind<"get_update_install_location", &desktop::get_update_install_location>(),
      commands::bind<"open_installed_quorvil", &app::open_installed_quorvil, "app">());
  return kRows;
}

}  // namespace quorvil::app::bindings
