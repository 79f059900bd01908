// Command rows of the area "Session calendar window and calendar connections".
#include "app/bindings/bindings.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> calendar_rows() {
  static constexpr auto kRows = commands::rows();
  return kRows;
}

}  // namespace quorvil::app::bindings
