// Command rows of the area "Visual context".
#include "app/bindings/bindings.h"

namespace quorvil::commands::bindings {

std::span<const CommandBinding> visual_context_rows() {
  static constexpr auto kRows = rows();
  return kRows;
}

}  // namespace quorvil::commands::bindings
