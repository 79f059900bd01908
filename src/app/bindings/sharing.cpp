// Command rows of the area "Sharing".
#include "app/bindings/bindings.h"
#include "sharing/pending_share_commands.h"
#include "sharing_commands/import_commands.h"
#include "sharing_commands/share_preparation.h"
#include "sharing_commands/sharing_request.h"
#include "template_commands/report_commands.h"

namespace quorvil::app::bindings {

// Collects the commands that send, import and track shared items, drawing on sharing_commands,
// sharing and template_commands. The six rows that reach sharing_commands or template_commands
// list expectedUserId, whereas the three bound to sharing, which deal with pending and dismissed
// items, do not. Only sharing_request and the two imports also list auth.
std::span<const commands::CommandBinding> sharing_rows() {
  // The strings must follow the order of the function's parameters, which differs between similar
  // commands: prepare_session_share ends with state, chat, while prepare_visual_report_share puts
  // reportId before them and config after.
  static constexpr auto kRows = commands::rows(
      commands::bind<"sharing_request", &sharing_commands::sharing_request, "operation", "id", "body",
                     "expectedUserId", "auth">(),
      commands::bind<"import_session_delivery", &sharing_commands::import_session_delivery, "deliveryId",
                     "expectedUserId", "auth", "state", "app">(),
      commands::bind<"import_public_artifact", &sharing_commands::import_public_artifact, "shareId", "expectedUserId",
                     "auth", "state", "chat", "app">(),
      commands::bind<"prepare_session_share", &sharing_commands::prepare_session_share, "sessionId", "expectedUserId",
                     "state", "chat">(),
      commands::bind<"prepare_summary_preview_share", &sharing_commands::prepare_summary_preview_share, "sessionId",
                     "expectedUserId", "attemptId">(),
      commands::bind<"pending_shared_artifact", &sharing::pending_shared_artifact>(),
      commands::bind<"take_pending_visual_report_share", &sharing::take_pending_visual_report_share>(),
      commands::bind<"prepare_visual_report_share", &template_commands::prepare_visual_report_share, "sessionId",
                     "expectedUserId", "reportId", "state", "chat", "config">(),
      commands::bind<"dismiss_shared_artifact", &sharing::dismiss_shared_artifact, "shareId">());
  return kRows;
}

}  // namespace quorvil::app::bindings
