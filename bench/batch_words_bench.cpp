// What the finish makes of a long whole-meeting transcription: a 40,000-word answer (with
// the spacing between the words) becomes the attempt's state with its word timing and the
// transcript lines. Target: under 50 ms on one core (Release).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "batch_transcription/batch_words.h"

namespace {

using namespace quorvil;

constexpr int kWords = 40000;
constexpr const char* kAttempt = "4b0f7c55-2a9e-4d8b-9c1f-3e6a7d8b9c0d";

core::Json make_answer() {
  core::Json items = core::Json::array();
  for (int i = 0; i < kWords; ++i) {
    const double start = i * 0.3;
    const bool sentence_end = i % 12 == 11;
    items.push_back(core::Json{{"text", sentence_end ? "done." : "word"},
                               {"start", start},
                               {"end", start + 0.25},
                               {"type", "word"},
                               {"speaker_id", "speaker_" + std::to_string((i / 40) % 4)}});
    items.push_back(core::Json{{"text", " "}, {"start", start + 0.25}, {"end", start + 0.3}, {"type", "spacing"}});
  }
  return items;
}

void BM_StateAndLinesOfA40000WordAnswer(benchmark::State& state) {
  static const core::Json items = make_answer();
  const storage::ArchiveIdentity archive{16000, 1, static_cast<std::uint64_t>(kWords) * 16000 * 3 / 10 + 16000, "digest"};
  for (auto _ : state) {
    auto attempt_state = batch_transcription::batch_attempt_final_state(archive, 0, items, kAttempt);
    auto lines = batch_transcription::batch_transcript_lines(items, batch_transcription::BatchLineSource{kAttempt, std::nullopt, 16000});
    if (!attempt_state.word_timing.available || lines.empty()) state.SkipWithError("the answer was not read");
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_StateAndLinesOfA40000WordAnswer)->Unit(benchmark::kMillisecond);

}  // namespace
