// The buffer a released frame leaves for the next capture: its own allocation comes back
// once the last holder lets go, one at most is kept, and emptying the history gives it and
// every frame of the generation before back to the system.
#include <gtest/gtest.h>

#include "visual_commands/spare_frame_buffer.h"

namespace quorvil::visual_commands {
namespace {

visual::RawImage pixels_of(std::size_t bytes) {
  return {.width = 1, .height = static_cast<std::uint32_t>(bytes / 4), .pixels = std::vector<std::uint8_t>(bytes, 7)};
}

TEST(SpareFrameBufferTest, TheLastHolderLeavesTheFramesOwnBufferForTheNextCapture) {
  auto spare = std::make_shared<SpareFrameBuffer>();
  auto frame = spare->keep(pixels_of(64), 0);
  const auto* pixels = frame->pixels.data();
  auto holder = frame;
  frame.reset();
  EXPECT_EQ(spare->take().capacity(), 0u);  // still held
  holder.reset();
  const auto back = spare->take();
  EXPECT_EQ(back.data(), pixels);
  EXPECT_EQ(back.size(), 64u);
  EXPECT_EQ(spare->take().capacity(), 0u);  // taken once
}

TEST(SpareFrameBufferTest, OneBufferIsKeptTheLargerOne) {
  auto spare = std::make_shared<SpareFrameBuffer>();
  auto small = spare->keep(pixels_of(16), 0);
  auto large = spare->keep(pixels_of(64), 0);
  const auto* kept = large->pixels.data();
  small.reset();
  large.reset();
  auto again = spare->keep(pixels_of(32), 0);
  again.reset();
  EXPECT_EQ(spare->take().data(), kept);
}

TEST(SpareFrameBufferTest, EmptyingTheHistoryLeavesNoBufferNowOrLater) {
  auto spare = std::make_shared<SpareFrameBuffer>();
  auto before = spare->keep(pixels_of(64), 0);
  spare->keep(pixels_of(64), 0).reset();
  spare->clear(1);
  EXPECT_EQ(spare->take().capacity(), 0u);
  before.reset();  // of the generation before: not taken back
  EXPECT_EQ(spare->take().capacity(), 0u);
  spare->keep(pixels_of(64), 1).reset();
  EXPECT_EQ(spare->take().size(), 64u);

  // A frame that outlives the history goes back to the system.
  auto late = spare->keep(pixels_of(64), 1);
  spare.reset();
  late.reset();
}

}  // namespace
}  // namespace quorvil::visual_commands
