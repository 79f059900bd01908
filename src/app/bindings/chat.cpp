// Command rows of the area "Edited files, chat, notes and topics".
#include "app/bindings/bindings.h"

namespace quorvil::commands::bindings {

std::span<const CommandBinding> chat_rows() {
  static constexpr auto kRows = rows();
  return kRows;
}

}  // namespace quorvil::commands::bindings
