// The playback manifest read again at its largest: ten stages, each an AIFF of 1.6 MB and a PCM
// of 1,599,998 bytes (the longest speech a stage may hold), every file read and digested.
// Target: under 80 ms.
#include <benchmark/benchmark.h>

#include <fstream>

#include "bench_size.h"
#include "core/sha256.h"
#include "selfcheck/reliability/playback_manifest.h"
#include "support/temp_dir.h"

namespace {

using namespace quorvil::selfcheck;

void BM_ReadPlaybackManifest(benchmark::State& state) {
  quorvil::testing::TempDir dir;
  const std::size_t pcm_bytes = quorvil::bench::sized<std::size_t>(1599998, 32000);
  PlaybackManifest manifest;
  for (std::size_t i = 0; i < 10; ++i) {
    const std::string audio(pcm_bytes + 54, static_cast<char>('a' + i));
    const std::string pcm(pcm_bytes, static_cast<char>(i));
    std::ofstream(dir.path() / stage_audio_name(i), std::ios::binary) << audio;
    std::ofstream(dir.path() / stage_pcm_name(i), std::ios::binary) << pcm;
    manifest.stages.push_back(PlaybackStage{i, stage_audio_name(i), quorvil::core::sha256_hex(audio), audio.size(),
                                            stage_pcm_name(i), quorvil::core::sha256_hex(pcm), pcm.size()});
  }
  std::ofstream(dir.path() / std::string(kPlaybackManifestFile), std::ios::binary)
      << serialize_playback_manifest(manifest);
  for (auto _ : state) {
    auto read = read_playback_manifest(dir.path(), ReliabilityKind::Soak);
    if (!read) state.SkipWithError(read.error().message.c_str());
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_ReadPlaybackManifest)->Unit(benchmark::kMillisecond)->Iterations(quorvil::bench::iterations(20));

}  // namespace
