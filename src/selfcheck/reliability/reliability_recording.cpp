/*
 * Starts the check's recording and proves, then and later, that it is still the same healthy one.
 * The start gathers the meeting, the capture record and the generation into a handle, and the
 * health check compares the program's live state with that handle. The interruption case runs the
 * same health check before it injects a failure. Both functions reach the pipeline through an
 * awaited lock on its slot, so neither may call the other while holding it.
 */
#include "selfcheck/reliability/reliability_recording.h"

#include "capture/audio_pipeline_state.h"
#include "desktop/ui_state.h"
#include "host/recording_generation.h"
#include "selfcheck/check_code.h"
#include "selfcheck/recording/mounted_recording_check.h"
#include "selfcheck/reliability/reliability_isolation.h"
#include "sessions/session_manager.h"

namespace quorvil::selfcheck {
namespace {

capture::CaptureSource expected_source(ReliabilityKind kind) {
  return kind == ReliabilityKind::SoakSystem ? capture::CaptureSource::System : capture::CaptureSource::Mix;
}

// The capture record is compared by pointer, so a new pipeline with equal audio still counts as
// replaced.
bool healthy_pipeline(const capture::AudioPipelineHandle& pipeline, const ReliabilityHandle& handle,
                      ReliabilityKind kind) {
  return pipeline.kept_pcm == handle.pcm && !pipeline.stop_flag->load() &&
         pipeline.capture_source == expected_source(kind) && pipeline.mode == capture::AsrMode::RealtimeBatch;
}

core::Task<bool> pipeline_installed(host::AppHandle app) {
  auto locked = co_await app.states->state<capture::AudioPipelineState>().lock();
  co_return static_cast<bool>(locked);
}

// Failed leaves the switch and shares the last return, so a value outside the enum also gets the
// general code.
std::string_view start_failure(recording::OwnedStartFailure failure) {
  switch (failure) {
    case recording::OwnedStartFailure::TimedOut:
      return "reliability_start_timeout";
    case recording::OwnedStartFailure::NoMeeting:
      return "reliability_session_missing";
    case recording::OwnedStartFailure::Failed:
      break;
  }
  return "reliability_start_failed";
}

}  // namespace

core::Task<core::Result<ReliabilityHandle>> start_reliability_recording(ReliabilityStart start,
                                                                        ReliabilityEventCollector& collector,
                                                                        ReliabilityReport& report) {
  if (!capture_storage_isolated(start.root, start.kind, false, start.account))
    co_return check_failure("reliability_isolation_changed");
  // A capture already in the slot is refused before the start is counted, so the run neither
  // disturbs it nor reports a start.
  if (co_await pipeline_installed(start.app)) co_return check_failure("reliability_existing_capture_refused");
  ++report.capture_starts;
  auto started = co_await recording::start_meeting_within(start.app, start.title, start.limit);
  if (!started) co_return check_failure(start_failure(started.error()));
  ReliabilityHandle handle;
  handle.session = *started;
  const auto& manager = start.app.states->state<sessions::SessionManagerState>().manager;
  if (!recording::is_check_session_isolated(start.root, manager->store(), handle.session, start.account))
    co_return check_failure("reliability_session_not_isolated");
  {
    // The lock ends with this block. Holding it longer would block the health check below, which
    // waits for the same slot.
    auto locked = co_await start.app.states->state<capture::AudioPipelineState>().lock();
    if (!locked) co_return check_failure("reliability_pipeline_missing");
    const auto& pipeline = *locked.get();
    report.source_matches = pipeline.capture_source == expected_source(start.kind);
    report.realtime_batch = pipeline.mode == capture::AsrMode::RealtimeBatch;
    // Sharing ownership keeps the audio readable after the failure handling has taken the pipeline
    // out of the slot.
    handle.pcm = pipeline.kept_pcm;
  }
  {
    // The observer is pointed at the meeting and opened under the collector's mutex. The block
    // closes before the next co_await, so the mutex isn't held across a suspension.
    std::lock_guard lock(collector.lines().mutex);
    collector.lines().observer.session = handle.session;
    collector.lines().observer.closed = false;
  }
  // Read after the start, so it is the generation of this recording; later checks and the injected
  // failures use it.
  handle.generation = host::current_recording_generation();
  auto healthy = co_await check_reliability_capture(start.root, start.account, start.app, handle, start.kind);
  QV_CO_TRY(std::move(healthy));
  co_return handle;
}

core::Task<core::Status> check_reliability_capture(std::filesystem::path root, std::int64_t account,
                                                   host::AppHandle app, const ReliabilityHandle& handle,
                                                   ReliabilityKind kind) {
  if (!capture_storage_isolated(root, kind, false, account)) co_return check_failure("reliability_isolation_changed");
  auto& manager = *app.states->state<sessions::SessionManagerState>().manager;
  const auto current = co_await manager.current_session_id();
  if (current != handle.session) co_return check_failure("reliability_recording_state_changed");
  if (co_await manager.current_session_state() != storage::SessionState::Recording)
    co_return check_failure("reliability_recording_state_changed");
  if (host::current_recording_generation() != handle.generation)
    co_return check_failure("reliability_generation_changed");
  auto ui = app.states->try_state<desktop::UiStateWrapper>();
  if (!ui || !ui->is_recording()) co_return check_failure("reliability_indicator_changed");
  // Taken last and held until the return, so the pipeline can't leave the slot while it is
  // examined.
  auto locked = co_await app.states->state<capture::AudioPipelineState>().lock();
  if (!locked) co_return check_failure("reliability_pipeline_missing");
  if (!healthy_pipeline(*locked.get(), handle, kind)) co_return check_failure("reliability_pipeline_replaced_or_stopped");
  co_return core::ok();
}

}  // namespace quorvil::selfcheck
