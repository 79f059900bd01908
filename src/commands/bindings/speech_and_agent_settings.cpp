// Command rows of the area "Speech settings and agent configuration".
#include "commands/bindings/bindings.h"

namespace quorvil::commands::bindings {

std::span<const CommandBinding> speech_and_agent_settings_rows() {
  static constexpr auto kRows = rows();
  return kRows;
}

}  // namespace quorvil::commands::bindings
