// Command rows of the area "Sharing".
#include "app/bindings/bindings.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> sharing_rows() {
  static constexpr auto kRows = commands::rows();
  return kRows;
}

}  // namespace quorvil::app::bindings
