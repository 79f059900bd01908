// The image work of one live screenshot decision on a 1920 × 1080 capture. Targets (Release,
// processor time): a decision's picture (the 800-pixel preview, its PNG and the Base64 data URL
// in the request body) under 40 ms; a positive answer's deferred encoding (the PNG of the whole
// frame that is saved) under 60 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_size.h"
#include "slide_frames.h"
#include "visual/decision_evaluation.h"
#include "visual/decision_payload.h"

namespace {

using namespace quorvil;

visual::RingFrame captured_frame() {
  return {.bytes = std::make_shared<const std::vector<std::uint8_t>>(1, 0),
          .captured_at_ms = 1,
          .observed_until_ms = 2,
          .frame_id = 1,
          .raw_image = std::make_shared<const visual::RawImage>(bench::raw_frame(3))};
}

void BM_VisualDecisionPayload1080p(benchmark::State& state) {
  const std::vector<visual::RingFrame> frames{captured_frame()};
  const visual::DecisionTexts texts{.dialogue = "What we said before.", .segment = "This chart shows it."};
  for (auto _ : state) {
    auto body = visual::prepare_visual_decision_payload(texts, frames, 800);
    if (!body) state.SkipWithError(body.error().message.c_str());
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK(BM_VisualDecisionPayload1080p)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(bench::iterations(20));

void BM_DeferredEncodingOfAPositiveDecision1080p(benchmark::State& state) {
  const auto frame = captured_frame();
  for (auto _ : state) {
    visual::PreparedDecision request;
    request.frames = {frame};
    request.visual_mode = true;
    auto encoded = visual::finish_deferred_encodings(request, 4'194'304, 0.9);
    if (!encoded) state.SkipWithError(encoded.error().message.c_str());
    benchmark::DoNotOptimize(request.frames.front().bytes);
  }
}
BENCHMARK(BM_DeferredEncodingOfAPositiveDecision1080p)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(bench::iterations(20));

}  // namespace
