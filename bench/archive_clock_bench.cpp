// The speaker archive clock's costs: one span offered on the audio path, a two-hour meeting
// journaled and sealed (180,000 spans of two 20 ms windows each and 14,400 roster scans),
// and that meeting's attendance read back. The journal's size is printed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <thread>
#include <chrono>
#include <filesystem>
#include <vector>

#include "bench_size.h"
#include "core/runtime.h"
#include "speaker_evidence/archive_clock.h"
#include "speaker_evidence/meeting_attendance.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;

// At full size, 180,000 spans of 40 ms make 7,200 seconds, the two hours.
const std::uint64_t kSpans = quorvil::bench::sized<std::uint64_t>(180000, 1200);
const std::uint64_t kScans = quorvil::bench::sized<std::uint64_t>(14400, 100);
constexpr std::uint64_t kSpanFrames = 640;  // 40 ms at 16 kHz: two windows

// A folder of this run's own, gone when the benchmark ends.
struct Scratch {
  // The process id keeps runs at the same time apart; what an earlier process with the same id
  // left there is removed first.
  explicit Scratch(const std::string& name)
      : path(fs::temp_directory_path() / ("quorvil-clock-bench-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(path);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // A copy's destructor would delete the folder while the other object still uses it.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  fs::path path;
};

// The attendance benchmark repeats these values in the capture it expects, so the two must change
// together.
capture::CaptureIdentity identity(std::string run) { return {7, "meeting-bench", 1, std::move(run)}; }

// Spans follow each other without a gap in frames or in time: span 3 starts at frame 1,920 and at
// time 120,000, with 40,000 for each 40 ms. The loopback interval lies 7 later than the
// microphone's, in line with the label that the intervals differ.
capture::ArchiveObservation span(std::uint64_t index) {
  capture::ArchiveObservation out;
  out.first_frame = index * kSpanFrames;
  out.frames = kSpanFrames;
  out.labels = {"callback-clock-uncalibrated", "source-intervals-differ"};
  const std::uint64_t start = index * 40000;
  out.microphone.state = capture::SideInterval::State::Available;
  out.microphone.interval = {1, start, start + 40000, capture::ChunkStatus::Native};
  out.loopback.state = capture::SideInterval::State::Available;
  out.loopback.interval = {1, start + 7, start + 40007, capture::ChunkStatus::Resampled};
  out.facts.window_frames = 320;
  for (std::uint32_t w = 0; w < 2; ++w) {
    // Varies the level without randomness, from 0 to just below 1: span 3 gives 93/97 and 94/97.
    // The pattern repeats after 97 spans.
    const auto level = static_cast<double>((index * 31 + w) % 97) / 97.0;
    out.facts.windows.push_back({w * 320, 320, {capture::InputFacts::Kind::Measured, level * 30, level, 320, 320},
                                 {capture::InputFacts::Kind::Measured, level * 10, level, 320, 318}, {}});
  }
  return out;
}

observation::ScanObservation scan(std::uint64_t index) {
  observation::CompleteScan result;
  result.surface = 1;
  result.layout = index % 3 == 0 ? observation::TeamsLayout::Gallery : observation::TeamsLayout::Roster;
  for (const auto* name : {"Ana Ruiz", "Bo Chen", "Kim Lo", "Dana Li (External)"}) {
    result.participants.push_back({name, observation::ParticipantActivity::Active, std::nullopt, std::nullopt});
  }
  // Every tenth scan someone else speaks, so most scans repeat the one before.
  result.participants[(index / 10) % 4].activity = observation::ParticipantActivity::Inactive;
  // Scans start 500,000 apart, so 14,400 of them cover 7,200,000,000, the same as 180,000 spans of
  // 40,000.
  return {1, 1, index * 500000, index * 500000 + 1000, result};
}

// Appends whole spans of 2-byte frames, 1,280 bytes at a time. A remainder below 640 frames would
// be dropped, so callers pass a multiple of `kSpanFrames`.
std::shared_ptr<capture::KeptPcm> kept_of(std::uint64_t frames) {
  auto kept = std::make_shared<capture::KeptPcm>();
  const std::vector<std::uint8_t> block(kSpanFrames * 2, 5);
  for (std::uint64_t i = 0; i < frames / kSpanFrames; ++i) kept->append(block);
  return kept;
}

std::shared_ptr<speaker_evidence::ArchiveClock> open_clock(const fs::path& data, const std::string& run) {
  speaker_evidence::ArchiveClockFiles files;
  auto opened = files.open(identity(run), data, capture::CaptureSource::Mix, {capture::MonoClock::now(), 0}, 16000);
  return std::dynamic_pointer_cast<speaker_evidence::ArchiveClock>(opened.value());
}

// A span offered as the processing loop offers it, p99 reported.
void BM_OfferSpan(benchmark::State& state) {
  const Scratch scratch("offer");
  const auto& data = scratch.path;
  std::uint64_t run = 0;
  std::vector<double> nanos;
  // Room for 1,048,576 samples; 64 passes of 2,048 need 131,072, so the vector does not grow
  // between offers.
  nanos.reserve(1 << 20);
  for (auto _ : state) {
    state.PauseTiming();
    // Each pass gets a run id of its own with two final digits: 64 passes end in 10 to 73, and the
    // count would start over after 90.
    auto clock = open_clock(data, "0f8fad5b-d9cb-469f-a165-7086772895" + std::to_string(10 + run++ % 90));
    std::vector<capture::ArchiveObservation> spans;
    // Built before timing resumes; 2,048 spans fit in the queue of 4,096 even if none is taken out
    // meanwhile.
    for (std::uint64_t i = 0; i < 2048; ++i) spans.push_back(span(i));
    state.ResumeTiming();
    for (auto& s : spans) {
      const auto began = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(clock->send_observation(std::move(s)));
      nanos.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count());
    }
    state.PauseTiming();
    clock.reset();
    fs::remove_all(data);
    state.ResumeTiming();
  }
  std::sort(nanos.begin(), nanos.end());
  state.counters["p50_ns"] = nanos[nanos.size() / 2];
  state.counters["p99_ns"] = nanos[nanos.size() * 99 / 100];
  state.SetItemsProcessed(static_cast<std::int64_t>(nanos.size()));
}
BENCHMARK(BM_OfferSpan)->Iterations(quorvil::bench::iterations(64))->Unit(benchmark::kMillisecond);

// Two hours journaled as the worker takes them, then sealed: from the first offer to the
// sealed run record.
void BM_TwoHourJournalAndSeal(benchmark::State& state) {
  const Scratch scratch("journal");
  const auto& data = scratch.path;
  const std::string run = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
  const auto kept = kept_of(kSpans * kSpanFrames);
  std::uintmax_t size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each pass uses the same run id, so the files of the one before must go first.
    fs::remove_all(data);
    auto clock = open_clock(data, run);
    auto sink = clock->observation_sink();
    state.ResumeTiming();
    std::uint64_t next_scan = 0;
    for (std::uint64_t i = 0; i < kSpans; ++i) {
      // The queue holds 4096: the audio path would wait 40 ms between offers.
      while (!clock->send_observation(span(i))) {
        // A refused offer is tried again, and the failure flag is cleared each time, so that a
        // full queue, met here because spans come faster than real time, does not stay recorded as
        // a failure. `span(i)` is built anew for each try.
        clock->shared().failure.store(false);
        std::this_thread::yield();
      }
      // One scan per 12 spans, or 480 ms of meeting: 180,000 spans give 15,000 turns, so all
      // 14,400 scans are sent, the last at span 172,788.
      if (i % 12 == 0 && next_scan < kScans) {
        while (sink->in_flight.load() >= 8) std::this_thread::yield();
        observation::send_observation_record(*sink, scan(next_scan++));
      }
    }
    core::Runtime::global().block_on(speaker_evidence::seal_archive_clock(clock, kept), std::chrono::seconds(60)).value();
    state.PauseTiming();
    // Reads the run record back from disk, outside the timing, to check that the seal is complete.
    if (!speaker_evidence::load_clock_seal(data / speaker_evidence::clock_run_record_name(run))->metadata_complete) {
      state.SkipWithError("the seal was not confirmed");
    }
    size = fs::file_size(data / speaker_evidence::clock_journal_name(run));
    state.ResumeTiming();
  }
  state.counters["journal_bytes"] = static_cast<double>(size);
  std::printf("two-hour journal: %ju bytes\n", size);
}
// Wall time is what counts here, because the worker journals while this thread yields or blocks.
BENCHMARK(BM_TwoHourJournalAndSeal)->Iterations(quorvil::bench::iterations(3))->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TwoHourAttendance(benchmark::State& state) {
  const Scratch scratch("attendance");
  const auto& data = scratch.path;
  const std::string run = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  {
    // The journal is written and sealed once, untimed, and this clock leaves scope before the
    // reading begins.
    auto clock = open_clock(data, run);
    auto sink = clock->observation_sink();
    std::uint64_t next_scan = 0;
    for (std::uint64_t i = 0; i < kSpans; ++i) {
      while (!clock->send_observation(span(i))) {
        clock->shared().failure.store(false);
        std::this_thread::yield();
      }
      if (i % 12 == 0 && next_scan < kScans) {
        while (sink->in_flight.load() >= 8) std::this_thread::yield();
        observation::send_observation_record(*sink, scan(next_scan++));
      }
    }
    core::Runtime::global().block_on(speaker_evidence::seal_archive_clock(clock, kept_of(kSpans * kSpanFrames)),
                                     std::chrono::seconds(60)).value();
  }
  const speaker_evidence::RecordedCapture expected{7, "meeting-bench", 1, run};
  for (auto _ : state) {
    auto attendance = speaker_evidence::load_meeting_attendance(data, expected, run);
    // `scan` lists the same four people each time, so the journal must give back four names.
    if (attendance.known_names.size() != 4) state.SkipWithError("the attendance is not the meeting's");
    benchmark::DoNotOptimize(attendance);
  }
}
BENCHMARK(BM_TwoHourAttendance)->Iterations(quorvil::bench::iterations(5))->Unit(benchmark::kMillisecond);

}  // namespace
