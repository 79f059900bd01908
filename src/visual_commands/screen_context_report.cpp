#include "visual_commands/screen_context_report.h"

#include "host/error_event.h"

namespace quorvil::visual_commands {

void report_screen_context_unavailable(const host::AppHandle& app, const std::string& session_id,
                                       const core::Error& error, bool audio_continues) {
  const bool permission = error.code == kPermissionRequiredCode;
  std::string message = "Screen context unavailable: " + error.message;
  if (audio_continues) message += ". Audio recording continues.";
  host::ErrorPayload payload{std::string(permission ? kPermissionRequiredCode : kScreenContextUnavailableCode),
                             std::move(message), session_id};
  (void)emit_error_event(app, payload);
}

}  // namespace quorvil::visual_commands
