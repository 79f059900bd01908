// One hour of two-source 48 kHz audio through the capture processing path (resample to
// 16 kHz, pair, filter, mix, level, keep in its file, cut live chunks), as fast as it goes.
// Reports the real-time factor and the CPU seconds one recorded hour costs, and the resident
// memory of a recording after one and after sixty minutes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <numbers>
#include <random>

#include <stdlib.h>

#include <filesystem>
#include <thread>

#include "process_cpu.h"
#include "process_memory.h"
#include "bench_size.h"
#include "capture/live_encoder.h"
#include "capture/processing_core.h"

namespace {

using namespace quorvil::capture;
using namespace std::chrono_literals;

// 10 ms blocks: an hour, or half a minute for the smoke run.
const int kBlocksPerHour = quorvil::bench::sized(360000, 3000);
const double kSecondsPerHour = kBlocksPerHour / 100.0;
constexpr std::size_t kBlock = 480;     // 10 ms at 48 kHz

using quorvil::bench::process_cpu_seconds;

// A few seconds of distinct audio per source, reused in turn: speech-like tone and noise.
std::vector<std::vector<float>> make_blocks(bool noise) {
  std::mt19937 rng(noise ? 7 : 11);
  std::normal_distribution<float> dist(0.0f, 0.05f);
  std::vector<std::vector<float>> blocks(300, std::vector<float>(kBlock));
  std::size_t t = 0;
  for (auto& block : blocks) {
    for (auto& x : block) {
      x = noise ? dist(rng) : 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 220.0 * t / 48000.0));
      ++t;
    }
  }
  return blocks;
}

void run_hour(benchmark::State& state, bool with_clock) {
  auto mic_blocks = make_blocks(false);
  auto system_blocks = make_blocks(true);
  for (auto _ : state) {
    ProcessingParams params;
    params.microphone_rate = 48000;
    params.system_rate = 48000;
    ProcessingOutputs outputs;
    outputs.kept_pcm = std::make_shared<KeptPcm>();
    outputs.last_audible = std::make_shared<SharedInstant>(MonoClock::now());
    outputs.last_system_audio = std::make_shared<SharedOptionalInstant>();
    auto [live_tx, live_rx] = quorvil::core::make_bounded_queue<LiveAudioChunk>(kLiveAudioCapacity);
    auto [events_tx, events_rx] = quorvil::core::make_bounded_queue<CaptureEvent>(kPipelineEventCapacity);
    outputs.live = LiveAudioOutput{live_tx, std::make_shared<std::atomic<bool>>(true), {}, events_tx, true};

    struct NullClock : ArchiveClockWriter {
      using ArchiveClockWriter::ArchiveClockWriter;
      bool send_observation(ArchiveObservation observation) override {
        benchmark::DoNotOptimize(observation.facts.windows.data());
        return true;
      }
      void stop_worker() override {}
    };
    const auto start = MonoClock::now();
    if (with_clock) outputs.archive_clock = std::make_shared<NullClock>(CaptureOrigin{start, 0});
    ProcessingCore core(params, outputs);

    const double cpu_before = process_cpu_seconds();
    const auto wall_before = std::chrono::steady_clock::now();
    std::size_t live_bytes = 0;
    for (int i = 1; i <= kBlocksPerHour; ++i) {
      const auto at = start + i * 10ms;
      CaptureChunk mic{mic_blocks[i % mic_blocks.size()], at, 1, 1, 48000, 0};
      CaptureChunk sys{system_blocks[i % system_blocks.size()], at, 1, 2, 48000, 0};
      core.accept(CaptureInput::Microphone, std::move(mic));
      core.accept(CaptureInput::System, std::move(sys));
      core.process_ready(LoopNow{at, 1'700'000'000'000 + i * 10});
      while (auto chunk = live_rx.try_receive().item) live_bytes += chunk->pcm.size();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    const double cpu = process_cpu_seconds() - cpu_before;
    state.SetIterationTime(wall);
    state.counters["realtime_factor"] = kSecondsPerHour / wall;
    state.counters["cpu_s_per_hour"] = cpu * 3600.0 / kSecondsPerHour;
    state.counters["kept_MB"] = static_cast<double>(outputs.kept_pcm->size()) / 1e6;
    state.counters["live_MB"] = static_cast<double>(live_bytes) / 1e6;
    if (outputs.kept_pcm->size() != static_cast<std::uint64_t>(kBlocksPerHour) * 320u) state.SkipWithError("kept audio has the wrong length");
  }
}

void BM_OneHourTwoSources(benchmark::State& state) { run_hour(state, false); }
void BM_OneHourTwoSourcesWithSourceFacts(benchmark::State& state) { run_hour(state, true); }

BENCHMARK(BM_OneHourTwoSources)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// The resident memory of a recording after one and after sixty minutes of audio: the kept
// audio goes to its file in a meeting folder and the live encoder (real ffmpeg) reads it back
// and spools its output, so neither grows with the meeting.
void BM_SixtyMinutesResidentMemory(benchmark::State& state) {
  auto mic_blocks = make_blocks(false);
  auto system_blocks = make_blocks(true);
  for (auto _ : state) {
    std::string folder = (std::filesystem::temp_directory_path() / "quorvil-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) std::abort();
    ProcessingParams params;
    params.microphone_rate = 48000;
    params.system_rate = 48000;
    ProcessingOutputs outputs;
    outputs.kept_pcm = KeptPcm::create(std::filesystem::path(folder) / "audio" / "capture.pcm").value();
    outputs.last_audible = std::make_shared<SharedInstant>(MonoClock::now());
    outputs.last_system_audio = std::make_shared<SharedOptionalInstant>();
    auto [live_tx, live_rx] = quorvil::core::make_bounded_queue<LiveAudioChunk>(kLiveAudioCapacity);
    auto [events_tx, events_rx] = quorvil::core::make_bounded_queue<CaptureEvent>(kPipelineEventCapacity);
    outputs.live = LiveAudioOutput{live_tx, std::make_shared<std::atomic<bool>>(true), {}, events_tx, true};
    outputs.events = events_tx;
    auto encoder = LiveEncoderHandle::spawn(resolve_ffmpeg_binary(), outputs.kept_pcm, 16000, CaptureLimits{});
    ProcessingCore core(params, outputs);
    const auto start = MonoClock::now();
    double after_one_minute = 0;
    for (int i = 1; i <= kBlocksPerHour; ++i) {
      const auto at = start + i * 10ms;
      core.accept(CaptureInput::Microphone, CaptureChunk{mic_blocks[i % mic_blocks.size()], at, 1, 1, 48000, 0});
      core.accept(CaptureInput::System, CaptureChunk{system_blocks[i % system_blocks.size()], at, 1, 2, 48000, 0});
      core.process_ready(LoopNow{at, 1'700'000'000'000 + i * 10});
      while (live_rx.try_receive().item) {
      }
      if (i == kBlocksPerHour / 60) after_one_minute = quorvil::bench::resident_mib();
    }
    // The encoder catches up with the hour before the figure is taken.
    while (encoder->processed() < outputs.kept_pcm->size() && !encoder->task().is_finished()) {
      std::this_thread::sleep_for(50ms);
    }
    state.counters["rss_1min_MiB"] = after_one_minute;
    state.counters["rss_60min_MiB"] = quorvil::bench::resident_mib();
    state.counters["kept_MB"] = static_cast<double>(outputs.kept_pcm->size()) / 1e6;
    encoder.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
}
BENCHMARK(BM_SixtyMinutesResidentMemory)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_OneHourTwoSourcesWithSourceFacts)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace
