#include "recording/screen_context.h"

#include "host/error_event.h"
#include "visual_commands/finish_drain.h"

namespace quorvil::recording {

void report_screen_context_unavailable(const host::AppHandle& app, const std::string& session_id,
                                       const std::string& reason) {
  host::ErrorPayload payload{std::string(kScreenContextUnavailableCode), "Screen context unavailable: " + reason, session_id};
  (void)emit_error_event(app, payload);
}

bool start_screen_context(const host::AppHandle& app, const std::string& session_id, const std::string& source_id,
                          const std::optional<commands::DecisionOptions>& options) {
  (void)source_id;
  (void)options;
  report_screen_context_unavailable(app, session_id, "not available on this system");
  return false;
}

std::vector<core::JoinHandle<void>> start_finish_drain(const host::AppHandle& app) {
  return visual_commands::start_finish_drain(app);
}

}  // namespace quorvil::recording
