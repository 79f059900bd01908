/*
 * Reports a meeting's screen-context state to the front end through events broadcast by the shell.
 * Neither function returns a result: a failed broadcast ends as a warning in the log, and the
 * caller carries on either way.
 */
#include "visual/visual_status.h"

#include "core/log.h"
#include "diagnostics/diagnostics_log.h"
#include "visual/visual_store.h"

namespace quorvil::visual {
namespace {

constexpr std::string_view kStatusLogTarget = "quorvil::visual::status";

}  // namespace

void publish_visual_context_status(const host::AppHandle& app, std::string_view session_id, std::string_view message) {
  core::log::info(kStatusLogTarget, "Screen-context status", {{"session_id", session_id}, {"message", message}});
  const core::Json payload = {{"sessionId", session_id}, {"message", message}};
  // Without a folder, for instance when nobody is signed in, only the diagnostics entry is
  // skipped; the log line and the event still go out.
  if (auto folder = visual_context_dir_for_session(session_id)) {
    diagnostics::append_diagnostics_event(*folder, "status", payload);
  }
  if (auto sent = app.shell->emit_all(kVisualContextStatusEvent, payload); !sent) {
    core::log::warn(kStatusLogTarget, "Could not send the screen-context status", {{"error", sent.error().message}});
  }
}

void emit_visual_context_updated(const host::AppHandle& app, std::string_view session_id) {
  if (auto sent = app.shell->emit_all(kVisualContextUpdatedEvent, core::Json(session_id)); !sent) {
    core::log::warn(kStatusLogTarget, "Could not announce saved screenshots", {{"error", sent.error().message}});
  }
}

}  // namespace quorvil::visual
