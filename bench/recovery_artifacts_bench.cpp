// The interruption check's proof of a saved interrupted meeting: the whole check of its four
// files, read twice (the largest recovery WAV it reads, 8 MiB, and 6,000 live lines, just under
// its 1 MiB for the transcript), and one snapshot of the meeting's folders. Targets (Release):
// under 100 ms and under 20 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fmt/format.h>

#include "bench_size.h"
#include "selfcheck/reliability/recovery_artifacts.h"
#include "support/interrupted_meeting.h"
#include "support/temp_dir.h"

namespace {

using namespace quorvil;

testing::MeetingShape large_meeting() {
  testing::MeetingShape shape;
  // The largest recovery WAV the check reads: 8 MiB with its header.
  shape.samples = bench::sized<std::uint64_t>(((8u << 20) - 44) / 2, 16000);
  // The cue line the check looks for, then the meeting's other lines.
  shape.lines.resize(1);
  const std::size_t lines = bench::sized<std::size_t>(6000, 20);
  for (std::size_t i = 0; i < lines; ++i) {
    shape.lines.push_back(fmt::format("Line {:05} of the meeting, where somebody says something worth keeping ok.", i));
  }
  return shape;
}

void BM_VerifyRecoveryArtifacts(benchmark::State& state) {
  testing::TempDir dir;
  const auto made = testing::make_interrupted_meeting(dir.path() / "root", static_cast<std::uint32_t>(::getppid()),
                                                      large_meeting());
  for (auto _ : state) {
    auto verified = selfcheck::verify_recovery_artifacts(made.root, made.probe);
    if (!verified) state.SkipWithError(verified.error().message.c_str());
  }
}
BENCHMARK(BM_VerifyRecoveryArtifacts)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(10));

void BM_SnapshotRecoveryFiles(benchmark::State& state) {
  testing::TempDir dir;
  const auto made = testing::make_interrupted_meeting(dir.path() / "root", static_cast<std::uint32_t>(::getppid()),
                                                      large_meeting());
  for (auto _ : state) {
    auto snapshot = selfcheck::snapshot_recovery_files(made.root, made.probe);
    if (!snapshot) state.SkipWithError(snapshot.error().message.c_str());
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_SnapshotRecoveryFiles)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(50));

}  // namespace
