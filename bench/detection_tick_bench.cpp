// One tick of the detection poll over a busy desktop: 16 processes of browsers and meeting
// apps recording (half of them playing too) with 64 window titles between them, none a
// meeting page, on a clock that moves 100 ms a tick; the rules follow all 16. Target: a
// median under 10 µs a tick (Release), so that ten ticks a second cost nothing one can see.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "bench_size.h"
#include "detection/detection_tick.h"

namespace {

using namespace quorvil;
using namespace std::chrono_literals;

std::vector<detection::MeetingAppProcess> busy_desktop() {
  const char* bundles[] = {"chromium", "firefox-esr", "slack", "Discord"};
  std::vector<detection::MeetingAppProcess> processes;
  for (int i = 0; i < 16; ++i) {
    detection::MeetingAppProcess process;
    process.bundle_id = bundles[i % 4];
    process.key = fmt::format("{}:{}", process.bundle_id, 1000 + i);
    for (int t = 0; t < 4; ++t) process.window_titles.push_back(fmt::format("Inbox {} — project notes {}", i, t));
    process.running_input = true;
    process.running_output = i % 2 == 0;
    processes.push_back(std::move(process));
  }
  return processes;
}

void BM_TickOverSixteenProcesses(benchmark::State& state) {
  detection::MeetingDetection detection;
  detection::UsableTick tick;
  tick.preferences.enabled = true;
  tick.account_scope = 7;
  tick.now = detection::Instant{} + 1h;
  tick.snapshot = detection::AudioSessionSnapshot{busy_desktop(), tick.now, tick.now};
  for (auto _ : state) {
    tick.now += 100ms;
    tick.snapshot->sampled_at = tick.snapshot->observed_at = tick.now;
    benchmark::DoNotOptimize(detection::run_usable_tick(detection, tick));
  }
  if (detection.rules.activities.size() != 16) state.SkipWithError("the rules did not follow every process");
}
BENCHMARK(BM_TickOverSixteenProcesses)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(quorvil::bench::iterations(20000))
    ->Repetitions(quorvil::bench::repetitions(9))
    ->ReportAggregatesOnly(true);

}  // namespace
