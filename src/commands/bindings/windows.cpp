// Command rows of the area "Windows, widget, chatbot, incognito, tray and context menu".
#include "commands/bindings/bindings.h"
#include "commands/greet.h"

namespace quorvil::commands::bindings {

std::span<const CommandBinding> windows_rows() {
  static constexpr auto kRows = rows(
      bind<"greet", &greet, "name">());
  return kRows;
}

}  // namespace quorvil::commands::bindings
