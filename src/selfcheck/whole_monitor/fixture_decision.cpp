/*
 * Settles an attempt by comparing the evidence of its two passes. Stable passes send the ordinary
 * screenshot through the pixel checks, which end in that screenshot or a recorded rejection.
 * Passes that differ only in the pictures with the cursor shown leave a rejection record and ask
 * for a retry on the first attempt; other disagreements are recorded as a changed reference. The
 * gate is asked again between the steps, and its error then becomes the answer in place of the
 * verdict.
 */
#include "selfcheck/whole_monitor/fixture_decision.h"

#include <array>

#include "core/json_write.h"
#include "selfcheck/whole_monitor/failure_files.h"
#include "selfcheck/whole_monitor/scene_frame.h"
#include "selfcheck/fixture_marker_detection.h"

namespace quorvil::selfcheck {
namespace {

using Answer = FixtureAttemptAnswer;

// Exact equality with no tolerance: one differing byte makes two pictures different. The sizes
// count too, since the same bytes could be laid out as 2 by 3 or as 3 by 2.
bool same_picture(const WhitelistCapture& a, const WhitelistCapture& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// The expected size comes from the attempt, not from the picture, so a picture cannot vouch for
// its own size.
FrameStatistics statistics_of(const visual::FrameView& picture, const AttemptRecord& attempt,
                              const CursorPixels& cursor) {
  return compute_scene_frame_statistics(picture, attempt.width, attempt.height, cursor);
}

visual::FrameView view_of(const WhitelistCapture& capture) { return {capture.pixels, capture.width, capture.height}; }

// The pixel checks of stable passes: both pictures without the cursor show the scene and are
// the same, no picture is unclean, and the ordinary screenshot is exactly the pictures with the
// cursor. Stable passes took byte for byte the same pictures with the same cursor, so each
// check reads the first pass's pictures alone: the second's would answer alike.
bool pixels_accepted(const AttemptRecord& attempt, const PassEvidence& before,
                     const visual::CapturedScreenFrame& ordinary) {
  const auto& off = before.off_reference.capture;
  const auto& reference = before.reference.capture;
  if (!shows_scene(statistics_of(view_of(off), attempt, before.cursor))) return false;
  const std::array pictures{view_of(off), view_of(reference)};
  if (any_frame_unclean(pictures, attempt.width, attempt.height)) return false;
  return ordinary.width == attempt.width && ordinary.height == attempt.height && ordinary.pixels == reference.pixels;
}

// Records why stable passes were still turned down. The statistics are those of the ordinary
// screenshot even when a whitelisted picture failed the check, so the recorded counts need not
// show the cause.
Answer reject_pixels(const AttemptRecord& attempt, const PassEvidence& before,
                     const visual::CapturedScreenFrame& ordinary) {
  if (auto gate = attempt.gate(); !gate) return gate.error().message;
  const auto stats = statistics_of(ordinary, attempt, before.cursor);
  // Asked again after the scan and before anything is written: an attempt whose gate closed
  // meanwhile leaves no failure files from here.
  if (auto gate = attempt.gate(); !gate) return gate.error().message;
  auto value = core::to_json_value(stats);
  // The flag is no member of FrameStatistics, so it is added to the JSON alone; the raster
  // diagnostic below gets the plain statistics.
  if (value.is_object()) value["cursorReferenceVisible"] = true;
  const auto context = take_failure_context(attempt.app);
  write_ordinary_first_failure(attempt.fixture_dir, context, value);
  write_raster_diagnostic(attempt.fixture_dir, stats);
  record_whitelist_frame_mismatch();
  return std::string(kPixelsRejected);
}

bool reference_verified(const OverlayQueryStats& stats) {
  return stats.head.cursor_reference_visible == true && shows_scene(stats.frame) &&
         stats.tail.native_whitelist_capture && stats.tail.oneshot_request_completed &&
         stats.tail.oneshot_actor_ended && stats.tail.scene_owner_verified && stats.tail.scene_windows_verified &&
         stats.head.display_identity_matches;
}

// Everything agrees between the passes but the pictures with the cursor shown, which differ.
bool only_reference_differs(const PassEvidence& before, const PassEvidence& after) {
  for (const auto* pass : {&before, &after}) {
    const auto& off = pass->off_reference.stats;
    // The run with the cursor hidden is held to fewer proofs than the reference run, but its frame
    // must show the scene just the same.
    if (!off.tail.native_scene_verified || !shows_scene(off.frame)) return false;
    if (!reference_verified(pass->reference.stats)) return false;
  }
  const auto& off_before = before.off_reference.capture;
  const auto& off_after = after.off_reference.capture;
  if (!(before.candidate == after.candidate) || !(before.projection == after.projection) ||
      !(before.windows == after.windows) || !(before.cursor == after.cursor) ||
      off_before.width != off_after.width || off_before.height != off_after.height) {
    return false;
  }
  // A change here cannot be put down to the shown cursor, so it must not earn a retry.
  if (off_before.pixels != off_after.pixels) return false;
  const auto& ref_before = before.reference.capture;
  const auto& ref_after = after.reference.capture;
  return ref_before.height == ref_after.height && ref_before.pixels != ref_after.pixels;
}

// Nothing but the reference pictures disagreed: one record of the rejection, then a retry on
// the first attempt. Answers none to go on to the failure.
std::optional<Answer> reject_reference(const AttemptRecord& attempt) {
  if (auto gate = attempt.gate(); !gate) return gate.error().message;
  // Without an index no record is written and the answer is final: even a first attempt then gets
  // no retry.
  const auto index = take_rejection_index();
  if (!index) return record_reference_rejection_bound();
  // A record that cannot be written fails the case, so a retry is never asked for without its
  // record.
  if (auto written = write_reference_rejection(attempt.fixture_dir, *index, attempt.attempt); !written) {
    return record_case_failure_code(written.error().message);
  }
  if (auto gate = attempt.gate(); !gate) return gate.error().message;
  // Attempt 1 answers with the retry. Attempt 2 answers none, and decide_fixture_capture goes on
  // to record the failure and answer kReferenceChanged.
  if (attempt.attempt == 1) return RetryFixtureAttempt{};
  return std::nullopt;
}

}  // namespace

std::string finish_failed_attempt(const AttemptRecord& attempt, AttemptStage stage, std::string_view code,
                                  OverlayQueryStats stats) {
  // Set before the writes so that both files carry the code.
  stats = with_failure(std::move(stats), code);
  const auto context = take_failure_context(attempt.app);
  write_first_failure(attempt.fixture_dir,
                      stage == AttemptStage::BeforeWhitelist ? FailureStage::BeforeWhitelist
                                                             : FailureStage::AfterWhitelist,
                      context, stats);
  write_overlay_query(attempt.fixture_dir, stats);
  return record_case_failure_code(code);
}

FixtureAttemptAnswer decide_fixture_capture(const AttemptRecord& attempt, PassEvidence& before,
                                                    PassEvidence& after, visual::CapturedScreenFrame ordinary) {
  if (auto gate = attempt.gate(); !gate) return gate.error().message;
  // The cursor has to agree as well as the pixels, because pixels_accepted measures with the first
  // pass's cursor only.
  const bool stable = same_picture(before.off_reference.capture, after.off_reference.capture) &&
                      same_picture(before.reference.capture, after.reference.capture) && before.cursor == after.cursor;
  if (stable) {
    // Set before the write so the file carries it; the caller's `after` is changed too.
    after.stats.tail.controls_stable = true;
    write_overlay_query(attempt.fixture_dir, after.stats);
    if (!pixels_accepted(attempt, before, ordinary)) return reject_pixels(attempt, before, ordinary);
    // The checks take time, so an accepted screenshot is still withheld if the gate has closed by
    // now.
    if (auto gate = attempt.gate(); !gate) return gate.error().message;
    return ordinary;
  }
  if (only_reference_differs(before, after)) {
    if (auto answer = reject_reference(attempt)) return std::move(*answer);
  }
  // Picks the second pass's run that shows the disagreement. Equal reference pictures mean that
  // the hidden-cursor pictures or the cursor itself changed, so that run's statistics are
  // recorded; if the reference pictures differ, theirs are, even when both pairs do.
  const bool references_equal = same_picture(before.reference.capture, after.reference.capture);
  const auto& stats = references_equal ? after.off_reference.stats : after.reference.stats;
  const auto context = take_failure_context(attempt.app);
  write_first_failure(attempt.fixture_dir, FailureStage::ReferenceEquality, context, stats);
  write_overlay_query(attempt.fixture_dir, stats);
  record_native_whitelist_unstable();
  return std::string(kReferenceChanged);
}

}  // namespace quorvil::selfcheck
