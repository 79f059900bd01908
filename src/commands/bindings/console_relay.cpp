// Command rows of the area "Front-end console relay and diagnostics".
#include "commands/bindings/bindings.h"

namespace quorvil::commands::bindings {

std::span<const CommandBinding> console_relay_rows() {
  static constexpr auto kRows = rows();
  return kRows;
}

}  // namespace quorvil::commands::bindings
