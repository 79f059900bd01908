// Command rows of the area "Files, clipboard and images".
#include "app/bindings/bindings.h"
#include "desktop/file_pickers.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> files_rows() {
  static constexpr auto kRows = commands::rows(commands::bind<"pick_file", &desktop::pick_file, "app">(),
                                     commands::bind<"pick_audio_file", &desktop::pick_audio_file, "app">());
  return kRows;
}

}  // namespace quorvil::app::bindings
