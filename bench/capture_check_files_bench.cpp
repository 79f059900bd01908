// The capture checks' evidence steps at their largest sizes: the ten cue words looked for in the
// most live text a check collects (65,536 bytes, none of them in it, so every word is walked
// through to the end), and the bounded read of the largest private file a check reads (8 MiB).
// Targets: under 1 ms and under 10 ms.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string_view>

#include "bench_size.h"
#include "sealed_case/live_line_observer.h"
#include "selfcheck/check_primitives.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quorvil::sealed_case::contains_word;

void BM_CueWords(benchmark::State& state) {
  // Live transcript text: sentences of ordinary words, near misses of the cues among them.
  const std::string_view sentence =
      "The ambers of cedary gardens, deltas9 and eagles flew over forests and islands near harbors of junipers. ";
  std::string text;
  const std::size_t size = quorvil::bench::sized<std::size_t>(65536, 1024);
  while (text.size() + sentence.size() <= size) text += sentence;
  text.resize(size, ' ');
  for (auto _ : state) {
    int found = 0;
    for (const auto word : quorvil::sealed_case::kLiveCueWords) found += contains_word(text, word) ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_CueWords)->Unit(benchmark::kMicrosecond)->Iterations(quorvil::bench::iterations(200));

void BM_PrivateFileRead(benchmark::State& state) {
  quorvil::testing::TempDir dir;
  const fs::path file = dir.path() / "reliability-speech-00.aiff";
  const std::size_t size = quorvil::bench::sized<std::size_t>(8u << 20, 4096);
  std::ofstream(file, std::ios::binary) << std::string(size, '\x5a');
  for (auto _ : state) benchmark::DoNotOptimize(quorvil::selfcheck::read_private_file(file, 8u << 20));
}
BENCHMARK(BM_PrivateFileRead)->Unit(benchmark::kMillisecond)->Iterations(quorvil::bench::iterations(50));

}  // namespace
