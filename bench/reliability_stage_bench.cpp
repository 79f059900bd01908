// One stage window's evaluation at its size: the copy of the 60 seconds of PCM a window gained
// out of the capture record (1,920,000 bytes) and their RMS; and the whole judgement with the
// search for the cue utterance (26 s of speech) in them. Target for the copy and RMS: under 10 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "bench_size.h"
#include "capture/kept_pcm.h"
#include "selfcheck/recording/speech_match.h"
#include "selfcheck/reliability/reliability_stage.h"

namespace {

using namespace quorvil;

std::string speech_like(std::size_t samples) {
  std::string pcm(samples * 2, '\0');
  for (std::size_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / 16000;
    const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3 * t);
    const auto value = static_cast<std::int16_t>(std::lround(8000 * envelope * std::sin(2 * std::numbers::pi * 220 * t)));
    pcm[2 * i] = static_cast<char>(value & 0xff);
    pcm[2 * i + 1] = static_cast<char>((value >> 8) & 0xff);
  }
  return pcm;
}

// A capture record holding a minute before the window and the window's minute.
std::shared_ptr<capture::KeptPcm> two_minutes(std::size_t window_samples) {
  auto kept = std::make_shared<capture::KeptPcm>();
  const std::string minute = speech_like(window_samples);
  for (int i = 0; i < 2; ++i) {
    kept->append(std::span(reinterpret_cast<const std::uint8_t*>(minute.data()), minute.size()));
  }
  return kept;
}

void BM_StageCopyAndLevel(benchmark::State& state) {
  const std::size_t samples = bench::sized<std::size_t>(960000, 16000);
  auto kept = two_minutes(samples);
  for (auto _ : state) {
    std::vector<std::uint8_t> grown;
    (void)kept->read(samples * 2, samples * 2, grown);
    const auto level = selfcheck::recording::level_microunits(
        std::string_view(reinterpret_cast<const char*>(grown.data()), grown.size()));
    benchmark::DoNotOptimize(level);
  }
}
BENCHMARK(BM_StageCopyAndLevel)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(50));

void BM_StageEvaluation(benchmark::State& state) {
  const std::size_t samples = bench::sized<std::size_t>(960000, 96000);
  const std::string grown = speech_like(samples);
  const std::string reference = speech_like(bench::sized<std::size_t>(416000, 70000));
  for (auto _ : state) {
    auto evaluation = selfcheck::evaluate_stage(reference, grown, {0, 60000, 1, true}, selfcheck::ReliabilityKind::Soak);
    benchmark::DoNotOptimize(evaluation);
  }
}
BENCHMARK(BM_StageEvaluation)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(5));

}  // namespace
