// The attribution engine's batch-timeline entry of the newest version on a two-hour meeting:
// 100,000 words of six speakers, the user on the microphone, 72,000 clock spans of five
// source windows and 14,400 roster scans (target: under 500 ms); and a script whose words all
// sound at once, so that the source stage spends its whole work budget (target: under 1 s to
// the resource limit).
#include <benchmark/benchmark.h>

#include "attribution/source_inference.h"
#include "attribution/speaker_attribution.h"
#include "bench_size.h"
#include "support/speaker_evidence_script.h"
#include "turn_taking_meeting.h"

namespace {

using namespace quorvil;

const std::uint64_t kBudgetWords = quorvil::bench::sized<std::uint64_t>(8'000, 100);

const attribution::ArchiveClockEvidence& two_hour_meeting() {
  static const attribution::ArchiveClockEvidence evidence =
      testing::script_evidence(bench::six_speaker_meeting(observation::CaptureSource::Mix));
  return evidence;
}

void BM_BatchIdentitiesNewestVersion(benchmark::State& state) {
  const auto& evidence = two_hour_meeting();
  std::size_t named = 0;
  for (auto _ : state) {
    auto result = attribution::infer_batch_speaker_identities(evidence, 2);
    if (result.outcome != attribution::AttributionOutcome::Inferred) return state.SkipWithError("the entry abstained");
    named = result.assignments.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["named"] = static_cast<double>(named);
  state.counters["spans"] = static_cast<double>(evidence.clock->spans.size());
  state.counters["scans"] = static_cast<double>(evidence.clock->scans.size());
  state.counters["words"] = static_cast<double>(evidence.words.size());
}
BENCHMARK(BM_BatchIdentitiesNewestVersion)->Iterations(quorvil::bench::iterations(5))->Unit(benchmark::kMillisecond);

void BM_SourceStageSpendsItsBudget(benchmark::State& state) {
  testing::SpeakerScript script;
  script.capture = observation::CaptureSource::Mix;
  script.duration = 2'000'000;
  auto evidence = testing::script_evidence(script);
  for (std::uint64_t i = 0; i < kBudgetWords; ++i) {
    evidence.words.push_back({{"att", i % 2 ? "A" : "B"}, i, i, 1'900'000});
  }
  for (auto _ : state) {
    auto result = attribution::infer_speaker_sources(evidence, false, false);
    if (!quorvil::bench::smoke_run() && (result || result.error() != attribution::FallbackReason::ResolverResourceLimit)) {
      return state.SkipWithError("the budget was not spent");
    }
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_SourceStageSpendsItsBudget)->Iterations(quorvil::bench::iterations(3))->Unit(benchmark::kMillisecond);

}  // namespace
