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
  capture::CaptureOrigin origin;
  observation::CompleteScan roster;
  std::chrono::milliseconds period;
  std::chrono::milliseconds width;
  std::shared_ptr<std::atomic<int>> scans;
  std::shared_ptr<std::atomic<bool>> stopped;
};

core::Task<void> observe(ObserverRun run, std::shared_ptr<std::atomic<bool>> stop) {
  std::uint64_t previous_end = ticks_since(run.origin);
  auto next = std::chrono::steady_clock::now() + run.period;
  while (!stop->load()) {
    co_await core::sleep_for(std::chrono::milliseconds(10));
    if (std::chrono::steady_clock::now() < next && !stop->load()) continue;
    next += run.period;
    const std::uint64_t now = std::max(previous_end, ticks_since(run.origin));
    const auto width = static_cast<std::uint64_t>(std::chrono::microseconds(run.width).count());
    const std::uint64_t start = now - previous_end > width ? now - width : previous_end;
    observation::record_teams_observation(
        *run.sink, observation::ScanObservation{1, 1, start, now, observation::TeamsScan(run.roster)});
    previous_end = now;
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
  if (!archive) return supervisor;
  auto sink = archive->observation_sink();
  observation::record_teams_observation(*sink, observation::ObservationRecord(profile));
  ObserverRun run{sink, archive->origin(), roster, period, width, scans, stopped};
  supervisor->task = core::JoinHandle<>::spawn(observe(std::move(run), supervisor->stop_flag));
  return supervisor;
}

}  // namespace quorvil::testing
