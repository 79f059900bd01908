// Command rows of the area "To-dos, hand-off and agent runs".
#include "app/bindings/bindings.h"

namespace quorvil::commands::bindings {

std::span<const CommandBinding> todos_rows() {
  static constexpr auto kRows = rows();
  return kRows;
}

}  // namespace quorvil::commands::bindings
