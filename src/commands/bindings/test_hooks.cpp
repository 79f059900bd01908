// Command rows of the area "Test hooks".
#include "commands/bindings/bindings.h"

namespace quorvil::commands::bindings {

std::span<const CommandBinding> test_hooks_rows() {
  static constexpr auto kRows = rows();
  return kRows;
}

}  // namespace quorvil::commands::bindings
