// Reading a two-hour meeting's clock journal back strictly (180,000 spans of two 20 ms
// windows, 14,400 roster scans, written by the archive clock's worker), attributing 20,000
// batch words to their sources over it, and the whole evidence loading of an attempt. The
// read's peak resident memory is printed.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "bench_size.h"
#include "core/runtime.h"
#include "speaker_evidence/archive_clock.h"
#include "speaker_evidence/archive_clock_evidence.h"
#include "speaker_evidence/journal_reader.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;

const std::uint64_t kSpans = quorvil::bench::sized<std::uint64_t>(180000, 1200);
const std::uint64_t kScans = quorvil::bench::sized<std::uint64_t>(14400, 100);
const std::uint64_t kWords = quorvil::bench::sized<std::uint64_t>(20000, 200);
constexpr std::uint64_t kSpanFrames = 640;  // 40 ms at 16 kHz: two windows
const std::string kRun = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

capture::ArchiveObservation span(std::uint64_t index) {
  capture::ArchiveObservation out;
  out.first_frame = index * kSpanFrames;
  out.frames = kSpanFrames;
  out.labels = {"callback-clock-uncalibrated"};
  const std::uint64_t start = index * 40000;
  for (auto* side : {&out.microphone, &out.loopback}) {
    side->state = capture::SideInterval::State::Available;
    side->interval = {1, start, start + 40000, capture::ChunkStatus::Native};
  }
  out.facts.window_frames = 320;
  const bool remote = (index / 50) % 2 == 1;  // two seconds each in turn
  for (std::uint32_t w = 0; w < 2; ++w) {
    out.facts.windows.push_back({w * 320, 320, {capture::InputFacts::Kind::Measured, remote ? 0.0 : 20.0, remote ? 0 : 0.5, 320, remote ? 0u : 320u},
                                 {capture::InputFacts::Kind::Measured, remote ? 20.0 : 0.0, remote ? 0.5 : 0, 320, remote ? 320u : 0u}, {}});
  }
  return out;
}

observation::ScanObservation scan(std::uint64_t index) {
  observation::CompleteScan result;
  result.surface = 1;
  result.build = observation::MacBundleVersion{"24.1", "2411"};
  result.participants = {{"Ana Ruiz", observation::ParticipantActivity::Inactive, true, false},
                         {"Bo Chen", observation::ParticipantActivity::Active, false, false},
                         {"Kim Lo", observation::ParticipantActivity::Inactive, false, false}};
  return {1, 1, index * 500000, (index + 1) * 500000, result};
}

struct Meeting {
  fs::path data;
  speaker_evidence::RecordedCapture capture{7, "meeting-bench", 1, kRun};
  storage::ArchiveIdentity archive;
};

// Written once for all benchmarks of the program.
const Meeting& meeting() {
  static const Meeting written = [] {
    Meeting out;
    out.data = fs::temp_directory_path() / ("quorvil-evidence-bench-" + std::to_string(::getpid()));
    fs::remove_all(out.data);
    speaker_evidence::ArchiveClockFiles files;
    auto opened = files.open({7, "meeting-bench", 1, kRun}, out.data, capture::CaptureSource::Mix,
                             {capture::MonoClock::now(), 0}, 16000);
    auto clock = std::dynamic_pointer_cast<speaker_evidence::ArchiveClock>(opened.value());
    clock->observed.store(true);
    auto sink = clock->observation_sink();
    observation::record_teams_observation(
        *sink, observation::ProfileObservation{"linux-atspi", "en-US", observation::CaptureSource::Mix, false, "pcm"});
    std::uint64_t next_scan = 0;
    for (std::uint64_t i = 0; i < kSpans; ++i) {
      while (!clock->send_observation(span(i))) {
        clock->shared().failure.store(false);
        std::this_thread::yield();
      }
      if (i % 12 == 0 && next_scan < kScans) {
        while (sink->in_flight.load() >= 8) std::this_thread::yield();
        observation::record_teams_observation(*sink, scan(next_scan++));
      }
    }
    while (sink->in_flight.load() > 0) std::this_thread::yield();
    observation::record_observer_stopped(*sink, true);
    auto kept = std::make_shared<capture::KeptPcm>();
    const std::vector<std::uint8_t> block(kSpanFrames * 2, 5);
    for (std::uint64_t i = 0; i < kSpans; ++i) kept->append(block);
    core::Runtime::global().block_on(speaker_evidence::seal_archive_clock(clock, kept), std::chrono::seconds(60)).value();
    out.archive = *speaker_evidence::load_clock_seal(out.data / speaker_evidence::clock_run_record_name(kRun))->archive;
    return out;
  }();
  static const struct Removal {
    ~Removal() { fs::remove_all(written.data); }
  } removal;
  return written;
}

storage::WordTiming words(const std::string& attempt) {
  storage::WordTiming timing;
  timing.available = true;
  const std::uint64_t total_us = kSpans * 40000;
  const std::uint64_t step = total_us / kWords;
  for (std::uint64_t i = 0; i < kWords; ++i) {
    const std::uint64_t start = i * step;
    const bool remote = (start / 2000000) % 2 == 1;
    timing.words.push_back({i, {attempt, remote ? "speaker_1" : "speaker_0"}, "word", start + 1000, start + step / 2});
  }
  return timing;
}

void BM_TwoHourJournalRead(benchmark::State& state) {
  const auto& m = meeting();
  for (auto _ : state) {
    auto read = speaker_evidence::read_clock_journal(m.data / speaker_evidence::clock_journal_name(kRun), m.capture,
                                                     m.archive);
    if (!read) state.SkipWithError(std::string(attribution::fallback_reason_name(read.error())).c_str());
    benchmark::DoNotOptimize(read);
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_kib"] = static_cast<double>(usage.ru_maxrss);
  std::printf("journal read: peak resident memory %ld KiB\n", usage.ru_maxrss);
}
BENCHMARK(BM_TwoHourJournalRead)->Iterations(quorvil::bench::iterations(5))->Unit(benchmark::kMillisecond);

void BM_AttributeWordSources(benchmark::State& state) {
  const auto& m = meeting();
  auto journal = speaker_evidence::read_clock_journal(m.data / speaker_evidence::clock_journal_name(kRun), m.capture,
                                                      m.archive);
  if (!journal) {
    state.SkipWithError("the journal was not read");
    return;
  }
  std::vector<attribution::WordRecord> records;
  for (const auto& word : words("attempt").words) records.push_back({word.identity, word.ordinal, word.start, word.end});
  for (auto _ : state) {
    auto report = attribution::attribute_word_sources(16000, records, *journal);
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_AttributeWordSources)->Iterations(quorvil::bench::iterations(10))->Unit(benchmark::kMillisecond);

void BM_LoadArchiveClockEvidence(benchmark::State& state) {
  const auto& m = meeting();
  speaker_evidence::ClockEvidenceRequest request;
  request.attempt_id = "6f1c2a9e-3b7d-4c1e-9a2f-0d5e8b7c6a41";
  request.account_id = 7;
  request.session_id = "meeting-bench";
  request.clock.capture = m.capture;
  request.archive = m.archive;
  request.metadata_persisted = true;
  request.data_dir = m.data;
  request.word_timing = words(request.attempt_id);
  for (auto _ : state) {
    auto evidence = speaker_evidence::load_archive_clock_evidence(request);
    if (!evidence.bound()) state.SkipWithError(std::string(attribution::fallback_reason_name(evidence.reasons[0])).c_str());
    benchmark::DoNotOptimize(evidence);
  }
}
BENCHMARK(BM_LoadArchiveClockEvidence)->Iterations(quorvil::bench::iterations(3))->Unit(benchmark::kMillisecond);

}  // namespace
