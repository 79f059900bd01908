// A live answer on its way to the commit: the threshold of each mode, the selection that
// narrows the frames, the deferred encoding of raw frames, stale answers, and the lines each
// step leaves.
#include <gtest/gtest.h>

#include "core/png_codec.h"
#include "core/screenshot_images.h"
#include "support/temp_dir.h"
#include "visual/decision_commit.h"
#include "visual/decision_evaluation.h"
#include "visual/commit_fixture.h"
#include "visual/visual_fixtures.h"

namespace quorvil::visual {
namespace {

using fixtures::events_named;
using fixtures::frame_of;
using fixtures::pending_request;

// The ids are zero-based positions in the request's frame list, not RingFrame::frame_id: {1, 0}
// picks the second frame and then the first.
DecisionOutcome selecting(double visual_reference, std::vector<std::uint64_t> ids) {
  return DecisionAnswer{.visual_reference = visual_reference, .change_request = 0, .selected_frame_ids = std::move(ids)};
}

// Builds a frame whose picture exists only as raw pixels, 16 by 8 at 4 bytes each. Every byte has
// the same value, so channel order can't affect a comparison.
RingFrame pixel_frame(std::uint64_t captured_at_ms, std::uint64_t frame_id, std::uint8_t shade) {
  auto raw = std::make_shared<RawImage>();
  raw->width = 16;
  raw->height = 8;
  raw->pixels.assign(16 * 8 * 4, shade);
  // A one-byte placeholder stands where the PNG will go, which lets a test tell an encoded frame
  // from an untouched one by its size.
  return {.bytes = fixtures::shared_bytes({0}),
          .captured_at_ms = captured_at_ms,
          .observed_until_ms = captured_at_ms + 500,
          .frame_id = frame_id,
          .raw_image = std::move(raw)};
}

// Tests run a request through settle, which evaluates and then commits it, and read the outcome
// and frames as evaluation left them.
class DecisionEvaluationTest : public ::testing::Test {
 protected:
  DecisionEvaluationTest() { session.full_diagnostics = true; }

  // Evaluates, then commits as the storage step does; the commit's answer.
  core::Result<std::vector<VisualReference>> settle(PreparedDecision request, DecisionOutcome outcome) {
    // Evaluation changes the request and the outcome in place: it can reorder or encode frames and
    // turn an answer into a failure. 20,000 is the decision time in ms and 4,194,304 the byte
    // limit for a frame.
    evaluate_live_decision(session, request, outcome, 20'000, 4'194'304);
    last_outcome = outcome;
    // Copied after evaluation but before the request is moved into the commit, which leaves
    // nothing reliable to read.
    last_frames = request.frames;
    return commit_visual_reference(session, std::move(request), outcome);
  }

  std::vector<core::Json> lines(std::string_view event) const { return events_named(session.visual_dir, event); }

  // Inside this namespace the name resolves to quorvil::testing, not to GoogleTest's own testing
  // namespace. It must stay above the session, whose initialiser uses the path.
  testing::TempDir dir;
  fixtures::DiagnosticsMode full{true};
  VisualContextSession session = new_visual_capture_session(dir / "visual-context");
  // Starts as a failure, so a test that forgets to call settle can't mistake it for an answer.
  DecisionOutcome last_outcome = core::fail("not evaluated");
  std::vector<RingFrame> last_frames;
};

TEST_F(DecisionEvaluationTest, VerdictsOfEachMode) {
  struct Case {
    std::string name;
    bool visual;
    DecisionOutcome outcome;
    std::size_t frames;
    std::string error;  // empty: the answer stands
    std::size_t kept_frames;
    bool timing;
  };
  // A timing line is expected when the score reaches its mode's threshold and the selection is
  // valid. The last row gets one too, although having no frame then turns its answer into a
  // failure. An invalid selection leaves the frames as they were.
  const Case cases[] = {
      {"visual positive", true, selecting(0.85, {0}), 1, "", 1, true},
      {"visual just below", true, selecting(0.84, {}), 1, "", 1, false},
      {"text positive keeps both", false, fixtures::answer(0.65), 2, "", 2, true},
      {"text just below", false, fixtures::answer(0.64), 2, "", 2, false},
      {"selection beyond the frames", true, selecting(0.9, {3}), 1, std::string(kInvalidSelectedFrame), 1, false},
      {"selection reorders", true, selecting(0.9, {1, 0}), 2, "", 2, true},
      {"no frame at all", false, fixtures::answer(0.9), 0, std::string(kNoBufferedScreen), 0, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RingFrame> frames;
    for (std::size_t i = 0; i < c.frames; ++i) {
      // The shade and frame id depend on both the row and the position, so no frame repeats an
      // earlier one: row 2 gives shades 40 and 47 and ids 20 and 21.
      frames.push_back(frame_of(fixtures::plain_png(8, 8, static_cast<std::uint8_t>(n * 20 + i * 7)), 7'800 + i, 8'000 + i,
                                static_cast<std::uint64_t>(n * 10 + i)));
    }
    const std::string id = "t" + std::to_string(n++);
    // Rows share one session and its log, so timing lines are compared as a difference and the
    // selection line is taken from the end.
    const auto before_timing = lines("timing_selection").size();
    auto committed = settle(pending_request(session, id, frames, c.visual), c.outcome);
    EXPECT_EQ(last_outcome ? std::string() : last_outcome.error().message, c.error);
    // The commit passes an evaluation failure on, while an answer below the threshold still
    // succeeds with nothing kept.
    EXPECT_EQ(committed.has_value(), c.error.empty());
    ASSERT_EQ(last_frames.size(), c.kept_frames);
    if (c.name == "selection reorders") {
      // Frames follow the order of the selection, so the request's second frame now comes first.
      EXPECT_EQ(last_frames[0].frame_id, frames[1].frame_id);
    }
    EXPECT_EQ(lines("timing_selection").size() - before_timing, c.timing ? 1u : 0u);
    const auto selection = lines("frame_selection").back();
    EXPECT_EQ(selection["transcriptId"], id);
    EXPECT_EQ(selection["mode"], c.visual ? "visual" : "text");
    EXPECT_EQ(selection["decisionSucceeded"], c.error.empty());
    EXPECT_EQ(selection["selectedFrames"].size(), c.kept_frames);
  }
}

TEST_F(DecisionEvaluationTest, TimingAndFrameLinesDescribeTheKeptFrame) {
  auto frame = frame_of(fixtures::plain_png(8, 8, 5), 7'800, 8'100, 255);
  ASSERT_TRUE(settle(pending_request(session, "line", {frame}, true), selecting(0.9, {0})));
  const auto timing = lines("timing_selection").at(0);
  EXPECT_EQ(timing["speechAtMs"], 9000);
  EXPECT_EQ(timing["capturedAtMs"], 7800);
  // 7800 - 9000 = -1200: a negative value means the screen was captured before the speech.
  EXPECT_EQ(timing["captureMinusSpeechMs"], -1200);
  EXPECT_EQ(timing["selectionPolicy"], "pinned_speech_time");
  EXPECT_EQ(timing["decisionAtMs"], 20000);
  const auto evaluated = lines("evaluated").at(0);
  // The evaluated line logs the position 0 as the answer gave it, while the selection line below
  // logs the frame's own id, 255, as sixteen hex digits.
  EXPECT_EQ(evaluated["selectedFrameIds"], core::Json::array({0}));
  const auto selected = lines("frame_selection").at(0)["selectedFrames"].at(0);
  EXPECT_EQ(selected["frameId"], "00000000000000ff");
  // The first 64 characters of the file name are the digest in hex; cutting there drops ".png".
  EXPECT_EQ(selected["imageHash"], fixtures::image_name(*frame.bytes).substr(0, 64));
  EXPECT_EQ(selected["observedUntilMs"], 8100);
}

TEST_F(DecisionEvaluationTest, APositiveAnswerEncodesRawFramesAndANegativeOneDoesNot) {
  for (const double reference : {0.2, 0.9}) {
    SCOPED_TRACE(reference);
    const std::string id = reference > 0.5 ? "kept" : "dropped";
    auto committed = settle(pending_request(session, id, {pixel_frame(8'000, reference > 0.5 ? 2 : 1, 60)}, true),
                            selecting(reference, {0}));
    ASSERT_TRUE(committed) << committed.error().message;
    // The encoding line is written for both scores, and reports success even when a low score
    // meant there was nothing to encode.
    const auto encoding = lines("deferred_encoding_completed").back();
    EXPECT_EQ(encoding["transcriptId"], id);
    EXPECT_EQ(encoding["success"], true);
    EXPECT_EQ(encoding["frameLimitBytes"], 4194304);
    const auto& frame = encoding["frames"].at(0);
    EXPECT_EQ(frame["rawBytes"], 16 * 8 * 4);
    EXPECT_EQ(frame["width"], 16);
    if (reference < 0.5) {
      EXPECT_EQ(frame["encodedBytes"], 1);  // the placeholder, never encoded
      EXPECT_TRUE(committed->empty());
      continue;
    }
    auto decoded = core::decode_png_rgb(*last_frames[0].bytes, last_frames[0].bytes->size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 16u);
    // Three bytes per pixel remain of the raw four, and each keeps the value 60, so the encoding
    // loses nothing of the colour.
    EXPECT_EQ(decoded->pixels, std::vector<std::uint8_t>(16 * 8 * 3, 60));
    EXPECT_EQ(frame["encodedBytes"], last_frames[0].bytes->size());
    ASSERT_EQ(committed->size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(session.visual_dir / committed->front().image_file));
  }
}

TEST_F(DecisionEvaluationTest, AnEncodingThatCannotFitFailsTheDecision) {
  auto request = pending_request(session, "big", {pixel_frame(8'000, 3, 1)}, true);
  DecisionOutcome outcome = selecting(0.9, {0});
  // Called directly, since settle fixes the limit at 4 MiB. Ten bytes can't hold even a PNG's
  // signature and header, so no encoding could fit.
  evaluate_live_decision(session, request, outcome, 1, 10);
  // The positive answer was replaced in place by the failure, which a later commit would then
  // receive.
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, core::kScreenshotBudgetTooSmall);
  const auto encoding = lines("deferred_encoding_completed").at(0);
  EXPECT_EQ(encoding["success"], false);
  EXPECT_EQ(encoding["error"], core::kScreenshotBudgetTooSmall);
  // The selection line is still written after the failure and marks the decision as unsuccessful.
  EXPECT_EQ(lines("frame_selection").at(0)["decisionSucceeded"], false);
}

TEST_F(DecisionEvaluationTest, AnAnswerAfterAPauseIsOnlyDiscarded) {
  auto request = pending_request(session, "late", {pixel_frame(8'000, 4, 9)}, true);
  // The request was made before this pause, so its generation, 0, is now behind the session's.
  pause_visual_frame_buffer(session);
  auto committed = settle(std::move(request), selecting(0.95, {0}));
  ASSERT_TRUE(committed);
  EXPECT_TRUE(committed->empty());
  std::vector<std::string> events;
  for (const auto& line : fixtures::diagnostics_lines(session.visual_dir)) events.push_back(line.event);
  // Evaluation and commit both receive the stale request, yet the log must show one discard, not
  // two.
  EXPECT_EQ(std::count(events.begin(), events.end(), "result_discarded"), 1);
  for (const char* absent : {"deferred_encoding_completed", "evaluated", "timing_selection", "frame_selection"}) {
    EXPECT_EQ(std::count(events.begin(), events.end(), absent), 0) << absent;
  }
  const auto discarded = lines("result_discarded").at(0);
  EXPECT_EQ(discarded["requestGeneration"], 0);
  EXPECT_EQ(discarded["currentGeneration"], session.generation);
}

TEST_F(DecisionEvaluationTest, WithoutFullDiagnosticsOnlyTheEncodingLineIsWritten) {
  // Switches off what the fixture's constructor turned on; it must come before settle, which
  // writes the lines.
  session.full_diagnostics = false;
  ASSERT_TRUE(settle(pending_request(session, "quiet", {pixel_frame(8'000, 5, 9)}, true), selecting(0.95, {0})));
  EXPECT_EQ(lines("deferred_encoding_completed").size(), 1u);
  EXPECT_TRUE(lines("evaluated").empty());
  EXPECT_TRUE(lines("frame_selection").empty());
}

}  // namespace
}  // namespace quorvil::visual
