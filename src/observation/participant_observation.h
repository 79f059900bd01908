// Meeting observation for the capture pipeline: on a run whose archive clock journals
// observations it journals the reader's profile through the clock's sink, then runs the
// participant observer from the clock's origin with the capture's generation word and stop
// flag, reporting what each scan read to the listener.
#pragma once

#include <functional>
#include <memory>

#include "capture/meeting_observation.h"
#include "observation/participant_observer.h"

namespace quorvil::observation {

// The profile a capture journals before its observer starts: the reader's selector set, the
// reading mode, the capture source, not qualified, and the unit of the word times.
ProfileObservation capture_profile(capture::CaptureSource source);

class ParticipantObservation final : public capture::MeetingObservation {
 public:
  using ReadingListener = std::function<void(const capture::CaptureIdentity&, const ParticipantsReading&)>;

  ParticipantObservation(std::shared_ptr<ReaderSupervisor> supervision, ReadingListener listener,
                         std::shared_ptr<ObserverClock> clock = steady_observer_clock());

  // A clock that hands out no sink, or a request without the generation word, gets a
  // supervisor with no task: nothing is observed.
  std::unique_ptr<capture::MeetingSpeakersSupervisor> start_meeting_speakers_supervisor(
      std::shared_ptr<capture::ArchiveClockWriter> clock, const capture::CaptureIdentity& identity,
      capture::ParticipantReaderRequest request) override;

 private:
  std::shared_ptr<ReaderSupervisor> m_supervision;
  ReadingListener m_listener;
  std::shared_ptr<ObserverClock> m_clock;
};

}  // namespace quorvil::observation
