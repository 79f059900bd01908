// Command rows of the area "Account, credits, subscription and issue reports".
#include "account_switch/auth_commands.h"
#include "account_switch/avatar.h"
#include "app/bindings/bindings.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> account_rows() {
  static constexpr auto kRows = commands::rows(
      commands::bind<"start_login", &account_switch::start_login, "serverBaseUrl", "state", "authConfig", "app">(),
      commands::bind<"auth_status", &account_switch::auth_status, "serverBaseUrl", "forceRefresh", "state", "app">(),
      commands::bind<"logout", &account_switch::logout, "serverBaseUrl", "state", "app">(),
      commands::bind<"get_server_base_url", &account_switch::get_server_base_url>(),
      commands::bind<"get_avatar_data_uri", &account_switch::get_avatar_data_uri, "state", "app">());
  return kRows;
}

}  // namespace quorvil::app::bindings
