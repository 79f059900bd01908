// Command rows of the area "Tool registry, runtime check and voice".
#include "app/bindings/bindings.h"
#include "settings/runtime_check.h"

namespace quorvil::commands::bindings {

std::span<const CommandBinding> tools_rows() {
  static constexpr auto kRows = rows(
      bind<"check_runtime", &app::check_runtime, "state">());
  return kRows;
}

}  // namespace quorvil::commands::bindings
