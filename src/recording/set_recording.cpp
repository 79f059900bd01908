/*
 * Switches capture off and on for the current session. The two directions meet in the recording
 * generation: a pause advances it first, while a start reads it on entry and compares it again
 * after its long waits. A start that finds it changed backs out and still answers ok. The pending
 * stop flag only shortens that way out, by letting a slow pipeline startup end early. A started
 * pipeline is handed to the shared pipeline state under the control lock, and consumers get their
 * start signal last, once the UI and the stored meeting show the recording.
 */
#include "recording/set_recording.h"

#include <unistd.h>

#include <mutex>

#include "capture/audio_pipeline_state.h"
#include "capture/stop_waits.h"
#include "core/log.h"
#include "host/control_lock.h"
#include "host/error_event.h"
#include "host/recording_generation.h"
#include "recording/capture_relay.h"
#include "recording/capture_start.h"
#include "diagnostics/console_trace.h"
#include "recording/inactivity_meter.h"
#include "recording/meeting_start_record.h"
#include "recording/pause_resume.h"
#include "recording/recorder_capture.h"
#include "recorder_sidecar/recorder_lines_event.h"
#include "recording/ui_sync.h"
#include "sessions/context_files_event.h"
#include "sessions/session_manager.h"
#include "sessions/session_state_publication.h"

namespace quorvil::recording {
namespace {

// The stop flag of the capture start in progress, raised by a stop so that a slow start
// gives up early instead of only being discarded at its end.
struct PendingStart {
  // Guards the pointer below, not the flag it points to, which is atomic.
  std::mutex mutex;
  // Null while no start is in progress. The start holds a second reference, so clearing this one
  // does not end the flag's life.
  std::shared_ptr<std::atomic<bool>> stop;
};

PendingStart& pending_start() {
  static PendingStart pending;
  return pending;
}

// Does nothing when no start is pending.
void stop_pending_start() {
  auto& pending = pending_start();
  std::lock_guard lock(pending.mutex);
  if (pending.stop) capture::raise_capture_stop(*pending.stop);
}

// A new flag for each start, so that a stop raised against an earlier start cannot cancel this
// one.
std::shared_ptr<std::atomic<bool>> begin_pending_start() {
  auto& pending = pending_start();
  std::lock_guard lock(pending.mutex);
  pending.stop = std::make_shared<std::atomic<bool>>(false);
  return pending.stop;
}

void end_pending_start(const std::shared_ptr<std::atomic<bool>>& stop) {
  auto& pending = pending_start();
  std::lock_guard lock(pending.mutex);
  // Compares pointers, so a start that ends late leaves the flag of a newer start in place.
  if (pending.stop == stop) pending.stop.reset();
}

core::Task<core::Status> pause_capture(host::AppHandle app) {
  // The generation has to move before the flag is raised. A start that registers its flag just
  // after the raise then still sees the changed generation in its own check; in the other order it
  // could miss both.
  host::advance_recording_generation();
  stop_pending_start();
  // The UI goes off before the first wait, so it does not depend on how long the locks below are
  // held by a start.
  set_ui_recording(app, false);
  sync_recording_ui(app);
  stop_inactivity_meter(app);
  diagnostics::trace_line("[set_recording] UI state updated");
  auto pipelines = app.states->try_state<capture::AudioPipelineState>();
  if (pipelines) {
    // The control lock comes before the pipeline lock, in the same order as in start_capture;
    // taking them the other way round could deadlock the two.
    auto control = co_await host::lock_recording_control();
    auto held = co_await pipelines->lock();
    if (held) {
      capture::pause_capture(*held.get());
      diagnostics::trace_line("[set_recording] custom pipeline paused");
      co_return core::ok();
    }
  }
  // A recording through the screen recorder stops its stream; the recorder stays for the drain.
  co_await recorder_sidecar::stop_polling_only();
  diagnostics::trace_line("[set_recording] no capture pipeline running; nothing more to pause");
  co_return core::ok();
}

core::Task<core::Status> start_capture(host::AppHandle app) {
  // Read before the first suspension, so that a pause arriving during any later wait counts as a
  // stop of this start.
  const std::uint64_t start_generation = host::current_recording_generation();
  auto still_current = [start_generation] { return host::current_recording_generation() == start_generation; };

  auto manager_state = app.states->try_state<sessions::SessionManagerState>();
  std::optional<std::string> session_id;
  if (manager_state) session_id = co_await manager_state->manager->current_session_id();
  if (!session_id || session_id->empty()) co_return core::fail(std::string(kNoActiveRecordingSession));
  auto& manager = *manager_state->manager;
  // The recorder path takes over completely here; the pending flag, the generation checks and the
  // registration below belong to the own pipeline only.
  if (recorder_path_selected(app)) co_return co_await start_recorder_capture(app, *session_id, pause_for_inactivity);

  auto plan = co_await prepare_capture_plan(app, *session_id, start_generation);
  if (!plan) {
    // Only credential failures are emitted from here; the other plan errors are just returned to
    // the caller.
    if (plan.error().message.starts_with("Credential resolution failed: ")) emit_generic_error(app, plan.error().message);
    co_return std::unexpected(plan.error());
  }

  // Copied now because the plan is moved into start_own_capture, while the log entry further down
  // still needs both values.
  const std::string asr_mode = plan->asr_mode;
  const std::string capture_source = plan->capture_source;
  // What the capture failure diagnostics tell of this capture.
  CaptureStartInfo relay_info;
  relay_info.capture_source = plan->config.capture_source;
  relay_info.asr_mode = plan->config.mode;
  auto stop = begin_pending_start();
  // A stop that came between reading the generation and registering the flag.
  if (!still_current()) capture::raise_capture_stop(*stop);
  auto started = co_await start_own_capture(app, std::move(*plan), stop);
  end_pending_start(stop);
  if (!started) {
    // An error after a stop is the expected result of the raised flag, so it is answered with ok
    // and no error event reaches the windows.
    if (!still_current()) {
      diagnostics::trace_line("[set_recording] stop arrived during pipeline startup — the start ended without a pipeline");
      co_return core::ok();
    }
    diagnostics::trace_line("[set_recording] custom pipeline failed: " + started.error().message, core::log::Level::Warn);
    host::ErrorPayload payload = host::new_error_payload(started.error().code, started.error().message);
    (void)emit_error_event(app, payload);
    co_return core::fail(started.error().message);
  }

  // Spawned ahead of registration; each way out from here on either sends or closes the transcript
  // signal.
  if (still_current()) spawn_transcript_consumer(app, *session_id, *started);
  core::log::info("quorvil::recording", "capture resources at admitted startup",
                  {{"process_id", static_cast<std::int64_t>(::getpid())},
                   {"app_version", QUORVIL_VERSION},
                   {"generation", start_generation},
                   {"capture_source", capture_source},
                   {"asr_mode", asr_mode}});

  auto pipelines = app.states->try_state<capture::AudioPipelineState>();
  bool registered = false;
  // The relay reads what the capture side reports; it is told when the start completed, and
  // ends with the capture or when this start backs out (the sender then goes unfired).
  RelayStartSender relay_start;
  if (pipelines) {
    auto control = co_await host::lock_recording_control();
    auto held = co_await pipelines->lock();
    // Checked with the control lock held. A pause advances the generation before it asks for that
    // lock, so either its change is seen here and nothing is registered, or it gets the lock
    // afterwards and finds the handle stored below.
    if (still_current()) {
      register_capture_run(app, *started);
      started->handle->recording_generation = start_generation;
      start_inactivity_meter(app, *session_id, *started->handle, pause_for_inactivity);
      // The events are moved out to the relay before the handle itself is moved into the shared
      // state.
      if (started->handle->events) {
        auto [start_tx, start_rx] = recording::make_relay_start_signal(started->handle->events);
        relay_start = std::move(start_tx);
        spawn_capture_event_relay(app, *session_id, start_generation, relay_info, std::move(started->handle->events),
                                  std::move(start_rx));
      }
      // A handle held before is dropped here, which stops that capture.
      *held.handle = std::move(started->handle);
      registered = true;
    }
  }
  // Reached when a stop came first or when there is no pipeline state. The handle was not moved in
  // either case, so it is still owned here and is shut down after both locks are released.
  if (!registered) {
    started->transcript_signal.close();
    diagnostics::trace_line(
        "[set_recording] stop arrived during pipeline startup — discarding pipeline instead of registering an orphan");
    if (started->handle) co_await capture::shutdown_audio_pipeline(*started->handle);
    co_return core::ok();
  }
  diagnostics::trace_line("[set_recording] custom audio pipeline started");

  // The generation check goes along with the update, so that a start already overtaken does not
  // turn the UI back on. By now the handle belongs to the shared state, so this way out only
  // closes the signal, and the relay's sender goes unfired.
  if (!set_ui_recording(app, true, still_current)) {
    diagnostics::trace_line("[set_recording] stop arrived during startup — skipping is_recording=true UI update");
    started->transcript_signal.close();
    co_return core::ok();
  }
  // Captures locals by reference; they outlive the call because this coroutine stays suspended
  // until the blocking work ends.
  auto persist = [&manager, &session_id] { persist_meeting_start(manager.store(), *session_id); };
  co_await manager.runtime().run_blocking(std::move(persist));
  sessions::publish_session_state(app, *session_id, storage::SessionState::Recording);
  auto context_files = co_await manager.current_context_files();
  (void)sessions::emit_context_files_updated(app, context_files);
  // Sent after the start is persisted and the state published, so consumers do not run ahead of
  // either.
  started->transcript_signal.send();
  (void)relay_start.try_send(RelayStart{});
  sync_recording_ui(app);
  diagnostics::trace_line("[set_recording] UI state updated");
  co_return core::ok();
}

}  // namespace

core::Task<core::Status> set_recording(host::AppHandle app, bool is_recording) {
  diagnostics::trace_line(std::string("[set_recording] called with is_recording=") + (is_recording ? "true" : "false"));
  if (!is_recording) co_return co_await pause_capture(app);
  co_return co_await start_capture(app);
}

}  // namespace quorvil::recording
