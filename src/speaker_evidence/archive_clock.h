// The speaker archive clock of a capture run that hears the computer's own audio: opened in
// the meeting's data folder when the run starts (index, run record "recording", journal with
// its header, the worker thread), fed one span per processed block and the participant
// observer's records without ever waiting, and sealed at the finish against the identity of
// the kept audio; a run that ends any other way is sealed as incomplete when its worker is
// stopped. No failure of the clock stops or delays the recording.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "capture/archive_clock_writer.h"
#include "capture/kept_pcm.h"
#include "core/runtime.h"
#include "speaker_evidence/clock_worker.h"

namespace quorvil::speaker_evidence {

class ArchiveClock final : public capture::ArchiveClockWriter, public observation::ObservationSinkSource {
 public:
  ArchiveClock(capture::CaptureOrigin origin, RecordedCapture capture, std::filesystem::path data_dir,
               std::uint32_t sample_rate);
  ~ArchiveClock() override;

  // A span for the worker; refused (queue full, worker gone): the journal is incomplete.
  bool send_observation(capture::ArchiveObservation observation) override;
  // Drops the clock's sending side. Without a seal the worker ends "interrupted" and the run
  // is closed: its record says "sealed" with metadataComplete false and no archive, and no
  // seal follows.
  void stop_worker() override;

  const RecordedCapture& capture() const { return m_capture; }
  const std::filesystem::path& data_dir() const { return m_data_dir; }
  std::uint32_t sample_rate() const { return m_sample_rate; }
  // What the participant observer hands its records to.
  std::shared_ptr<observation::ObservationSink> observation_sink() const override { return m_shared->sink; }
  ClockShared& shared() { return *m_shared; }

  bool offer_seal(const ArchiveIdentity& identity);
  // The run record in state "sealed"; a failed write is logged.
  void write_sealed_record(const std::optional<ArchiveIdentity>& archive, bool complete) const;
  // True when the worker confirmed the seal within `limit`; the result is taken once.
  core::Task<bool> await_seal(std::chrono::milliseconds limit);

  // Starts the worker (false: it could not be started).
  bool start(JournalWriter journal);

 private:
  RecordedCapture m_capture;
  std::filesystem::path m_data_dir;
  std::uint32_t m_sample_rate;
  std::shared_ptr<ClockMessageQueue> m_queue = std::make_shared<ClockMessageQueue>();
  std::shared_ptr<ClockShared> m_shared = std::make_shared<ClockShared>();
  std::atomic<bool> m_result_taken{false};
  std::thread m_worker;
};

// The clock files' opener for the capture pipeline. A "microphone" capture opens no clock
// and logs nothing.
class ArchiveClockFiles final : public capture::ArchiveClockOpener {
 public:
  core::Result<std::shared_ptr<capture::ArchiveClockWriter>> open(const capture::CaptureIdentity& identity,
                                                                  const std::filesystem::path& data_dir,
                                                                  capture::CaptureSource source,
                                                                  capture::CaptureOrigin origin,
                                                                  std::uint32_t sample_rate) override;
};

inline constexpr std::chrono::milliseconds kSealWait{2000};

// At most once per clock, after capture stopped: closes the observations, offers the seal
// with the kept audio's identity, waits at most `limit` for the worker and writes the run
// record "sealed" (metadataComplete true only when the worker confirmed). Never fails.
core::Task<void> seal_archive_clock(std::shared_ptr<capture::ArchiveClockWriter> clock,
                                    std::shared_ptr<capture::KeptPcm> kept, std::chrono::milliseconds limit = kSealWait);

}  // namespace quorvil::speaker_evidence
