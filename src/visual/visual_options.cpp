/*
 * Serializes the options once, uses that JSON form for both the diagnostics event and the stored
 * file, and updates the session's copy last.
 */
#include "visual/visual_options.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "visual/visual_store.h"

namespace quorvil::visual {

void persist_visual_options(VisualContextSession& session, const commands::DecisionOptions& options) {
  if (session.halted) return;
  const core::Json form = commands::serialize_decision_options(options);
  if (session.full_diagnostics) {
    log_visual_session_event(session, "configuration", {{"options", form}, {"promptVersion", "screen-context-v2"}});
  }
  std::error_code made;
  std::filesystem::create_directories(session.visual_dir, made);
  std::string failure;
  // An error from creating the folder skips the write, so `failure` holds the first problem met.
  if (made) {
    failure = made.message();
  } else if (auto written = write_visual_file_atomic(session.visual_dir / kOptionsFileName, form.dump()); !written) {
    failure = written.error().message;
  }
  if (!failure.empty()) log_visual_session_event(session, "options_persist_failed", {{"error", failure}});
  // Reached after a failed write too, so the session can hold newer options than the file.
  session.options = options;
}

}  // namespace quorvil::visual
