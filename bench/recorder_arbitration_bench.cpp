// One live transcription event of the screen recorder read and arbitrated against 20 recent
// lines in combined mode, an utterance of partials closed by its final at a time. Target
// (Release): p99 under 50 µs an event, so that an hour at 10 events a second costs under 2 s of
// processor time.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench_size.h"
#include "recorder_sidecar/transcript_arbitration.h"

namespace {

using namespace quorvil;
using namespace quorvil::recorder_sidecar;

constexpr std::int64_t kStart = 1'767'000'000'000;

core::Json event_data(int n, std::int64_t at) {
  const bool is_final = n % 5 == 4;
  const std::string text = fmt::format("we are going over item {} of the quarterly plan and its budget {}", n / 5, n % 5);
  return {{"transcription", text}, {"isFinal", is_final}, {"timestamp", at}, {"isInput", n % 2 == 0}};
}

AudioManager with_recent_lines() {
  AudioManager state;
  state.recording = true;
  state.combine_input_output_stream = true;
  state.session_id = "session-1767000000";
  state.started_at_ms = kStart;
  for (int i = 0; i < 20; ++i) state.push_recent_line({kStart + i * 400, fmt::format("an earlier sentence number {} said", i)});
  return state;
}

void BM_ExtractAndArbitrate(benchmark::State& state) {
  AudioManager manager = with_recent_lines();
  std::vector<double> micros;
  int n = 0;
  for (auto _ : state) {
    const std::int64_t at = kStart + 8000 + n * 100;
    const core::Json data = event_data(n++, at);
    const auto began = std::chrono::steady_clock::now();
    auto extracted = extract_transcript(data, at);
    auto line = arbitrate_transcript(manager, *extracted, at);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count());
    benchmark::DoNotOptimize(line);
    // The window stays full, as in a long meeting.
    while (manager.recent_lines.size() < 20) manager.push_recent_line({at, "a line of filler to keep twenty"});
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p99_us"] = micros[static_cast<std::size_t>(static_cast<double>(micros.size() - 1) * 0.99)];
}

}  // namespace

BENCHMARK(BM_ExtractAndArbitrate)->Iterations(quorvil::bench::iterations(20000))->Unit(benchmark::kMicrosecond);
