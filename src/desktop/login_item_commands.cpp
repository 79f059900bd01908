#include "desktop/login_item_commands.h"

#include "host/check_seam.h"

namespace quorvil::desktop {

core::Result<LaunchAtLoginStatus> get_launch_at_login() {
  if (host::check_seam().keep_login_item_untouched()) return LaunchAtLoginStatus::Unavailable;
  auto service = desktop::make_login_item_service();
  return desktop::login_status_from_report(service->status());
}

core::Result<LaunchAtLoginStatus> set_launch_at_login(bool enabled, host::CallingWindow window) {
  if (window.label != "settings") return core::fail("Launch at login can be changed from Settings");
  if (host::check_seam().keep_login_item_untouched()) return LaunchAtLoginStatus::Unavailable;
  auto service = desktop::make_login_item_service();
  const auto current = QV_TRY(desktop::login_status_from_report(service->status()));
  if (current == LaunchAtLoginStatus::Unavailable) return current;
  // The marker first: the next start then leaves the item as the user set it, also when the
  // change itself fails.
  const auto path = QV_TRY(desktop::launch_at_login_marker_path());
  QV_TRY(desktop::create_login_marker(path));
  return desktop::apply_login_item(*service, enabled ? LoginItemRequest::Enable : LoginItemRequest::Disable);
}

}  // namespace quorvil::desktop
