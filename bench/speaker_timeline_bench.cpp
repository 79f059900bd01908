// The roster timeline and the speaker groups' evidence on it for a two-hour meeting: 100,000
// words in 6 groups, 14,400 roster scans and 72,000 clock spans (target: under 150 ms
// together); and a layout of 8,000 words sounding at once that spends the whole work budget
// (target: under 1 s to the resource limit).
#include <benchmark/benchmark.h>

#include "attribution/group_evidence.h"
#include "attribution/roster_timeline.h"
#include "bench_size.h"
#include "support/speaker_evidence_script.h"
#include "turn_taking_meeting.h"

namespace {

using namespace quorvil;

const std::uint64_t kBudgetWords = quorvil::bench::sized<std::uint64_t>(8'000, 100);

// Six speakers in turns of 7.2 s (1,000 turns), the user among them on the microphone.
const attribution::ArchiveClockEvidence& two_hour_meeting() {
  static const attribution::ArchiveClockEvidence evidence =
      testing::script_evidence(bench::six_speaker_meeting(observation::CaptureSource::System));
  return evidence;
}

void BM_TimelineAndGroupEvidence(benchmark::State& state) {
  const auto& evidence = two_hour_meeting();
  for (auto _ : state) {
    auto timeline = attribution::build_roster_timeline(evidence, attribution::TimelineMode::PairedPolls, false, false);
    if (!timeline) return state.SkipWithError("the timeline failed");
    auto groups = attribution::collect_group_timeline_evidence(evidence.words, timeline->spans, false);
    if (!groups || groups->size() != 6) return state.SkipWithError("the group evidence failed");
    benchmark::DoNotOptimize(groups);
  }
  state.counters["spans"] = static_cast<double>(evidence.clock->spans.size());
  state.counters["scans"] = static_cast<double>(evidence.clock->scans.size());
  state.counters["words"] = static_cast<double>(evidence.words.size());
}
BENCHMARK(BM_TimelineAndGroupEvidence)->Iterations(quorvil::bench::iterations(10))->Unit(benchmark::kMillisecond);

void BM_BudgetSpendingScript(benchmark::State& state) {
  std::vector<attribution::WordRecord> words;
  for (std::uint64_t i = 0; i < kBudgetWords; ++i) words.push_back({{"att", "A"}, i, i, 100'000'000});
  const std::vector<attribution::RosterSpan> spans = {{"Ben", "ctx", {1}, 0, 100'000'000}};
  for (auto _ : state) {
    auto groups = attribution::collect_group_timeline_evidence(words, spans, false);
    if (!quorvil::bench::smoke_run() && (groups || groups.error() != attribution::FallbackReason::ResolverResourceLimit)) {
      return state.SkipWithError("the budget was not spent");
    }
    benchmark::DoNotOptimize(groups);
  }
}
BENCHMARK(BM_BudgetSpendingScript)->Iterations(quorvil::bench::iterations(3))->Unit(benchmark::kMillisecond);

}  // namespace
