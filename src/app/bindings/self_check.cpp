// Command rows of the area "In-app acceptance check".
#include "app/bindings/bindings.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> self_check_rows() {
  static constexpr auto kRows = commands::rows();
  return kRows;
}

}  // namespace quorvil::app::bindings
