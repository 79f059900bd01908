// Command rows of the area "Language and authentication routing".
#include "commands/bindings/bindings.h"

namespace quorvil::commands::bindings {

std::span<const CommandBinding> language_and_auth_routing_rows() {
  static constexpr auto kRows = rows();
  return kRows;
}

}  // namespace quorvil::commands::bindings
