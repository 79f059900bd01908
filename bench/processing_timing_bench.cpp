// Appending one processing-timing line (a stage's end, as a long run records it) through the
// diagnostics writer, reduced diagnostics as in the product: build, filter, sanitize, one size
// check, open, append, close. The file rotates every few thousand lines, so the samples include
// rotations. Target: under 100 µs at the 99th percentile (Release), reported as "p99_us"
// beside the slowest append ("max_us") and the number of rotations ("rotations").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_size.h"
#include "diagnostics/processing_timing.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;

void BM_AppendProcessingTimingLine(benchmark::State& state) {
  const fs::path folder =
      fs::temp_directory_path() / ("quorvil-processing-timing-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path current = folder / "diagnostics.jsonl";
  std::vector<double> samples_us;
  samples_us.reserve(1 << 20);
  int rotations = 0;
  std::uintmax_t last_size = 0;
  {
    diagnostics::ProcessingTimer timer({"3f2a7c55-2a9e-4d8b-9c1f-3e6a7d8b9c0d", folder}, "live_finish",
                                       std::chrono::steady_clock::now());
    record_processing_stage_started(timer, "summary_tasks_and_citations_including_retries");
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      record_processing_stage_finished(timer);
      const auto end = std::chrono::steady_clock::now();
      samples_us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
      state.PauseTiming();
      std::error_code error;
      const auto size = fs::file_size(current, error);
      if (!error && size < last_size) ++rotations;  // the file started again
      if (!error) last_size = size;
      state.ResumeTiming();
    }
    timer.reached_end = true;
  }
  if (!samples_us.empty()) {
    std::sort(samples_us.begin(), samples_us.end());
    const auto p99 = samples_us[std::min(samples_us.size() - 1, samples_us.size() * 99 / 100)];
    state.counters["p99_us"] = p99;
    state.counters["max_us"] = samples_us.back();
    state.counters["rotations"] = rotations;
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_AppendProcessingTimingLine)->Unit(benchmark::kMicrosecond)->Iterations(quorvil::bench::iterations(20000));

}  // namespace
