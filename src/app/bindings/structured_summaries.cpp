// Command rows of the area "Structured summaries".
#include "app/bindings/bindings.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> structured_summaries_rows() {
  static constexpr auto kRows = commands::rows();
  return kRows;
}

}  // namespace quorvil::app::bindings
