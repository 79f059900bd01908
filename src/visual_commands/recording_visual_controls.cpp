/*
 * Reads what the recording bar shows of a session and switches the captured source of a running
 * runtime. Both lookups take the lock of the data they read and compare session ids, so one
 * meeting is not answered with another's state. A lookup for another session yields defaults, not
 * an error. The source switch leaves restarting the tasks to its caller, through the returned
 * flag.
 */
#include "visual_commands/recording_visual_controls.h"

#include <utility>

#include "visual/visual_store.h"
#include "visual_commands/decision_task.h"
#include "visual_commands/obsolete_decisions.h"
#include "visual_commands/screen_context_report.h"

namespace quorvil::visual_commands {
namespace {

// Takes no lock itself, so it must run while the state's lock is held, as it does in
// read_recording_visual_controls.
RecordingVisualControls controls_of(const ScreenContextRuntime& runtime) {
  RecordingVisualControls controls{.ai_enabled = runtime.ai_enabled,
                                   .window_unavailable = runtime.window_unavailable,
                                   .manual_count = runtime.manual_count};
  if (const auto* monitor = std::get_if<visual::CaptureMonitor>(&runtime.source)) {
    // Only a display fills monitor_id; for a window or an automatic source it stays empty and
    // becomes null in the JSON.
    controls.monitor_id = monitor->id;
    controls.source = visual::window_entry_json({.id = monitor->id, .label = monitor->label, .icon = std::nullopt});
  } else if (const auto* window = std::get_if<visual::CaptureWindow>(&runtime.source)) {
    controls.source = visual::window_entry_json(visual::window_source_entry(*window));
  } else {
    // source stays null in this branch, so this flag is what tells an automatic choice apart from
    // having no source to show.
    controls.automatic_source = std::holds_alternative<AutomaticSource>(runtime.source);
  }
  return controls;
}

}  // namespace

core::Json recording_visual_controls_json(const RecordingVisualControls& controls) {
  return {{"aiEnabled", controls.ai_enabled},
          {"monitorId", controls.monitor_id ? core::Json(*controls.monitor_id) : core::Json(nullptr)},
          {"source", controls.source},
          {"automaticSource", controls.automatic_source},
          {"windowUnavailable", controls.window_unavailable},
          {"manualCount", controls.manual_count}};
}

commands::DecisionOptions recording_options_for_session(VisualContextState& state, std::string_view session_id) {
  core::PoisonableMutex::Guard guard(state.options_lock);
  if (guard.poisoned() || !state.recording_options || state.recording_options->first != session_id) return {};
  // The copy is made before the guard lets go of the lock, so a later start cannot change it
  // halfway.
  return state.recording_options->second;
}

core::Result<RecordingVisualControls> read_recording_visual_controls(const host::AppHandle& app,
                                                                     std::string_view session_id) {
  // The path itself is not used: the call only lets an error for the folder come back before any
  // state is looked up.
  auto dir = visual::visual_context_dir_for_session(session_id);
  if (!dir) return std::unexpected(std::move(dir.error()));
  auto state = app.states ? app.states->try_state<VisualContextState>() : nullptr;
  if (!state) return core::fail(std::string(kStateUnavailable));
  core::PoisonableMutex::Guard slot(state->lock);
  if (slot.poisoned()) return core::fail(std::string(kStateUnavailable));
  if (!state->runtime || state->runtime->session_id != session_id) return RecordingVisualControls{};
  return controls_of(*state->runtime);
}

bool set_runtime_source(ScreenContextRuntime& runtime, ScreenshotSource source) {
  const bool restart = runtime.ai_enabled && !runtime.paused;
  // Runs while the runtime still holds the old source; a paused runtime or one with AI off skips
  // it and only has its fields changed.
  if (restart) cancel_obsolete_decisions(runtime);
  runtime.source = std::move(source);
  runtime.window_unavailable = false;
  return restart;
}

std::string screen_context_failure_text(const host::AppHandle& app, const std::string& session_id,
                                        const core::Error& failure) {
  if (failure.code == kPermissionRequiredCode) report_screen_context_unavailable(app, session_id, failure, true);
  return failure.message;
}

}  // namespace quorvil::visual_commands
