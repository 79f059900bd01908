// Command rows of the area "Account, credits, subscription and issue reports".
#include "app/bindings/bindings.h"

namespace quorvil::commands::bindings {

std::span<const CommandBinding> account_rows() {
  static constexpr auto kRows = rows();
  return kRows;
}

}  // namespace quorvil::commands::bindings
