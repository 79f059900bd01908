/*
 * Runs a background task that sends made-up roster scans to a capture run's observation sink.
 * start_meeting_speakers_supervisor sends the profile first, then copies the settings into an
 * ObserverRun for observe, so a later change to roster or period doesn't reach a running task. The
 * scans, heard and stopped values stay shared with the test. Scan records carry capture-clock
 * times, while heard and the argument of roster_at are on the kept audio's time.
 */
#include "support/synthetic_observer.h"

#include "core/runtime.h"
#include "observation/observation_sink.h"
#include "speaker_evidence/archive_clock.h"

namespace quorvil::testing {
namespace {

std::uint64_t ticks_since(const capture::CaptureOrigin& origin) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(capture::MonoClock::now() - origin.monotonic).count());
}

struct ObserverRun {
  std::shared_ptr<observation::ObservationSink> sink;
  std::weak_ptr<speaker_evidence::ArchiveClock> clock;
  capture::CaptureOrigin origin;
  observation::CompleteScan roster;
  std::function<observation::CompleteScan(std::uint64_t)> roster_at;
  std::chrono::milliseconds period;
  std::chrono::milliseconds width;
  std::shared_ptr<std::atomic<int>> scans;
  std::shared_ptr<std::atomic<std::uint64_t>> heard;
  std::shared_ptr<std::atomic<bool>> stopped;
  std::uint64_t ahead = ~std::uint64_t{0};  // how far the capture clock runs ahead of the kept audio
};

// Where `at` (capture-clock microseconds) lies on the kept audio's time. The capture clock runs
// ahead of the kept audio by the time before its first frame was kept plus the pipeline's lag,
// which varies; the least difference seen so far is the closest to the first alone.
std::uint64_t on_kept_audio(ObserverRun& run, std::uint64_t at) {
  auto clock = run.clock.lock();
  if (!clock || clock->sample_rate() == 0) return at;
  const std::uint64_t kept = clock->frame_counter.load() * 1'000'000 / clock->sample_rate();
  const std::uint64_t now = ticks_since(run.origin);
  // With 1,000,000 µs kept at 1,200,000 the lead is 200,000; a later difference of 250,000 doesn't
  // raise it, and `at` 2,200,000 maps to 2,000,000. Until a frame is kept the lead is all of now,
  // so times up to now map to 0.
  if (kept > 0) run.ahead = std::min(run.ahead, now > kept ? now - kept : 0);
  const std::uint64_t ahead = kept > 0 ? run.ahead : now;
  return at > ahead ? at - ahead : 0;
}

core::Task<void> observe(ObserverRun run, std::shared_ptr<std::atomic<bool>> stop) {
  std::uint64_t previous_end = ticks_since(run.origin);
  auto next = std::chrono::steady_clock::now() + run.period;
  while (!stop->load()) {
    co_await core::sleep_for(std::chrono::milliseconds(10));
    // A stop noticed right after the sleep skips the wait, so the unfinished period still gets a
    // last scan.
    if (std::chrono::steady_clock::now() < next && !stop->load()) continue;
    next += run.period;
    // Never earlier than previous_end, or the unsigned difference below would wrap.
    const std::uint64_t now = std::max(previous_end, ticks_since(run.origin));
    const auto width = static_cast<std::uint64_t>(std::chrono::microseconds(run.width).count());
    // With previous_end 500,000, now 1,000,000 and a width of 300,000 the scan starts at 700,000,
    // and roster_at is asked about its middle, 850,000, once moved to kept audio.
    const std::uint64_t start = now - previous_end > width ? now - width : previous_end;
    observation::CompleteScan shown = run.roster_at ? run.roster_at(on_kept_audio(run, start + (now - start) / 2)) : run.roster;
    observation::send_observation_record(
        *run.sink, observation::ScanObservation{1, 1, start, now, observation::TeamsScan(std::move(shown))});
    previous_end = now;
    // Stored before the count goes up, so a test that sees the new count reads an end at least
    // that late.
    run.heard->store(on_kept_audio(run, now));
    ++*run.scans;
  }
  observation::record_observer_stopped(*run.sink, true);
  run.stopped->store(true);
}

}  // namespace

SyntheticMeetingObservation::SyntheticMeetingObservation() {
  profile = {"linux-atspi", "en-US", observation::CaptureSource::Mix, false, "pcm_s16le"};
  roster.surface = 1;
  roster.layout = observation::TeamsLayout::Gallery;
  roster.build = observation::MacBundleVersion{"24.1", "2411"};
  roster.participants = {{"Ana", observation::ParticipantActivity::Inactive, true, false},
                         {"Ben", observation::ParticipantActivity::Active, false, false}};
}

std::unique_ptr<capture::MeetingSpeakersSupervisor> SyntheticMeetingObservation::start_meeting_speakers_supervisor(
    std::shared_ptr<capture::ArchiveClockWriter> clock, const capture::CaptureIdentity&,
    capture::ParticipantReaderRequest) {
  auto supervisor = std::make_unique<capture::MeetingSpeakersSupervisor>();
  auto archive = std::dynamic_pointer_cast<speaker_evidence::ArchiveClock>(clock);
  // Any other kind of clock gives no sink to record to, so the supervisor goes back without a
  // task.
  if (!archive) return supervisor;
  auto sink = archive->observation_sink();
  observation::send_observation_record(*sink, observation::ObservationRecord(profile));
  ObserverRun run{sink, archive, archive->origin(), roster, roster_at, period, width, scans, heard, stopped};
  supervisor->task = core::JoinHandle<>::spawn(observe(std::move(run), supervisor->stop_flag));
  return supervisor;
}

}  // namespace quorvil::testing
