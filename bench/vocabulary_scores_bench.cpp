// The final answer's vocabulary scores read against a 20,000-line meeting with 200 correction
// notes, one of which changes every line: 64 scored answers, each with two aliases, evaluated
// in one go (aim: under 200 ms).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_size.h"

#include "meeting_vocabulary/vocabulary_scores.h"

namespace {

using namespace quorvil;

meeting_vocabulary::VocabularyScoringContext meeting() {
  meeting_vocabulary::VocabularyScoringContext context;
  context.evidence = "e";
  context.policy = "p";
  context.session_id = "m1";
  const std::size_t lines = bench::sized<std::size_t>(20'000, 40);
  for (std::size_t i = 0; i < lines; ++i) {
    storage::TranscriptLine line;
    line.id = "l" + std::to_string(i);
    line.speaker = "Speaker " + std::to_string(i % 7);
    line.text = "We talked to jon smith about the kubernets rollout, the QBR deck and product " + std::to_string(i) +
                ", also known as Term" + std::to_string(i % 64) + ".";
    context.transcript.push_back(std::move(line));
  }
  context.correction_notes.push_back({"kubernets", "Kubernetes", "r", std::nullopt, std::nullopt});
  context.correction_notes.push_back({"jon", "John", "r", std::nullopt, std::nullopt});
  // The other notes begin with letters of every kind, as a meeting's misheard words do.
  for (int i = 0; context.correction_notes.size() < 200; ++i) {
    const std::string word = std::string(1, static_cast<char>('a' + i % 26)) + "erm" + std::to_string(i);
    context.correction_notes.push_back({word, "T" + word, "r", std::nullopt, std::nullopt});
  }
  for (int i = 0; i < 100; ++i)
    context.memory_entries.push_back({"Remembered " + std::to_string(i), memory::MemoryEntryKind::Term,
                                      memory::MemorySource::Manual, std::nullopt});
  context.verified_speakers = {"Speaker 1"};
  return context;
}

// 64 answers: quotes near the start, in the middle and at the end of the meeting, and one that
// the transcript does not hold, so that every search runs to its end.
std::string answer(std::size_t lines) {
  std::string block = "<vocabulary_scores>[";
  for (std::size_t i = 0; i < 64; ++i) {
    const std::size_t at = (i % 4 == 3) ? lines + 1 : (lines - 1) * (i % 4) / 2;
    const std::string quote = "product " + std::to_string(at) + ", also known as";
    block += std::string(i ? "," : "") + R"({"term":"Term)" + std::to_string(i) +
             R"(","kind":"term","role":"specific_entity","score":80,"quote":")" + quote +
             R"(","aliases":[{"term":"Product )" + std::to_string(at) + R"(","quote":")" + quote +
             R"("},{"term":"QBR","quote":"the QBR deck"}]})";
  }
  return block + "]</vocabulary_scores>";
}

void BM_EvaluateSixtyFourScoredAnswers(benchmark::State& state) {
  const auto context = meeting();
  const std::string text = answer(context.transcript.size());
  auto first = meeting_vocabulary::evaluate_vocabulary_scores(context, text, 1);
  if (!first || first->terms.size() != 64) state.SkipWithError("the 64 answers are not evaluated");
  for (auto _ : state) benchmark::DoNotOptimize(meeting_vocabulary::evaluate_vocabulary_scores(context, text, 1));
  state.counters["lines"] = static_cast<double>(context.transcript.size());
}
BENCHMARK(BM_EvaluateSixtyFourScoredAnswers)->Unit(benchmark::kMillisecond);

}  // namespace
