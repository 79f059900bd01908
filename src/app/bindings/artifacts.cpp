// Command rows of the area "Artifacts, pipeline entry points and office runtime".
#include "app/bindings/bindings.h"

namespace quorvil::commands::bindings {

std::span<const CommandBinding> artifacts_rows() {
  static constexpr auto kRows = rows();
  return kRows;
}

}  // namespace quorvil::commands::bindings
