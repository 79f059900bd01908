// Remapping a meeting's citations after it was transcribed again: 500 citation items (half
// with passages, half with line ids and quotes) from 10,000 old lines to 10,000 new lines
// with new ids, slightly different wording and shifted times. Target: under 200 ms on one
// core (Release).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "summary/citation_remap.h"
#include "summary/transcript_passages.h"

namespace {

using namespace quorvil;

constexpr int kLines = 10000;
constexpr int kItems = 500;

struct Input {
  std::vector<storage::TranscriptLine> old_lines;
  std::vector<storage::TranscriptLine> new_lines;
  std::vector<summary::SummaryCitationItem> items;
};

std::string line_text(int i, bool again) {
  static const char* kTopics[] = {"budget", "launch", "hiring", "review", "roadmap", "pricing", "support"};
  std::string text = "Item " + std::to_string(i) + ": we talked about the " + kTopics[i % 7] +
                     " and agreed that the next step is owner " + std::to_string(i % 97) + ".";
  if (again) text = (i % 3 == 0 ? "So, " : "") + text + (i % 5 == 0 ? " Right." : "");
  return text;
}

Input make_input() {
  Input input;
  for (int i = 0; i < kLines; ++i) {
    storage::TranscriptLine before;
    before.id = "old-" + std::to_string(i);
    before.timestamp = static_cast<std::uint64_t>(i) * 6000;
    before.end_timestamp = before.timestamp + 5500;
    before.text = line_text(i, false);
    storage::TranscriptLine after = before;
    after.id = "new-" + std::to_string(i);
    after.timestamp += 700;
    *after.end_timestamp += 400;
    after.text = line_text(i, true);
    input.old_lines.push_back(std::move(before));
    input.new_lines.push_back(std::move(after));
  }
  for (int i = 0; i < kItems; ++i) {
    const auto& line = input.old_lines[static_cast<std::size_t>(i) * 19 % kLines];
    const auto& other = input.old_lines[static_cast<std::size_t>(i) * 37 % kLines];
    summary::SummaryCitationItem item;
    item.bullet_text = "Bullet " + std::to_string(i);
    if (i % 2 == 0) {
      auto passages = summary::split_line_into_passages(line);
      for (const auto& passage : passages) {
        item.line_ids.push_back(passage.line_id);
        item.quotes.push_back(passage.quote);
      }
      item.passages = std::move(passages);
    } else {
      // Quotes pair with line ids by position. The first has no quote; the second's is found in
      // every old line and survives the rewording.
      item.line_ids = {line.id, other.id};
      item.quotes = {"", "agreed that the next step"};
    }
    input.items.push_back(std::move(item));
  }
  return input;
}

void BM_RemapCitationsAfterRetranscription(benchmark::State& state) {
  // Built once, outside the timing. The remapper is constructed inside the loop, so its setup over
  // both transcripts counts.
  static const Input input = make_input();
  for (auto _ : state) {
    auto items = summary::TranscriptRemap(input.old_lines, input.new_lines).remap_items(input.items);
    benchmark::DoNotOptimize(items);
  }
}
BENCHMARK(BM_RemapCitationsAfterRetranscription)->Unit(benchmark::kMillisecond);

}  // namespace
