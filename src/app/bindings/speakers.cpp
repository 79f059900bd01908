// Command rows of the area "Speaker names and summary notes".
#include "app/bindings/bindings.h"
#include "speaker_commands/summary_note_update.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> speakers_rows() {
  static constexpr auto kRows = commands::rows(
      commands::bind<"update_summary_note", &speaker_commands::update_summary_note, "request", "state", "app">());
  return kRows;
}

}  // namespace quorvil::app::bindings
