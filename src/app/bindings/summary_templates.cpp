// Command rows of the area "Summary templates".
#include "app/bindings/bindings.h"
#include "template_commands/create_summary_template.h"
#include "template_commands/recording_template_commands.h"
#include "template_commands/summary_template_commands.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> summary_templates_rows() {
  namespace tc = template_commands;
  static constexpr auto kRows = rows(
      bind<"open_summary_template", &tc::open_summary_template>(),
      bind<"reveal_summary_template", &tc::reveal_summary_template>(),
      bind<"get_summary_templates", &tc::get_summary_templates>(),
      bind<"get_recording_summary_templates", &tc::get_recording_summary_templates, "app", "sessionId">(),
      bind<"set_recording_summary_template", &tc::set_recording_summary_template, "app", "sessionId", "id">(),
      bind<"set_summary_template", &tc::set_summary_template, "id">(),
      bind<"create_summary_template", &tc::create_summary_template, "settingsState", "name", "source">(),
      bind<"get_summary_template_action_items", &tc::get_summary_template_action_items>(),
      bind<"set_summary_template_action_items", &tc::set_summary_template_action_items, "settingsState", "value">());
  return kRows;
}

}  // namespace quorvil::app::bindings
