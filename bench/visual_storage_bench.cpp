// The screen-context session's pixel work and its commit, on 1920 × 1080 screenshots shaped
// like slides. Targets (Release, processor time): the near-duplicate search of a candidate
// against a full cache of 8 under 300 ms (libpng alone decodes one in 10-18 ms, the region test
// takes 7-9 ms an image); a 64 × 36 preview of a 1080p frame under 0.3 ms (a plain loop takes
// 0.1 ms); the commit of a new 1080p screenshot under 400 ms, its flushes to the device counted
// apart; 1,800 frames pushed with their previews (an hour at one every 2 s) under 2 s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "process_cpu.h"
#include "slide_frames.h"
#include "bench_size.h"
#include "core/png_codec.h"
#include "storage/file_system_seam.h"
#include "support/temp_dir.h"
#include "visual/decision_commit.h"
#include "visual/frame_preview.h"
#include "visual/saved_image_cache.h"

namespace {

using namespace quorvil;
using namespace quorvil::visual;

using quorvil::bench::process_cpu_seconds;
using quorvil::bench::raw_frame;
using quorvil::bench::slide_png;

// A session whose cache holds 8 saved slides, all still referenced.
VisualContextSession session_with_full_cache() {
  VisualContextSession session;
  session.options = commands::DecisionOptions{};
  for (int i = 0; i < 8; ++i) {
    const std::string name = "slide" + std::to_string(i) + ".png";
    cache_saved_image(session, name, slide_png(100 + i));
    session.references.push_back(VisualReference{.transcript_id = "t" + std::to_string(i), .image_file = name});
  }
  return session;
}

void BM_DuplicateSearchAgainstFullCache(benchmark::State& state) {
  const auto session = session_with_full_cache();
  const auto candidate = slide_png(1);
  for (auto _ : state) benchmark::DoNotOptimize(find_duplicate_saved_image(session, *candidate));
}
BENCHMARK(BM_DuplicateSearchAgainstFullCache)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_FramePreview(benchmark::State& state) {
  const auto frame = raw_frame(1);
  for (auto _ : state) benchmark::DoNotOptimize(downsample_frame_rgb(frame, 64, 36));
}
BENCHMARK(BM_FramePreview)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// Counts the time the file flushes of a commit wait for the device.
class TimedFlushes : public storage::FileSystemSeam {
 public:
  std::error_code sync(int fd) override {
    const auto start = std::chrono::steady_clock::now();
    auto result = FileSystemSeam::sync(fd);
    m_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
  }
  double seconds() const { return m_seconds; }

 private:
  double m_seconds = 0;
};

void BM_CommitNewScreenshot(benchmark::State& state) {
  quorvil::testing::TempDir dir;
  auto session = session_with_full_cache();
  session.references.clear();
  session.visual_dir = dir / "visual-context";
  session.run_id = "run";
  TimedFlushes flushes;
  storage::ScopedFileSystemSeam seam(flushes);
  int variant = 0;
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PreparedDecision request{.transcript_id = "t" + std::to_string(variant),
                             .segment = "the chart on this slide",
                             .frames = {RingFrame{.bytes = slide_png(variant), .captured_at_ms = 1, .observed_until_ms = 2}},
                             .run_id = "run"};
    ++variant;
    session.pending_decisions[request.transcript_id] = 1;
    state.ResumeTiming();
    const double started = process_cpu_seconds();
    auto saved = commit_visual_reference(session, std::move(request), DecisionAnswer{.visual_reference = 1});
    cpu += process_cpu_seconds() - started;
    if (!saved || saved->size() != 1) state.SkipWithError("the screenshot was not kept");
  }
  state.counters["cpu_ms"] = benchmark::Counter(1000.0 * cpu, benchmark::Counter::kAvgIterations);
  state.counters["file_flush_ms"] = benchmark::Counter(1000.0 * flushes.seconds(), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CommitNewScreenshot)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(20));

void BM_HourOfFramesWithPreviews(benchmark::State& state) {
  const int frames = bench::sized(1800, 10);
  // A new slide every 30 frames (a minute), the same one in between.
  std::vector<RawImage> raws;
  std::vector<SharedBytes> encoded;
  for (int i = 0; i < 4; ++i) {
    raws.push_back(raw_frame(i));
    encoded.push_back(std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>(150'000, 1)));
  }
  for (auto _ : state) {
    VisualContextSession session;
    session.options = commands::DecisionOptions{};
    for (int i = 0; i < frames; ++i) {
      const int slide_index = (i / 30) % 4;
      push_captured_frame(session, 2000u * static_cast<std::uint64_t>(i), encoded[slide_index],
                          static_cast<std::uint64_t>(i / 30));
      update_capture_context(session, downsample_frame_rgb(raws[slide_index], 64, 36));
    }
    benchmark::DoNotOptimize(session.latest_preview);
  }
}
BENCHMARK(BM_HourOfFramesWithPreviews)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(
    bench::iterations(3));

}  // namespace
