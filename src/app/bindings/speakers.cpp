// Command rows of the area "Speaker names and summary notes".
#include "app/bindings/bindings.h"
#include "speaker_commands/speaker_name_commands.h"
#include "speaker_commands/summary_note_update.h"
#include "speaker_commands/summary_regeneration_command.h"

namespace quorvil::app::bindings {

// Binds the commands that read and assign speaker names, regenerate a summary and update a summary
// note. Assigning and regenerating both list expectedRevision, and regenerating lists
// expectedSummary too, while update_summary_note takes its input as one request.
std::span<const commands::CommandBinding> speakers_rows() {
  using commands::bind;
  // The place of app varies, first in two rows and last in update_summary_note, so copy the order
  // from the function and not from a neighbouring row.
  static constexpr auto kRows = commands::rows(
      bind<"get_speaker_names", &speaker_commands::get_speaker_names, "sessionId", "expectedUserId", "state">(),
      bind<"assign_speaker_names", &speaker_commands::assign_speaker_names, "app", "sessionId", "expectedUserId",
           "expectedRevision", "edits", "state">(),
      bind<"regenerate_speaker_summary", &speaker_commands::regenerate_speaker_summary, "app", "sessionId",
           "expectedUserId", "expectedRevision", "expectedSummary", "templateId", "state">(),
      bind<"update_summary_note", &speaker_commands::update_summary_note, "request", "state", "app">());
  return kRows;
}

}  // namespace quorvil::app::bindings
