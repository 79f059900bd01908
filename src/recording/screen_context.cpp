#include "recording/screen_context.h"

#include "core/log.h"
#include "recording/capture_plan.h"
#include "visual_commands/finish_drain.h"
#include "visual_commands/screen_context_report.h"
#include "visual_commands/visual_context_start.h"

namespace quorvil::recording {
namespace {

// Live lines come from the program's own capture with realtime transcription.
bool live_transcription_on_own_capture(const host::AppHandle& app) {
  const auto asr = effective_asr_settings(app);
  return asr.use_custom_audio_capture && asr.cloud_stt_mode != settings::CloudSttMode::Batch;
}

}  // namespace

core::Task<bool> start_screen_context(host::AppHandle app, std::string session_id, std::string source_id,
                                      std::optional<commands::DecisionOptions> options) {
  const commands::DecisionOptions chosen = options.value_or(commands::DecisionOptions{});
  visual_commands::PreparationRequest request{.session_id = session_id,
                                              .source_text = std::move(source_id),
                                              .options = chosen,
                                              .strict = true,
                                              .live_transcription = live_transcription_on_own_capture(app)};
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
  co_return true;
}

std::vector<core::JoinHandle<void>> start_finish_drain(const host::AppHandle& app) {
  return visual_commands::start_finish_drain(app);
}

}  // namespace quorvil::recording
