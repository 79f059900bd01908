// Command rows of the area "Meeting detection, meeting notes and inactivity".
#include "commands/bindings/bindings.h"

namespace quorvil::commands::bindings {

std::span<const CommandBinding> meeting_detection_rows() {
  static constexpr auto kRows = rows();
  return kRows;
}

}  // namespace quorvil::commands::bindings
