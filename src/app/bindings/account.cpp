// Command rows of the area "Account, credits, subscription and issue reports".
#include "app/bindings/bindings.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> account_rows() {
  static constexpr auto kRows = commands::rows();
  return kRows;
}

}  // namespace quorvil::app::bindings
