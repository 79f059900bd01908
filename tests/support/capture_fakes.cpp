/*
 * Implements fakes that count and record what a capture run asks of its archive clock, meeting
 * observation and live transcription. Tests set failures or delays on them beforehand and read the
 * records afterwards. Data that arrives from running tasks is kept under a mutex and handed out as
 * copies.
 */
#include "support/capture_fakes.h"

namespace quorvil::testing {

bool RecordingArchiveClock::send_observation(capture::ArchiveObservation observation) {
  // A refused observation is not recorded, so observations() holds just the accepted ones.
  if (refuse.load()) return false;
  std::lock_guard lock(m_mutex);
  m_observations.push_back(std::move(observation));
  return true;
}

std::vector<capture::ArchiveObservation> RecordingArchiveClock::observations() const {
  std::lock_guard lock(m_mutex);
  return m_observations;
}

core::Result<std::shared_ptr<capture::ArchiveClockWriter>> RecordingArchiveClockOpener::open(
    const capture::CaptureIdentity& id, const std::filesystem::path&, capture::CaptureSource,
    capture::CaptureOrigin origin,
    std::uint32_t) {
  // Count and identity are stored before the failure check, so a failed open leaves its trace too,
  // while `opened` keeps its earlier value.
  ++opens;
  identity = id;
  if (fail_with) return core::fail(*fail_with);
  opened = std::make_shared<RecordingArchiveClock>(origin);
  return std::shared_ptr<capture::ArchiveClockWriter>(opened);
}

std::unique_ptr<capture::MeetingSpeakersSupervisor> RecordingMeetingObservation::start_meeting_speakers_supervisor(
    std::shared_ptr<capture::ArchiveClockWriter>, const capture::CaptureIdentity&,
    capture::ParticipantReaderRequest req) {
  ++starts;
  request = req;
  auto supervisor = std::make_unique<capture::MeetingSpeakersSupervisor>();
  last_stop_flag = supervisor->stop_flag;
  // The flag is passed as a parameter because a coroutine copies its parameters into its frame,
  // whereas captures would die with the temporary lambda. The task ends within about 5 ms of the
  // flag being set.
  supervisor->task = core::JoinHandle<>::spawn([](std::shared_ptr<std::atomic<bool>> stop) -> core::Task<void> {
    while (!stop->load()) co_await core::sleep_for(std::chrono::milliseconds(5));
  }(supervisor->stop_flag));
  return supervisor;
}

core::Task<capture::PipelineResult<std::unique_ptr<capture::LiveConnection>>> FakeLiveLink::connect() {
  // Counted before the wait, so an attempt that is stopped during it still shows.
  ++attempts;
  if (attempt_time.count() > 0) co_await core::sleep_for(attempt_time);
  std::optional<capture::AudioPipelineError> failure;
  {
    std::lock_guard lock(m_mutex);
    if (!failures.empty()) {
      // Each attempt uses up one failure: with two queued, attempts 1 and 2 fail and attempt 3
      // connects. The lock covers only the queue and is released before the coroutine returns.
      failure = failures.front();
      failures.pop_front();
    }
  }
  if (failure) co_return std::unexpected(*failure);
  co_return std::unique_ptr<capture::LiveConnection>(std::make_unique<FakeLiveConnection>());
}

capture::LiveSessionStarted FakeLiveLink::start_session(std::unique_ptr<capture::LiveConnection>,
                                                        capture::LiveSessionContext context) {
  ++sessions;
  capture::LiveSessionStarted started;
  auto audio = std::make_shared<capture::LiveAudioReceiver>(std::move(context.audio));
  started.task = core::JoinHandle<>::spawn(
      [](FakeLiveLink* self, std::shared_ptr<capture::LiveAudioReceiver> rx, bool reads) -> core::Task<void> {
        // The choice is fixed when the session starts; changing session_reads later has no effect
        // on it. The idle task still holds the receiver, so the queue stays open and can fill up.
        if (!reads) {
          while (true) co_await core::sleep_for(std::chrono::hours(1));
        }
        while (true) {
          auto chunk = co_await rx->receive();
          if (!chunk) break;
          // Locked only after the wait for a chunk, so the mutex is not held while the coroutine
          // is suspended. The task uses the link through a plain pointer, so the link must outlive
          // it.
          std::lock_guard lock(self->m_mutex);
          self->m_received.push_back(std::move(*chunk));
        }
      }(this, audio, session_reads));
  return started;
}

std::vector<capture::LiveAudioChunk> FakeLiveLink::received() const {
  std::lock_guard lock(m_mutex);
  return m_received;
}

std::size_t FakeLiveLink::received_bytes() const {
  std::size_t total = 0;
  // received() takes the lock itself; locking here as well would deadlock, as the mutex is not
  // recursive.
  for (const auto& c : received()) total += c.pcm.size();
  return total;
}

}  // namespace quorvil::testing
