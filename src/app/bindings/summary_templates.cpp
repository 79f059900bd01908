// Command rows of the area "Summary templates".
#include "app/bindings/bindings.h"
#include "template_commands/create_summary_template.h"
#include "template_commands/recording_template_commands.h"
#include "template_commands/summary_template_commands.h"

namespace quorvil::app::bindings {

// Binds the summary template commands, which work at two levels: those with recording in their
// name list a sessionId, and the others do not. A template is set for one recording with sessionId
// and id, and in general with id alone. The alias tc only shortens the rows.
std::span<const commands::CommandBinding> summary_templates_rows() {
  namespace tc = template_commands;
  // Four rows list no argument names: opening, revealing, and the two plain reads of templates and
  // action items. Changing the action items or creating a template lists settingsState.
  static constexpr auto kRows = commands::rows(
      commands::bind<"open_summary_template", &tc::open_summary_template>(),
      commands::bind<"reveal_summary_template", &tc::reveal_summary_template>(),
      commands::bind<"get_summary_templates", &tc::get_summary_templates>(),
      commands::bind<"get_recording_summary_templates", &tc::get_recording_summary_templates, "app", "sessionId">(),
      commands::bind<"set_recording_summary_template", &tc::set_recording_summary_template, "app", "sessionId", "id">(),
      commands::bind<"set_summary_template", &tc::set_summary_template, "id">(),
      commands::bind<"create_summary_template", &tc::create_summary_template, "settingsState", "name", "source">(),
      commands::bind<"get_summary_template_action_items", &tc::get_summary_template_action_items>(),
      commands::bind<"set_summary_template_action_items", &tc::set_summary_template_action_items, "settingsState", "value">());
  return kRows;
}

}  // namespace quorvil::app::bindings
