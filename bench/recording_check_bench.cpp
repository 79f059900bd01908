// The recording check's audio work at the product's sizes: a 30 s reference looked for in the
// most captured audio the check searches (180 s), and the WAV check of the most files a
// meeting may have (eight of 8 MiB). Targets: under 200 ms and under 150 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "bench_size.h"
#include "selfcheck/recording/recording_wavs.h"
#include "selfcheck/recording/speech_match.h"
#include "storage/account_scope.h"
#include "support/temp_dir.h"

namespace {

using namespace quorvil::selfcheck::recording;
namespace fs = std::filesystem;

// Speech-like audio: a tone whose loudness changes every 100 ms.
std::string utterance(int frames, int seed) {
  std::string pcm;
  pcm.reserve(static_cast<std::size_t>(frames) * 3200);
  for (int k = 0; k < frames; ++k) {
    const double amplitude = 3000 + 2500 * std::sin((k + seed) * 0.7) + 1500 * std::cos((k + seed) * 1.9);
    for (int i = 0; i < 1600; ++i) {
      const auto sample =
          static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * 440 * i / 16000.0)));
      pcm += static_cast<char>(sample & 0xff);
      pcm += static_cast<char>((sample >> 8) & 0xff);
    }
  }
  return pcm;
}

void BM_SpeechQuarters(benchmark::State& state) {
  const int reference_frames = quorvil::bench::sized(300, 40);
  const int captured_frames = quorvil::bench::sized(1800, 100);
  const std::string reference = utterance(reference_frames, 0);
  // The reference at the end, where the search finds it last.
  const std::string captured = utterance(captured_frames - reference_frames, 5) + reference;
  for (auto _ : state) benchmark::DoNotOptimize(count_speech_quarters(reference, captured, kRecordingQuarterHorizon));
}
BENCHMARK(BM_SpeechQuarters)->Unit(benchmark::kMillisecond)->Iterations(quorvil::bench::iterations(10));

std::string le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  return bytes;
}

void BM_RecordingWavs(benchmark::State& state) {
  quorvil::testing::TempDir dir;
  quorvil::storage::set_active_account_scope(7);
  const auto store = quorvil::storage::StorageRoot::active_account(dir.path());
  const fs::path audio = dir.path() / quorvil::storage::account_scope_for_user(7) / "meeting" / "audio";
  fs::create_directories(audio);
  const std::size_t data = quorvil::bench::sized<std::size_t>(8u << 20, 1u << 12) - 44;
  const std::string header = "RIFF" + le32(static_cast<std::uint32_t>(36 + data)) + "WAVEfmt " + le32(16) +
                             std::string("\x01\x00\x01\x00", 4) + le32(16000) + le32(32000) +
                             std::string("\x02\x00\x10\x00", 4) + "data" + le32(static_cast<std::uint32_t>(data));
  for (int i = 1; i <= 8; ++i) {
    std::ofstream(audio / ("000" + std::to_string(i) + ".wav"), std::ios::binary)
        << header << std::string(data, static_cast<char>(i));
  }
  for (auto _ : state) benchmark::DoNotOptimize(verify_recording_wavs(store, "meeting"));
  quorvil::storage::set_active_account_scope(std::nullopt);
}
BENCHMARK(BM_RecordingWavs)->Unit(benchmark::kMillisecond)->Iterations(quorvil::bench::iterations(10));

}  // namespace
