// What a capture run uses of meeting observation: the meeting-speakers supervisor started
// next to the archive clock, and its stop. The supervisor itself belongs to meeting
// observation; capture depends only on this interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "capture/archive_clock_writer.h"
#include "capture/capture_identity.h"
#include "capture/capture_limits.h"
#include "core/join_handle.h"

namespace quorvil::capture {

// The participant reader's fixed selector-set identifier (35 characters), the same
// wherever observations are compared.
inline constexpr std::string_view kSelectorSetIdentifier = "quorvil-roster-selectors-en-2025.01";
inline constexpr std::string_view kReadingMode = "english-fragments-with-dom-tokens";
// The unit of the word times the journal's scans are compared with.
inline constexpr std::string_view kObservationCodecPath = "microseconds_on_archived_pcm";

// What the supervisor of one capture run is started with: the reader's selector set and
// reading mode, the run's capture source, the capture's generation word (epoch × 2, plus one
// while paused) and the capture's stop flag.
struct ParticipantReaderRequest {
  std::string selector_set{kSelectorSetIdentifier};
  std::string reading_mode{kReadingMode};
  std::uint32_t parameter = 0;
  CaptureSource capture_source = CaptureSource::Mix;
  std::shared_ptr<CaptureGeneration> state;
  std::shared_ptr<std::atomic<bool>> pipeline_stop;
};

// The running supervisor. Dropping it sets its stop flag and aborts its task.
struct MeetingSpeakersSupervisor {
  MeetingSpeakersSupervisor() = default;
  MeetingSpeakersSupervisor(const MeetingSpeakersSupervisor&) = delete;
  MeetingSpeakersSupervisor& operator=(const MeetingSpeakersSupervisor&) = delete;
  ~MeetingSpeakersSupervisor() {
    if (stop_flag) stop_flag->store(true);
    task.abort();
  }

  std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
  core::JoinHandle<void> task;
};

class MeetingObservation {
 public:
  virtual ~MeetingObservation() = default;
  virtual std::unique_ptr<MeetingSpeakersSupervisor> start_meeting_speakers_supervisor(
      std::shared_ptr<ArchiveClockWriter> clock, const CaptureIdentity& identity,
      ParticipantReaderRequest request) = 0;
};

// Takes the supervisor out, sets its stop flag and waits a bounded time for its task,
// aborting it when that passes.
core::Task<void> stop_meeting_observation(std::unique_ptr<MeetingSpeakersSupervisor>& supervisor,
                                          const CaptureLimits& limits);

}  // namespace quorvil::capture
