// The capture intervals the processing loop gives the archive clock: placed by sample
// position on one anchor per stream, so that jittered deliveries still abut, and anchored
// again only where the stream really broke.
#include "capture/stream_ticks.h"

#include <gtest/gtest.h>

#include "capture/processing_core.h"
#include "support/capture_fakes.h"

namespace quorvil::capture {
namespace stream_ticks_test {

using namespace std::chrono_literals;

const MonoInstant kOrigin = MonoInstant(std::chrono::hours(200));

struct Break {
  std::string name;
  std::size_t at = 0;                   // the block from which it applies
  std::chrono::milliseconds late{0};    // every later block delivered this much later (lost audio)
  std::uint64_t generation = 1;         // from `at` on (a pause)
  std::uint64_t stream = 1;             // from `at` on (a new stream)
  std::size_t discontinuities = 0;      // blocks that do not start where the one before ended
  std::size_t epoch_changes = 0;
  std::size_t without_interval = 0;
};

// ±40 ms of delivery jitter, the same every run.
std::chrono::microseconds jitter(std::size_t k) {
  return std::chrono::microseconds(static_cast<std::int64_t>((k * 7919) % 80001) - 40000);
}

TEST(StreamTicksTest, JitteredDeliveriesAbutAndOnlyARealBreakAnchorsAgain) {
  const std::vector<Break> cases = {
      {"jitter only", 0, 0ms, 1, 1, 0, 0, 0},
      {"150 ms lost", 50, 150ms, 1, 1, 1, 0, 0},
      {"a pause", 50, 0ms, 2, 1, 0, 1, 0},
      {"a new stream", 50, 0ms, 1, 2, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessingParams params;
    params.microphone_enabled = false;
    params.microphone_rate = 16000;
    params.system_rate = 16000;
    ProcessingOutputs outputs;
    outputs.kept_pcm = std::make_shared<KeptPcm>();
    outputs.last_audible = std::make_shared<SharedInstant>(kOrigin);
    outputs.last_system_audio = std::make_shared<SharedOptionalInstant>();
    auto clock = std::make_shared<testing::RecordingArchiveClock>(CaptureOrigin{kOrigin, 0});
    outputs.archive_clock = clock;
    ProcessingCore core(params, outputs);
    for (std::size_t k = 0; k < 100; ++k) {
      const bool after = c.at > 0 && k >= c.at;
      CaptureChunk chunk;
      chunk.samples.assign(160, 0.1f);
      chunk.sample_rate = 16000;
      chunk.generation = after ? c.generation : 1;
      chunk.stream_id = after ? c.stream : 1;
      chunk.captured_at = kOrigin + 1s + (k + 1) * 10ms + jitter(k) + (after ? c.late : 0ms);
      const auto delivered = chunk.captured_at;
      core.accept(CaptureInput::System, std::move(chunk));
      core.process_ready({delivered + 100ms, 0});
    }
    const auto observations = clock->observations();
    ASSERT_EQ(observations.size(), 100u);
    std::size_t discontinuities = 0, epoch_changes = 0, without = 0;
    std::optional<CaptureInterval> previous;
    for (const auto& observation : observations) {
      const auto& side = observation.loopback;
      if (side.state != SideInterval::State::Available) {
        ++without;
        previous.reset();
        continue;
      }
      EXPECT_EQ(side.interval.end_us - side.interval.start_us, 10000u);
      if (previous && previous->epoch != side.interval.epoch) ++epoch_changes;
      else if (previous && previous->end_us != side.interval.start_us) ++discontinuities;
      previous = side.interval;
    }
    EXPECT_EQ(discontinuities, c.discontinuities);
    EXPECT_EQ(epoch_changes, c.epoch_changes);
    EXPECT_EQ(without, c.without_interval);
  }
}

}  // namespace stream_ticks_test
}  // namespace quorvil::capture
