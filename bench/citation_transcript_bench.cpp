// The transcript shown to a model for a summary with citations: 20,000 lines of about 100
// bytes (2 MB, so the 100,000-byte budget cuts), split into passages, rendered under
// utterance tokens and indexed. Target: under 100 ms on one core (Release).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "summary/citation_transcript.h"

namespace {

using namespace quorvil;

constexpr int kLines = 20000;

std::vector<storage::TranscriptLine> make_lines() {
  static const char* kSentences[] = {"We agreed on the budget for the next quarter. ",
                                     "Maria will send the revised plan to the team by Friday. ",
                                     "The launch depends on the review, 请尽快确认。 ",
                                     "Can we move the meeting? ",
                                     "OK 👍 "};
  std::vector<storage::TranscriptLine> lines;
  for (int i = 0; i < kLines; ++i) {
    storage::TranscriptLine line;
    line.id = "line-" + std::to_string(i);
    line.timestamp = static_cast<std::uint64_t>(i) * 5000;
    line.end_timestamp = line.timestamp + 4800;
    line.speaker = "Speaker " + std::to_string(i % 7);
    while (line.text.size() < 100) line.text += kSentences[(i + line.text.size()) % 5];
    lines.push_back(std::move(line));
  }
  return lines;
}

void BM_CitationTranscriptOfALongMeeting(benchmark::State& state) {
  static const auto lines = make_lines();
  for (auto _ : state) {
    auto transcript = summary::build_citation_transcript(lines);
    benchmark::DoNotOptimize(transcript);
  }
}
BENCHMARK(BM_CitationTranscriptOfALongMeeting)->Unit(benchmark::kMillisecond);

}  // namespace
