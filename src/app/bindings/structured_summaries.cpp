// Command rows of the area "Structured summaries".
#include "app/bindings/bindings.h"
#include "template_commands/report_commands.h"

namespace quorvil::app::bindings {

// Connects the commands that generate, fetch and open a structured summary to template_commands.
// Each row lists sessionId and expectedUserId, and opening also needs a reportId to say which
// report is meant.
std::span<const commands::CommandBinding> structured_summaries_rows() {
  using commands::bind;
  // Static, because the returned span refers to these rows without owning them.
  static constexpr auto kRows = commands::rows(
      bind<"generate_structured_summary", &template_commands::generate_structured_summary, "app", "sessionId",
           "expectedUserId", "state", "config">(),
      bind<"get_structured_summary", &template_commands::get_structured_summary, "sessionId", "expectedUserId">(),
      bind<"open_structured_summary", &template_commands::open_structured_summary, "sessionId", "expectedUserId",
           "reportId", "config">());
  return kRows;
}

}  // namespace quorvil::app::bindings
