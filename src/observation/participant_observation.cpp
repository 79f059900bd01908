/*
 * Connects a capture run to the participant observer. It finds the sink behind the run's clock,
 * sends the profile, gathers what the observer needs into one run description and spawns the
 * observer as a task held by the returned supervisor.
 */
#include "observation/participant_observation.h"

#include <utility>

#include "core/join_handle.h"

namespace quorvil::observation {
namespace {

CaptureSource observed_source(capture::CaptureSource source) {
  switch (source) {
    case capture::CaptureSource::System: return CaptureSource::System;
    case capture::CaptureSource::Microphone: return CaptureSource::Microphone;
    case capture::CaptureSource::Mix: return CaptureSource::Mix;
  }
  // Reached only by a value outside the declared enumerators, which is then recorded as a mix.
  return CaptureSource::Mix;
}

// The coroutine takes the run by value, so its frame keeps the sink, clock and flags alive after
// the starting call has returned.
core::Task<void> observe(ParticipantObserverRun run) { (void)co_await run_participant_observer(std::move(run)); }

}  // namespace

ProfileObservation capture_profile(capture::CaptureSource source) {
  // The values follow the member order of ProfileObservation; the first two are both strings, so
  // swapping them would still compile.
  return ProfileObservation{std::string(capture::kSelectorSetIdentifier), std::string(capture::kReadingMode),
                            observed_source(source), false, std::string(capture::kObservationCodecPath)};
}

ParticipantObservation::ParticipantObservation(std::shared_ptr<ReaderSupervisor> supervision,
                                               ReadingListener listener, std::shared_ptr<ObserverClock> clock)
    : m_supervision(std::move(supervision)), m_listener(std::move(listener)), m_clock(std::move(clock)) {}

std::unique_ptr<capture::MeetingSpeakersSupervisor> ParticipantObservation::start_meeting_speakers_supervisor(
    std::shared_ptr<capture::ArchiveClockWriter> clock, const capture::CaptureIdentity& identity,
    capture::ParticipantReaderRequest request) {
  auto supervisor = std::make_unique<capture::MeetingSpeakersSupervisor>();
  auto source = std::dynamic_pointer_cast<ObservationSinkSource>(clock);
  // This test comes before the profile is sent, so a run that will not be observed gets no profile
  // either.
  if (!source || !request.state || !m_supervision) return supervisor;
  auto sink = source->observation_sink();
  (void)send_observation_record(*sink, capture_profile(request.capture_source));
  // The profile was offered before the task exists and so goes ahead of the observer's records.
  // Its result is ignored: a profile that could not be queued does not keep the observer from
  // starting.
  ParticipantObserverRun run;
  run.sink = std::move(sink);
  run.capture_run = identity.capture_run_id;
  run.origin = clock->origin().monotonic;
  run.state = std::move(request.state);
  run.stop = ObserverStopFlags{std::move(request.pipeline_stop), supervisor->stop_flag};
  run.supervision = m_supervision;
  run.clock = m_clock;
  if (m_listener) {
    // Listener and identity are captured as copies, so the callback does not depend on this object
    // or on the caller's reference.
    run.on_reading = [listener = m_listener, identity](const ParticipantsReading& reading) { listener(identity, reading); };
  }
  supervisor->task = core::JoinHandle<>::spawn(observe(std::move(run)));
  return supervisor;
}

}  // namespace quorvil::observation
