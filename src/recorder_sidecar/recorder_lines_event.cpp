#include "recorder_sidecar/recorder_lines_event.h"

#include "diagnostics/console_trace.h"
#include "recorder_sidecar/recorder_state.h"

namespace quorvil::recorder_sidecar {

core::Json recorder_line_to_json(const RecorderTranscriptLinePayload& payload) {
  core::Json value = core::Json::object();
  value["sessionId"] = payload.session_id;
  value["seq"] = payload.seq;
  value["ts"] = payload.ts;
  value["text"] = payload.text;
  value["isFinal"] = payload.is_final;
  return value;
}

core::Status emit_recorder_transcript_line(const host::AppHandle& app, const RecorderTranscriptLinePayload& payload) {
  if (!app.shell) return core::fail("no window shell to send the line to");
  return app.shell->emit_all("transcript:line", recorder_line_to_json(payload));
}

core::Task<void> stop_polling_only() {
  auto manager = existing_audio_manager();
  if (!manager) co_return;
  std::optional<core::OneShotSender> cancel;
  std::optional<core::JoinHandle<void>> task;
  std::optional<core::OneShotSender> batch_cancel;
  std::optional<core::JoinHandle<void>> batch_task;
  {
    std::lock_guard lock(manager->mutex);
    AudioManager& s = manager->state;
    if (!s.recording) co_return;
    s.recording = false;
    s.last_transcript_at.reset();
    s.next_seq = 1;
    s.open_utterances.clear();
    s.recent_keys.clear();
    s.recent_key_set.clear();
    cancel = std::exchange(s.realtime_cancel, std::nullopt);
    task = std::exchange(s.realtime_task, std::nullopt);
    batch_cancel = std::exchange(s.batch_cancel, std::nullopt);
    batch_task = std::exchange(s.batch_task, std::nullopt);
  }
  if (cancel) cancel->send();
  if (batch_cancel) batch_cancel->send();
  if (task) co_await task->wait();
  if (batch_task) co_await batch_task->wait();
  diagnostics::trace_line("[Screenpipe] Polling stopped (sidecar still running for drain)");
}

}  // namespace quorvil::recorder_sidecar
