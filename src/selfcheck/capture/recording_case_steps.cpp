/*
 * Carries the steps around a recording case: switching the capture source in the in-memory
 * settings, waiting for recording transitions to end, and proving a checkpoint from a second
 * process. The readback checks who wrote the checkpoint and for what, reloads the meeting through
 * the given services and compares digests before it writes a result. Each settings function holds
 * the state's mutex for a single read or write, so a read followed by a set is not one atomic
 * step.
 */
#include "selfcheck/capture/recording_case_steps.h"

#include <unistd.h>

#include "capture/audio_pipeline_state.h"
#include "host/transition_lock.h"
#include "selfcheck/capture/capture_checkpoint.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_file.h"
#include "selfcheck/recording/fixture_tools.h"
#include "sessions/session_manager.h"
#include "settings/settings_state.h"

namespace quorvil::selfcheck {

using recording::CaptureSource;
using recording::Report;

const std::string_view kMicrophoneFixtureDocument =
    R"(# Fixed human microphone fixture

The user reads this passage only during the explicitly requested microphone window. It is never synthesized or played through the system-audio fixture.

```text
We have approved the Violet community lighting project. The agreed budget is forty-two thousand dollars. Alice owns the purchase review and must complete it by Friday. Seven lamps failed inspection, so Bob must replace them before launch. The launch remains blocked until all seven replacements pass inspection. Alice will send the written recap on Friday. To confirm the final delivery name: Harbor Lanterns.
```
)";

settings::CaptureSource settings_source_of(CaptureSource source) {
  switch (source) {
    case CaptureSource::System:
      return settings::CaptureSource::System;
    case CaptureSource::Microphone:
      return settings::CaptureSource::Microphone;
    // Mix leaves the switch for the return below, which therefore also answers Mix for a value
    // outside the enumerators.
    case CaptureSource::Mix:
      break;
  }
  return settings::CaptureSource::Mix;
}

settings::CaptureSource current_capture_source(const host::AppHandle& app) {
  auto& state = app.states->state<settings::SettingsState>();
  std::lock_guard lock(state.mutex());
  return state.locked_settings().capture_source;
}

void set_capture_source(const host::AppHandle& app, settings::CaptureSource source) {
  auto& state = app.states->state<settings::SettingsState>();
  std::lock_guard lock(state.mutex());
  state.locked_settings().capture_source = source;
}

// Reaching the limit ends the wait without telling the caller. The lock is tried before the clock
// is read, so even a zero limit gets one try, and 120 ms gives tries at about 0, 50, 100 and 150
// ms.
core::Task<void> await_no_transition(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A guard taken here is released at once.
  while (!host::recording_transition_lock().try_acquire() && std::chrono::steady_clock::now() < deadline) {
    co_await core::sleep_for(std::chrono::milliseconds(50));
  }
}

// Missing states or an unregistered pipeline count as no capture. The answer describes the moment
// the lock was held and can be outdated once the caller has it.
core::Task<bool> capture_running(host::AppHandle app) {
  auto pipelines = app.states ? app.states->try_state<::quorvil::capture::AudioPipelineState>() : nullptr;
  if (!pipelines) co_return false;
  auto locked = co_await pipelines->lock();
  co_return static_cast<bool>(locked);
}

core::Task<core::Result<MountedSource>> take_mounted_source(host::AppHandle app, bool system, bool readback,
                                                            std::string_view running_code) {
  // Asked first, so a running capture is reported even when the settings are missing too, and the
  // source is left alone while one runs.
  if (co_await capture_running(app)) co_return check_failure(running_code);
  auto settings = app.states ? app.states->try_state<settings::SettingsState>() : nullptr;
  if (!settings) co_return check_failure("mounted_default_mix_required");
  auto source = ensure_mounted_default_mix(*settings, system, readback);
  if (!source) co_return std::unexpected(source.error());
  // The shared pointer travels with the answer, keeping the settings alive until the caller
  // restores the source.
  co_return MountedSource{std::move(settings), *source};
}

core::Task<core::Result<Report>> read_back_recording_case(host::AppHandle app, std::filesystem::path root,
                                                          CaptureSource source, std::int64_t account,
                                                          const RecordingCaseServices& services) {
  auto bytes = recording::read_recording_private_file(root / kRecordingCheckpointFile, kRecordingCheckpointLimit);
  if (!bytes) co_return std::unexpected(bytes.error());
  auto checkpoint = parse_capture_checkpoint(*bytes);
  if (!checkpoint) co_return check_failure("recording_checkpoint_invalid");
  // The proof needs a second process: a checkpoint written by pid 4120 is refused when process
  // 4120 reads it, and passes in process 4133 only if account, mode and the first run's report
  // hold as well.
  if (checkpoint->pid == 0 || checkpoint->pid == static_cast<std::uint32_t>(::getpid()) ||
      checkpoint->account != account || checkpoint->mode != source ||
      !capture_report_passes(checkpoint->report, source)) {
    co_return check_failure("recording_fresh_readback_required");
  }
  const auto& store = app.states->state<sessions::SessionManagerState>().manager->store();
  if (!recording::is_check_session_isolated(root, store, checkpoint->session)) {
    co_return check_failure("recording_session_not_isolated");
  }
  // The readback continues the first run's report. The verdict is cleared until it is earned
  // again, the counts are zero because this process starts no capture, and
  // original_capture_verified rests on the capture_report_passes test above.
  Report report = checkpoint->report;
  report.passed = false;
  report.fresh_process_readback = true;
  report.capture_starts = 0;
  report.finish_commands = 0;
  report.original_capture_verified = true;
  auto loaded = co_await services.load_readback(checkpoint->session, app, report);
  if (!loaded) co_return std::unexpected(loaded.error());
  // Transcript, summary and audio digests must all match; a difference returns before the result
  // file is written.
  if (loaded->transcript != checkpoint->transcript || loaded->summary != checkpoint->summary ||
      loaded->wav != checkpoint->wav) {
    co_return check_failure("recording_readback_changed");
  }
  report.cleanup_complete = !(co_await capture_running(app));
  report.phase = "complete";
  report.passed = recording::recording_report_passed(report, true, source);
  // Written before the verdict is returned, so a report that breaks the readback rule is still on
  // disk.
  QV_CO_TRY(write_check_record(root / kRecordingResultFile, report));
  if (!report.passed) co_return check_failure("recording_readback_contract_failed");
  co_return report;
}

}  // namespace quorvil::selfcheck
