// Recording stand-ins for what a capture run starts beside itself: the archive clock,
// meeting observation and live transcription.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/archive_clock_writer.h"
#include "capture/live_link.h"
#include "capture/meeting_observation.h"

namespace quorvil::testing {

class RecordingArchiveClock : public capture::ArchiveClockWriter {
 public:
  using ArchiveClockWriter::ArchiveClockWriter;
  bool send_observation(capture::ArchiveObservation observation) override;
  void stop_worker() override { stopped.store(true); }

  std::vector<capture::ArchiveObservation> observations() const;
  std::atomic<bool> refuse{false};  // sends fail from now on
  std::atomic<bool> stopped{false};

 private:
  mutable std::mutex m_mutex;
  std::vector<capture::ArchiveObservation> m_observations;
};

class RecordingArchiveClockOpener : public capture::ArchiveClockOpener {
 public:
  core::Result<std::shared_ptr<capture::ArchiveClockWriter>> open(const capture::CaptureIdentity& identity,
                                                                  const std::filesystem::path& data_dir,
                                                                  capture::CaptureSource source,
                                                                  capture::CaptureOrigin origin,
                                                                  std::uint32_t sample_rate) override;

  std::optional<std::string> fail_with;  // the failure text open() answers
  std::shared_ptr<RecordingArchiveClock> opened;
  int opens = 0;
  std::optional<capture::CaptureIdentity> identity;
};

class RecordingMeetingObservation : public capture::MeetingObservation {
 public:
  std::unique_ptr<capture::MeetingSpeakersSupervisor> start_meeting_speakers_supervisor(
      std::shared_ptr<capture::ArchiveClockWriter> clock, const capture::CaptureIdentity& identity,
      capture::ParticipantReaderRequest request) override;

  std::atomic<int> starts{0};
  std::optional<capture::ParticipantReaderRequest> request;
  std::shared_ptr<std::atomic<bool>> last_stop_flag;
};

class FakeLiveConnection : public capture::LiveConnection {};

// Answers connection attempts from a script and runs a session that collects the audio.
class FakeLiveLink : public capture::LiveTranscriptionLink {
 public:
  core::Task<capture::PipelineResult<std::unique_ptr<capture::LiveConnection>>> connect() override;
  capture::LiveSessionStarted start_session(std::unique_ptr<capture::LiveConnection> connection,
                                            capture::LiveSessionContext context) override;

  // Failures for the next attempts, in order; later attempts succeed.
  std::deque<capture::AudioPipelineError> failures;
  // Each attempt takes this long (a stop during it ends the start).
  std::chrono::milliseconds attempt_time{0};
  // The session does not read its queue (to fill it).
  bool session_reads = true;

  std::atomic<int> attempts{0};
  std::atomic<int> sessions{0};
  std::vector<capture::LiveAudioChunk> received() const;
  std::size_t received_bytes() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<capture::LiveAudioChunk> m_received;
};

}  // namespace quorvil::testing
