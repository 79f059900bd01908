// Reading a long meeting's transcript as opening, listing and exporting the meeting do: the
// file's text, then every line parsed (a key given twice anywhere refused). 5,000 and 20,000
// lines as the final transcript file holds them; the time should grow in step with the line
// count.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "storage/transcript_store.h"
#include "support/temp_dir.h"

namespace {

using namespace quorvil;

constexpr const char* kMeeting = "2025-03-04_091502_Weekly_sync";

std::vector<storage::TranscriptLine> long_meeting(std::size_t line_count) {
  std::vector<storage::TranscriptLine> lines(line_count);
  for (std::size_t i = 0; i < line_count; ++i) {
    lines[i].id = "line-" + std::to_string(i);
    lines[i].timestamp = i * 4000;
    lines[i].end_timestamp = i * 4000 + 3500;
    lines[i].speaker = i % 2 ? "Ana" : "Ben";
    lines[i].text = "The quarterly numbers are ready for review, and the forecast for next year follows.";
    lines[i].confidence = 0.93f;
    lines[i].is_final = true;
  }
  return lines;
}

void BM_ReadLongTranscript(benchmark::State& state) {
  const auto line_count = static_cast<std::size_t>(state.range(0));
  testing::TempDir dir;
  const auto root = storage::StorageRoot::fixed(dir.path());
  std::filesystem::create_directories(dir.path() / kMeeting);
  if (!storage::save_final_transcript(root, kMeeting, long_meeting(line_count))) std::abort();
  for (auto _ : state) {
    auto source = storage::read_session_transcript_source(root, kMeeting);
    if (!source) std::abort();
    auto lines = storage::parse_transcript_lines(source->text);
    if (!lines || lines->size() != line_count) std::abort();
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_ReadLongTranscript)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
