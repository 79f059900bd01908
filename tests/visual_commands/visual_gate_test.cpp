// The live visual gate over a session: each reason in its order, the change measured on the
// 64 × 36 grids with its cell and fraction thresholds, the waiting interval to the
// millisecond, and the request a pass makes with its baseline.
#include <gtest/gtest.h>

#include "visual_commands/screen_context_fixture.h"
#include "visual_commands/visual_gate.h"

namespace quorvil::visual_commands {
namespace {

constexpr std::uint64_t kNow = 100'000;
// Three bytes for each of the 64 × 36 cells, 6912 in all.
constexpr std::size_t kGrid = std::size_t{visual::kPreviewWidth} * visual::kPreviewHeight * 3;

// Every cell holds the same value, so two such grids differ in all cells or in none, and the
// measured fraction is 0.0 or 1.0.
visual::Preview grid(std::uint8_t value, std::size_t size = kGrid) { return visual::Preview(size, value); }

class VisualGateTest : public fixtures::ScreenContextTest {
 protected:
  // A session with visual detection on, a frame on screen now and the preview `current`.
  visual::VisualContextSession session(std::optional<visual::Preview> current) {
    auto s = visual::new_visual_capture_session(m_folder);
    // The tests read the gate's reasons from the event log, so the session must write its events.
    s.full_diagnostics = true;
    commands::DecisionOptions options;
    options.visual_detection_enabled = true;
    options.visual_interval_seconds = 4;
    s.options = options;
    // Puts a frame last seen at kNow in the ring, so a pass has an image to ask about and reserve.
    visual::replace_frame_ring(s, fixtures::compact_frame(40, kNow - 10, kNow));
    s.latest_preview = std::move(current);
    return s;
  }
};

TEST_F(VisualGateTest, EachReasonInItsOrder) {
  struct Case {
    std::string name;
    std::function<void(visual::VisualContextSession&)> change;
    std::string reason;
    // Null stands for a gate that measured nothing: it stopped at an earlier check, or there was
    // no baseline to compare with.
    core::Json delta = nullptr;
  };
  // The preview is 50 everywhere. Against 26 each of the three bytes differs by 24, 72 per cell,
  // which does not count as changed; against 25 it is 75, which does. A baseline of another size
  // counts as wholly changed.
  const std::vector<Case> cases = {
      {"unconfigured wins over everything", [](auto& s) { s.options.reset(); s.visual_decision_pending = true; },
       "unconfigured"},
      {"detection off", [](auto& s) { s.options->visual_detection_enabled = false; }, "disabled"},
      {"a visual decision pending", [](auto& s) { s.visual_decision_pending = true; }, "pending"},
      {"3999 ms after the last request", [](auto& s) { s.last_visual_gate_at_ms = kNow - 3999; }, "interval"},
      {"no preview", [](auto& s) { s.latest_preview.reset(); }, "no_preview"},
      {"identical grids", [](auto& s) { s.visual_baseline = grid(50); }, "unchanged", 0.0},
      {"every cell off by 72", [](auto& s) { s.visual_baseline = grid(26); }, "unchanged", 0.0},
      {"every cell off by 75", [](auto& s) { s.visual_baseline = grid(25); }, "pass", 1.0},
      {"grids of two sizes", [](auto& s) { s.visual_baseline = grid(50, 30); }, "pass", 1.0},
      {"4000 ms after the last request", [](auto& s) { s.last_visual_gate_at_ms = kNow - 4000; }, "pass"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's events, so that exactly one gate line is found below.
    std::filesystem::remove(m_folder / "diagnostics.jsonl");
    auto s = session(grid(50));
    c.change(s);
    auto request = evaluate_visual_gate(s, kNow);
    const auto gate = lines("visual_gate");
    ASSERT_EQ(gate.size(), 1u);
    EXPECT_EQ(gate[0]["reason"], c.reason);
    EXPECT_EQ(gate[0]["delta"], c.delta);
    EXPECT_EQ(gate[0]["threshold"], 0.2);
    // The interval comes from the options, 4 seconds here, so without options there is none to
    // report.
    EXPECT_EQ(gate[0]["intervalMs"], c.reason == "unconfigured" ? core::Json(nullptr) : core::Json(4000));
    EXPECT_EQ(request.has_value(), c.reason == "pass");
  }
}

TEST_F(VisualGateTest, APassAsksAboutTheScreenAndMakesItTheBaseline) {
  auto s = session(grid(50));
  auto request = evaluate_visual_gate(s, kNow);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->transcript_id, "visual:100000");
  EXPECT_TRUE(request->visual_mode);
  EXPECT_TRUE(s.visual_decision_pending);
  EXPECT_EQ(s.last_visual_gate_at_ms, kNow);
  EXPECT_EQ(s.visual_baseline, grid(50));
  const auto baseline = lines("visual_baseline");
  ASSERT_EQ(baseline.size(), 1u);
  EXPECT_EQ(baseline[0]["transcriptId"], "visual:100000");
  EXPECT_EQ(baseline[0]["evaluatedAtMs"], kNow);
  EXPECT_EQ(baseline[0]["reservedImageHash"], request->reserved_image_key);
  // No request was made before this one, so there is no elapsed time.
  EXPECT_EQ(lines("visual_gate")[0]["elapsedMs"], nullptr);

  // While it is pending nothing more is asked; then the interval and a changed screen are needed.
  EXPECT_FALSE(evaluate_visual_gate(s, kNow + 5000));
  // No decision runs in this test, so its end is played by hand.
  s.visual_decision_pending = false;
  s.latest_preview = grid(200);
  EXPECT_FALSE(evaluate_visual_gate(s, kNow + 3000));
  // Counted from the pass at kNow: the refused call at kNow + 5000 did not move the time of the
  // last request. The screen has changed, but 3000 ms is short of 4000.
  EXPECT_EQ(lines("visual_gate").back()["elapsedMs"], 3000);
  // The first pass reserved the image then in the ring, so a different one takes its place. Now
  // 5000 ms have passed and each cell is off by 450 from the baseline.
  visual::replace_frame_ring(s, fixtures::compact_frame(90, kNow + 4900, kNow + 5000));
  EXPECT_TRUE(evaluate_visual_gate(s, kNow + 5000));
}

}  // namespace
}  // namespace quorvil::visual_commands
