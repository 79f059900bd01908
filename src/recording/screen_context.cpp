#include "recording/screen_context.h"

#include "core/log.h"
#include "settings/settings_state.h"
#include "visual_commands/capture_tasks.h"
#include "visual_commands/finish_drain.h"
#include "visual_commands/screen_context_report.h"
#include "visual_commands/visual_context_start.h"

namespace quorvil::recording {

core::Task<bool> start_screen_context(host::AppHandle app, std::string session_id, std::string source_id,
                                      std::optional<commands::DecisionOptions> options) {
  const commands::DecisionOptions chosen = options.value_or(commands::DecisionOptions{});
  visual_commands::PreparationRequest request{.session_id = session_id,
                                              .source_text = std::move(source_id),
                                              .options = chosen,
                                              .strict = true,
                                              .live_transcription = settings::live_transcription_on_own_capture(app)};
  auto prepared = co_await visual_commands::prepare_recording_visual_context(app, std::move(request));
  if (!prepared) co_return false;
  auto& state = app.states->state<visual_commands::VisualContextState>();
  {
    core::PoisonableMutex::Guard guard(state.options_lock);
    if (!guard.poisoned()) state.recording_options.emplace(session_id, chosen);
  }
  auto started = visual_commands::start_visual_context_session(app, session_id, std::move(prepared->source),
                                                               std::move(prepared->client), true, false, chosen);
  if (!started) {
    core::log::warn("quorvil::recording", "Screen-context startup failed", {{"error", started.error().message}});
    visual_commands::report_screen_context_unavailable(app, session_id, started.error(), true);
    co_return false;
  }
  visual_commands::start_visual_capture_tasks(app);
  co_return true;
}

void end_screen_capture_for_finish(const host::AppHandle& app) { visual_commands::end_screen_capture_for_finish(app); }

std::vector<core::JoinHandle<void>> start_finish_drain(const host::AppHandle& app) {
  return visual_commands::start_finish_drain(app);
}

}  // namespace quorvil::recording
