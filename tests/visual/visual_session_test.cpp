// A recording's screen-context session: which frames its ring keeps and how each push is
// reported, the change measured on previews, and what a pause, a stop and a finish forget.
#include <gtest/gtest.h>

#include "core/ids.h"
#include "core/sha256.h"
#include "support/temp_dir.h"
#include "visual/frame_preview.h"
#include "visual/visual_fixtures.h"
#include "visual/visual_session.h"

namespace quorvil::visual {
namespace {

using fixtures::diagnostics_lines;
using fixtures::events_named;
using fixtures::shared_bytes;

// The tests feed frames and previews into a session and compare its fields with the events it
// appends to the folder's diagnostics. A push either adds a frame, extends the time the newest one
// was observed, or is refused, and old frames leave from the front of the ring. Previews are
// compared with a baseline to decide whether the speech context still holds. Pause, stop and
// finish then clear different parts of the same state, and the generation number rises with a
// pause or a stop but not with a finish.
struct Push {
  std::uint64_t at_ms;
  std::uint64_t frame_id;
  std::size_t length = 100;
};

// The result, reason and evicted ids describe the last push only, while ring_ids and
// newest_observed_ms describe the ring after all pushes. The observed time is checked only if the
// ring holds a frame, so 0 is a filler for the refused cases.
struct IntakeCase {
  const char* name;
  std::vector<Push> pushes;
  bool paused = false;
  bool last_result;
  std::vector<std::uint64_t> ring_ids;
  std::uint64_t newest_observed_ms;
  const char* reason;
  std::vector<std::string> evicted;
};

// Frame i arrives at i × 100 ms, so 33 frames span only 3.2 s and the oldest leaves because of the
// count, not its age.
std::vector<Push> new_frames(int count) {
  std::vector<Push> pushes;
  for (int i = 1; i <= count; ++i) pushes.push_back({static_cast<std::uint64_t>(i) * 100, static_cast<std::uint64_t>(i)});
  return pushes;
}

// The parameter is whether full diagnostics are on, so each test runs once in either mode.
class VisualSessionTest : public ::testing::TestWithParam<bool> {};

TEST_P(VisualSessionTest, RingKeepsAndReportsEachPush) {
  const bool full = GetParam();
  fixtures::DiagnosticsMode mode(full);
  // Age is measured back from the current push. At 31,000 ms a frame last seen at 0 is dropped,
  // while one from 20,000 is 11 s old and stays. Seeing a frame again renews it: frame 2, captured
  // at 1,000 and seen at 31,000, survives while frame 1 goes. An out-of-order push leaves the
  // newest observed time at 5,000.
  const std::vector<IntakeCase> cases = {
      {"stable 10 s apart", {{1000, 1}, {11000, 1}}, false, false, {1}, 11000, "stable_frame", {}},
      {"out of order", {{5000, 1}, {4000, 2}}, false, false, {1}, 5000, "out_of_order", {}},
      {"new frame ages the oldest out", {{0, 1}, {20000, 2}, {31000, 3}}, false, true, {2, 3}, 31000, "new_frame",
       {"1"}},
      {"stable frame ages the oldest out", {{0, 1}, {1000, 2}, {31000, 2}}, false, false, {2}, 31000,
       "stable_frame", {"1"}},
      {"newest kept however old", {{0, 1}, {100000, 1}}, false, false, {1}, 100000, "stable_frame", {}},
      {"the 33rd frame", new_frames(33), false, true, {}, 3300, "new_frame", {"1"}},
      {"4 MiB exactly", {{10, 1, 4'194'304}}, false, true, {1}, 10, "new_frame", {}},
      {"one byte more", {{10, 1, 4'194'305}}, false, false, {}, 0, "oversized", {}},
      {"empty frame", {{10, 1, 0}}, false, false, {}, 0, "buffer_rejected", {}},
      {"paused session", {{10, 1}}, true, false, {}, 0, "inactive", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quorvil::testing::TempDir dir;
    auto session = new_visual_capture_session(dir.path());
    session.full_diagnostics = full;
    // A saved file's name is planted here to show that neither intake nor the pause touches the
    // saved set.
    session.saved_image_files.insert("kept.png");
    if (c.paused) pause_visual_frame_buffer(session);
    bool result = false;
    for (const auto& push : c.pushes) {
      // Pushes of equal length carry identical bytes, yet differing ids are reported as new
      // frames: the id decides whether a frame is new, not its content.
      result = push_captured_frame(session, push.at_ms, shared_bytes(std::vector<std::uint8_t>(push.length, 7)),
                                   push.frame_id);
    }
    EXPECT_EQ(result, c.last_result);
    std::vector<std::uint64_t> ids;
    // The bytes are summed again from the ring, because buffered_bytes is a running total that
    // must follow every addition and eviction.
    std::uint64_t bytes = 0;
    for (const auto& frame : session.frames) {
      ids.push_back(frame.frame_id);
      bytes += frame.bytes->size();
    }
    // This case leaves ring_ids empty and checks the ends instead: 32 frames remain, 2 to 33.
    if (std::string(c.name) == "the 33rd frame") {
      ASSERT_EQ(ids.size(), 32u);
      EXPECT_EQ(ids.front(), 2u);
      EXPECT_EQ(ids.back(), 33u);
    } else {
      EXPECT_EQ(ids, c.ring_ids);
    }
    EXPECT_EQ(session.buffered_bytes, bytes);
    if (!session.frames.empty()) {
      EXPECT_EQ(session.frames.back().observed_until_ms, c.newest_observed_ms);
    }
    EXPECT_TRUE(session.saved_image_files.contains("kept.png"));
    const auto captures = events_named(dir.path(), "capture");
    if (!full) {
      EXPECT_TRUE(diagnostics_lines(dir.path()).empty());
      continue;
    }
    // Refused pushes are recorded too, so there is one event for each push. The check must stop
    // the test on a mismatch, since back() needs a non-empty list.
    ASSERT_EQ(captures.size(), c.pushes.size());
    const auto& last = captures.back();
    EXPECT_EQ(last["captureReason"], c.reason);
    EXPECT_EQ(last["newFrame"], c.last_result);
    EXPECT_EQ(last["bufferCount"], session.frames.size());
    EXPECT_EQ(last["bufferBytes"], session.buffered_bytes);
    // The ring in the event equals the ring after the push, so it has to be taken once evictions
    // are done.
    EXPECT_EQ(fixtures::unordered(last["bufferFrames"]), fixtures::unordered(snapshot_frame_ring(session)));
    std::vector<std::string> evicted;
    for (const auto& frame : last["evictedFrames"]) evicted.push_back(frame["frameId"].get<std::string>());
    EXPECT_EQ(evicted, c.evicted);
  }
}

TEST_P(VisualSessionTest, CaptureDetailsDescribeTheFrame) {
  const bool full = GetParam();
  fixtures::DiagnosticsMode mode(full);
  quorvil::testing::TempDir dir;
  auto session = new_visual_capture_session(dir.path());
  // The session's flag is on in both runs, so the process-wide mode alone decides whether anything
  // is recorded.
  session.full_diagnostics = true;
  session.generation = 3;
  const std::vector<std::uint8_t> bytes(50, 1);
  push_captured_frame(session, 1234, shared_bytes(bytes), 99);
  const auto captures = events_named(dir.path(), "capture");
  if (!full) {
    // The writer in normal mode keeps no frame details at all.
    EXPECT_TRUE(captures.empty());
    return;
  }
  ASSERT_EQ(captures.size(), 1u);
  const core::Json frame = {{"frameId", "99"}, {"capturedAtMs", 1234}, {"observedUntilMs", 1234}, {"bytes", 50}};
  const auto& d = captures[0];
  EXPECT_EQ(d["capturedAtMs"], 1234);
  EXPECT_EQ(d["bytes"], 50);
  EXPECT_EQ(d["active"], true);
  EXPECT_EQ(d["oversize"], false);
  EXPECT_EQ(d["frameId"], "99");
  // The hash covers the frame's whole content, here fifty bytes of value 1.
  EXPECT_EQ(d["imageHash"], core::sha256_hex(std::string(50, '\1')));
  EXPECT_EQ(d["generation"], 3);
  EXPECT_EQ(fixtures::unordered(d["bufferFrames"]), fixtures::unordered(core::Json::array({frame})));
  EXPECT_EQ(d["evictedFrames"], core::Json::array());
}

INSTANTIATE_TEST_SUITE_P(FullDiagnostics, VisualSessionTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "full" : "normal"; });

// The default length is 64 × 36 cells of three colour bytes, 6,912 in all.
Preview filled(std::uint8_t value, std::size_t length = 6912) { return Preview(length, value); }

TEST(VisualSessionStateTest, CaptureContextFollowsMajorChanges) {
  fixtures::DiagnosticsMode mode(true);
  struct Case {
    const char* name;
    std::optional<Preview> baseline;
    Preview preview;
    std::optional<double> delta;
    bool cleared;
  };
  Preview half = filled(0);
  std::fill(half.begin(), half.begin() + 3456, 200);  // 1,152 of 2,304 cells changed
  // A difference of 24 leaves a cell unchanged and 25 changes it. A changed share of 0.5 keeps the
  // context and 1.0 clears it. A baseline of another length cannot be compared cell by cell and
  // counts as 1.0, whereas having no baseline gives no delta and clears nothing.
  const std::vector<Case> cases = {
      {"no baseline", std::nullopt, filled(0), std::nullopt, false},
      {"baseline of another length", filled(0, 300), filled(0), 1.0, true},
      {"the same", filled(0), filled(24), 0.0, false},
      {"half changed", filled(0), half, 0.5, false},
      {"all changed", filled(0), filled(25), 1.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quorvil::testing::TempDir dir;
    auto session = new_visual_capture_session(dir.path());
    session.full_diagnostics = true;
    session.capture_baseline = c.baseline;
    session.capture_context = SpeechCaptureContext{.recorded_at_ms = 5, .text = "said"};
    update_capture_context(session, c.preview);
    EXPECT_EQ(session.capture_context.has_value(), !c.cleared);
    EXPECT_EQ(session.latest_preview, c.preview);
    // The baseline stays as it was even when the context is cleared; only latest_preview is
    // replaced.
    EXPECT_EQ(session.capture_baseline, c.baseline);
    const auto previews = events_named(dir.path(), "local_preview");
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0]["captureDelta"], c.delta ? core::Json(*c.delta) : core::Json(nullptr));
    EXPECT_EQ(previews[0]["visualDelta"], nullptr);
    EXPECT_EQ(previews[0]["currentFrame"], nullptr);
    EXPECT_EQ(previews[0]["width"], 64);
    EXPECT_EQ(previews[0]["height"], 36);
    const auto transitions = events_named(dir.path(), "capture_context");
    ASSERT_EQ(transitions.size(), c.cleared ? 1u : 0u);
    if (c.cleared) {
      EXPECT_EQ(transitions[0]["hadContext"], true);
    }
  }
}

TEST(VisualSessionStateTest, FrameDownsampleReadsSixteenSamplesACell) {
  // Each pixel's blue is its column, green its row and red their sum: a cell's mean follows
  // from the four columns and four rows it samples.
  RawImage frame{.width = 128, .height = 72, .pixels = {}};
  for (std::uint32_t y = 0; y < 72; ++y) {
    for (std::uint32_t x = 0; x < 128; ++x) {
      // The source stores blue, green, red and a fourth byte, while the preview is red first,
      // hence blue at offset 2 below. The largest sum, 127 + 71 = 198, fits in a byte.
      frame.pixels.insert(frame.pixels.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                               static_cast<std::uint8_t>(x + y), 255});
    }
  }
  const auto preview = downsample_frame_rgb(frame, 64, 36);
  ASSERT_EQ(preview.size(), 6912u);
  for (int y : {0, 17, 35}) {
    for (int x : {0, 40, 63}) {
      // Columns ⌊(8x + 2k + 1)·128 / 512⌋ for k = 0…3 are 2x, 2x, 2x + 1, 2x + 1; rows likewise.
      const int blue = (2 * x + 2 * x + 2 * x + 1 + 2 * x + 1) / 4;
      // The true mean ends in a half that integer division drops: row 17 samples 34, 34, 35 and
      // 35, giving 138 / 4 = 34.
      const int green = (2 * y + 2 * y + 2 * y + 1 + 2 * y + 1) / 4;
      const std::size_t at = (static_cast<std::size_t>(y) * 64 + x) * 3;
      EXPECT_EQ(preview[at + 2], blue) << x << "," << y;
      EXPECT_EQ(preview[at + 1], green) << x << "," << y;
      // Red is averaged from the sums, so its two halves add up to a whole: at x = 40, y = 17 it
      // is 115, although blue 80 and green 34 make 114.
      EXPECT_EQ(preview[at], 2 * x + 2 * y + 1) << x << "," << y;
    }
  }
  EXPECT_TRUE(downsample_frame_rgb(frame, 0, 36).empty());
  frame.pixels.pop_back();
  // One byte short of 128 × 72 × 4 makes the frame unusable, and the result is empty rather than
  // partial.
  EXPECT_TRUE(downsample_frame_rgb(frame, 64, 36).empty());
}

TEST(VisualSessionStateTest, PauseStopAndFinishForgetWhatTheyShould) {
  fixtures::DiagnosticsMode mode(true);
  quorvil::testing::TempDir dir;
  auto session = new_visual_capture_session(dir.path());
  EXPECT_EQ(core::canonical_uuid(session.run_id), session.run_id);
  // Character 14 of the text form is the UUID's version digit, and 4 marks a random one.
  EXPECT_EQ(session.run_id[14], '4');
  session.full_diagnostics = true;
  push_captured_frame(session, 10, shared_bytes({1, 2, 3}), 1);
  // Each kind of state gets a value first, so that the checks after the pause can tell cleared
  // from never set.
  session.pending_decisions["t1"] = 3;
  session.reserved_image_keys.insert("k");
  session.references.push_back(VisualReference{.image_file = "a.png"});
  session.saved_image_files.insert("a.png");
  session.saved_bytes = 9;
  session.dialogue = "hello";
  session.latest_preview = filled(1);
  session.capture_baseline = filled(1);
  session.visual_decision_pending = true;
  const std::string run_id = session.run_id;

  pause_visual_frame_buffer(session);
  EXPECT_FALSE(session.accepting);
  EXPECT_EQ(session.generation, 1u);
  EXPECT_TRUE(session.frames.empty());
  EXPECT_EQ(session.buffered_bytes, 0u);
  EXPECT_TRUE(session.pending_decisions.empty());
  EXPECT_TRUE(session.reserved_image_keys.empty());
  EXPECT_TRUE(session.dialogue.empty());
  EXPECT_FALSE(session.latest_preview || session.capture_baseline || session.visual_decision_pending);
  // What is already saved outlives a pause: the references and the saved byte total remain.
  EXPECT_EQ(session.references.size(), 1u);
  EXPECT_EQ(session.saved_bytes, 9u);
  EXPECT_EQ(session.run_id, run_id);
  EXPECT_FALSE(push_captured_frame(session, 20, shared_bytes({1}), 2));

  stop_visual_session(session);
  EXPECT_TRUE(session.stopped);
  EXPECT_EQ(session.generation, 2u);
  const auto lifecycle = events_named(dir.path(), "lifecycle");
  // The pause gives one event and the stop two. All carry the generation from before the step
  // raised it: 0 for the pause, 1 for both of the stop's.
  ASSERT_EQ(lifecycle.size(), 3u);
  EXPECT_EQ(fixtures::unordered(lifecycle[0]),
            fixtures::unordered({{"action", "pause"}, {"generation", 0}, {"pendingCount", 1}, {"bufferBytes", 3},
                                {"reservationCount", 1}}));
  EXPECT_EQ(lifecycle[1]["action"], "stop");
  EXPECT_EQ(lifecycle[1]["generation"], 1);
  EXPECT_EQ(lifecycle[2]["generation"], 1);

  auto finishing = new_visual_capture_session(dir.path());
  EXPECT_NE(finishing.run_id, run_id);
  finishing.pending_decisions["t2"] = 1;
  finishing.dialogue = "words";
  // Unlike a pause, a finish keeps the pending decisions and the generation, while it still closes
  // intake and drops the dialogue.
  finish_visual_session(finishing);
  EXPECT_FALSE(finishing.accepting);
  EXPECT_TRUE(finishing.stopped);
  EXPECT_TRUE(finishing.dialogue.empty());
  EXPECT_EQ(finishing.pending_decisions.size(), 1u);
  EXPECT_EQ(finishing.generation, 0u);

  // A halted session writes nothing more.
  const auto written = diagnostics_lines(dir.path()).size();
  session.halted = true;
  pause_visual_frame_buffer(session);
  EXPECT_EQ(diagnostics_lines(dir.path()).size(), written);
}

}  // namespace
}  // namespace quorvil::visual
