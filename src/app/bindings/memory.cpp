// Command rows of the area "Vocabulary memory".
#include "app/bindings/bindings.h"
#include "memory/memory_entry_edit.h"
#include "memory/memory_panel_commands.h"
#include "memory/memory_snapshot_json.h"
#include "vocabulary_commands/memory_correction_command.h"
#include "vocabulary_commands/memory_correction_preview.h"
#include "vocabulary_commands/session_memory_command.h"
#include "vocabulary_commands/vocabulary_change_command.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> memory_rows() {
  using commands::bind;
  static constexpr auto kRows = commands::rows(
      bind<"get_memory_settings", &memory::get_memory_settings>(),
      bind<"set_memory_enabled", &memory::set_memory_enabled, "app", "expectedUserId", "enabled">(),
      bind<"dismiss_memory_notice", &memory::dismiss_memory_notice, "app", "expectedUserId", "id">(),
      bind<"undo_memory_change", &memory::undo_memory_change, "app", "expectedUserId", "noticeId">(),
      bind<"remove_memory_entry", &memory::remove_memory_entry, "app", "expectedUserId", "term">(),
      bind<"add_memory_entry", &memory::add_memory_entry, "app", "expectedUserId", "term", "kind", "meaning">(),
      bind<"open_memory_file", &memory::open_memory_file, "expectedUserId">(),
      bind<"edit_memory_entry", &memory::edit_memory_entry, "app", "expectedUserId", "original", "term",
           "expectedRevision", "aliases", "meaning", "kind">(),
      bind<"get_memory_entry_details", &memory::get_memory_entry_details, "expectedUserId", "term">(),
      bind<"get_session_memory", &vocabulary_commands::get_session_memory, "expectedUserId", "sessionId", "state">(),
      bind<"change_session_vocabulary", &vocabulary_commands::change_session_vocabulary, "app", "expectedUserId",
           "expectedMemoryRevision", "sessionId", "change", "state">(),
      bind<"preview_memory_correction", &vocabulary_commands::preview_memory_correction, "expectedUserId", "request",
           "state">(),
      bind<"apply_memory_correction", &vocabulary_commands::apply_memory_correction, "app", "expectedUserId",
           "expectedMemoryRevision", "request", "stamp", "state">());
  return kRows;
}

}  // namespace quorvil::app::bindings
