// Command rows of the area "Capture permissions, login item and installation".
#include "app/bindings/bindings.h"
#include "desktop/login_item_commands.h"

namespace quorvil::commands::bindings {

std::span<const CommandBinding> permissions_and_installation_rows() {
  static constexpr auto kRows = rows(
      bind<"get_launch_at_login", &get_launch_at_login>(),
      bind<"set_launch_at_login", &set_launch_at_login, "enabled", "window">());
  return kRows;
}

}  // namespace quorvil::commands::bindings
