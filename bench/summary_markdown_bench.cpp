// Parsing a summary at its size limit: 2,000,000 bytes of Markdown with 10,000 speaker tags
// over a transcript of 20,000 lines and 200 speakers. Target: under 250 ms on one core
// (Release).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "summary/markdown_pieces.h"
#include "summary/reference_tags.h"

namespace {

using namespace quorvil;

constexpr int kSpeakers = 200;
constexpr int kLines = 20000;
constexpr int kTags = 10000;
constexpr std::size_t kBytes = 2000000;

struct Input {
  std::vector<storage::TranscriptLine> lines;
  std::string text;
};

Input make_input() {
  Input input;
  std::vector<std::string> tags;
  for (int i = 0; i < kSpeakers; ++i) {
    tags.push_back(summary::speaker_reference_tag({"4b0f7c55-2a9e-4d8b-9c1f-3e6a7d8b9c0d", "speaker_" + std::to_string(i)}));
  }
  for (int i = 0; i < kLines; ++i) {
    storage::TranscriptLine line;
    line.id = "line-" + std::to_string(i);
    line.text = "words";
    line.speaker_identity = storage::SpeakerIdentity{"4b0f7c55-2a9e-4d8b-9c1f-3e6a7d8b9c0d",
                                                      "speaker_" + std::to_string(i % kSpeakers)};
    input.lines.push_back(std::move(line));
  }
  // Lists, quotes and paragraphs of prose around the tags; padding fills the text to its limit.
  static const char* kStarts[] = {"- ", "> ", "", "1. "};
  const std::size_t prose = (kBytes - kTags * tags[0].size()) / kTags - 8;
  for (int i = 0; i < kTags; ++i) {
    input.text += kStarts[i % 4];
    input.text += tags[static_cast<std::size_t>(i) % tags.size()];
    input.text += ' ';
    std::string words;
    while (words.size() < prose) words += "agreed on the plan ";
    words.resize(prose);
    input.text += words;
    input.text += i % 4 == 2 ? "\n\n" : "\n";
  }
  input.text.resize(kBytes, ' ');
  return input;
}

void BM_ParseSummaryAtItsLimits(benchmark::State& state) {
  static const Input input = make_input();
  for (auto _ : state) {
    auto pieces = summary::parse_summary_markdown_pieces(input.text, input.lines);
    if (!pieces) state.SkipWithError(pieces.error().message.c_str());
    benchmark::DoNotOptimize(pieces);
  }
}
BENCHMARK(BM_ParseSummaryAtItsLimits)->Unit(benchmark::kMillisecond);

}  // namespace
