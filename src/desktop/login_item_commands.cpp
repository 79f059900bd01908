#include "desktop/login_item_commands.h"

#include "host/self_check_mode.h"

namespace quorvil::commands {

core::Result<app::LaunchAtLoginStatus> get_launch_at_login() {
  if (host::self_check_mode_active()) return app::LaunchAtLoginStatus::Unavailable;
  auto service = app::make_login_item_service();
  return app::login_status_from_report(service->status());
}

core::Result<app::LaunchAtLoginStatus> set_launch_at_login(bool enabled, host::CallingWindow window) {
  if (window.label != "settings") return core::fail("Launch at login can be changed from Settings");
  if (host::self_check_mode_active()) return app::LaunchAtLoginStatus::Unavailable;
  auto service = app::make_login_item_service();
  const auto current = QV_TRY(app::login_status_from_report(service->status()));
  if (current == app::LaunchAtLoginStatus::Unavailable) return current;
  // The marker first: the next start then leaves the item as the user set it, also when the
  // change itself fails.
  const auto path = QV_TRY(app::launch_at_login_marker_path());
  QV_TRY(app::create_login_marker(path));
  return app::apply_login_item(*service, enabled ? app::LoginItemRequest::Enable : app::LoginItemRequest::Disable);
}

}  // namespace quorvil::commands
