// A participant observer for recordings in tests: on a capture run's archive clock it records
// the reader's profile, then a roster scan every half second, each taking the last 300 ms of
// its half second as a reader's walk of the meeting window does, with the test's roster and
// build (or the roster a test's schedule shows at that moment), and at the stop a clean end,
// all through the clock's observation sink, as the participant reader's supervisor does.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "capture/meeting_observation.h"
#include "observation/observation_records.h"

namespace quorvil::testing {

class SyntheticMeetingObservation : public capture::MeetingObservation {
 public:
  SyntheticMeetingObservation();

  std::unique_ptr<capture::MeetingSpeakersSupervisor> start_meeting_speakers_supervisor(
      std::shared_ptr<capture::ArchiveClockWriter> clock, const capture::CaptureIdentity& identity,
      capture::ParticipantReaderRequest request) override;

  observation::ProfileObservation profile;
  observation::CompleteScan roster;  // Ana the user, Ben remote; a mac build
  // When set, the roster of the scan whose middle lies `at` microseconds into the kept audio,
  // instead of `roster`.
  std::function<observation::CompleteScan(std::uint64_t at)> roster_at;
  std::chrono::milliseconds period{500};
  std::chrono::milliseconds width{300};  // how long a scan takes, at most
  std::shared_ptr<std::atomic<int>> scans = std::make_shared<std::atomic<int>>(0);
  // Where the latest scan ended on the kept audio's time, in microseconds.
  std::shared_ptr<std::atomic<std::uint64_t>> heard = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace quorvil::testing
