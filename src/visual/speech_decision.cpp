/*
 * Decides whether an utterance or a screen change becomes a request to the model. Checks on the
 * session and the transcript id come first; then one frame is chosen from the session's ring and
 * tested against saved images, reserved image keys and the limits. A skipped utterance whose
 * screen is already saved is passed on to be associated with that image. Otherwise the transcript
 * id and image key are entered in the session, where later calls find them, and the request is
 * completed. Checks and entries rely on the session staying locked throughout.
 */
#include "visual/speech_decision.h"

#include <algorithm>
#include <string>

#include "core/code_points.h"
#include "visual/frame_preview.h"
#include "visual/saved_image_cache.h"
#include "visual/speech_association.h"

namespace quorvil::visual {
namespace {

std::string_view mode_name(DecisionMode mode) { return mode == DecisionMode::text ? "text" : "visual"; }

// Stops at zero, so a frame still observed after the asked time has age 0 instead of wrapping
// round to a huge number.
std::uint64_t ms_before(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Cuts off the fraction: 2.0625 s gives 2062. The product must fit the unsigned type, since
// converting a value out of its range is undefined.
std::uint64_t whole_ms(double seconds) { return static_cast<std::uint64_t>(seconds * 1000.0); }

// The newest frame taken at or before `at_ms` and seen recently enough before it.
const RingFrame* frame_on_screen_at(const VisualContextSession& session, std::uint64_t at_ms) {
  // Searching from the newest end makes the first match the newest. A frame captured at 10000 and
  // last observed at 12000 has age 3000 for time 15000 and age 0 for 11000. The pointer returned
  // leads into the ring and lasts only as long as that entry.
  for (auto it = session.frames.rbegin(); it != session.frames.rend(); ++it) {
    if (it->captured_at_ms <= at_ms && ms_before(at_ms, it->observed_until_ms) <= session.max_frame_age_ms) {
      return &*it;
    }
  }
  return nullptr;
}

// The saved screenshot a frame already is: by frame id for raw frames, else by content name.
std::optional<std::string> saved_file_of(const VisualContextSession& session, const RingFrame& frame,
                                         const std::string& image_key) {
  // A raw frame without an entry counts as unsaved; its key is not compared with the file names as
  // well.
  if (frame.raw_image) {
    auto found = session.saved_raw_frames.find(frame.frame_id);
    if (found == session.saved_raw_frames.end()) return std::nullopt;
    return found->second;
  }
  auto named = std::ranges::find_if(session.saved_image_files, [&](const std::string& f) { return f.starts_with(image_key); });
  if (named == session.saved_image_files.end()) return std::nullopt;
  return *named;
}

// Bytes held by the requests already pending, to which check_candidate adds the new frame's size
// before testing the limit.
std::uint64_t pinned_by_pending(const VisualContextSession& session) {
  std::uint64_t total = 0;
  for (const auto& [id, bytes] : session.pending_decisions) total += bytes;
  return total;
}

// How the session's capture context stands for an utterance, and what of it the model sees.
struct CaptureContextOffer {
  std::uint64_t ttl_ms = 0;
  std::string_view state = "absent";
  std::optional<LastSuccessfulCapture> capture;
};

// The state serves the log, while the text reaches the request only when "included". With a
// lifetime of 45000 and a context recorded at 100000, an utterance at 145000 still gets it with
// age 45000, and one at 145001 finds it "expired".
CaptureContextOffer offer_capture_context(const VisualContextSession& session, std::uint64_t speech_timestamp_ms) {
  CaptureContextOffer offer;
  offer.ttl_ms = session.options ? whole_ms(session.options->capture_context_seconds) : kDefaultCaptureContextTtlMs;
  if (!session.capture_context) return offer;
  const auto& context = *session.capture_context;
  // Zero switches the context off. Without this case an utterance in the very millisecond of the
  // recording would still be given it.
  if (offer.ttl_ms == 0) {
    // A context recorded after the utterance ends up "expired" too; comparing the times first
    // keeps the unsigned subtraction from wrapping.
    offer.state = "disabled";
  } else if (speech_timestamp_ms >= context.recorded_at_ms && speech_timestamp_ms - context.recorded_at_ms <= offer.ttl_ms) {
    offer.state = "included";
    offer.capture = LastSuccessfulCapture{.speech_context = context.text,
                                          .age_ms = speech_timestamp_ms - context.recorded_at_ms};
  } else {
    offer.state = "expired";
  }
  return offer;
}

// With no baseline or no preview the answer is false. A raw frame is scaled down from its own
// pixels, while other frames rely on the session's latest preview. A fraction of exactly 0.2 does
// not yet count as a change.
bool screen_changed_for(const VisualContextSession& session, const RingFrame& frame) {
  if (!session.capture_baseline) return false;
  std::optional<Preview> preview;
  if (frame.raw_image) {
    preview = downsample_frame_rgb(*frame.raw_image, kPreviewWidth, kPreviewHeight);
  } else {
    preview = session.latest_preview;
  }
  return preview && changed_fraction(*session.capture_baseline, *preview) > kScreenChangedFraction;
}

// The order settles which reason is reported when several apply. Blank text stops only an
// utterance, as a screen change may come without words. The id limit counts bytes, not characters,
// and is tested before the id is copied for the lookups.
std::optional<std::string_view> early_skip(const VisualContextSession& session, std::string_view transcript_id,
                                           std::string_view text, DecisionMode mode) {
  if (!session.accepting) return "inactive";
  if (mode == DecisionMode::text && core::trim_unicode_whitespace(text).empty()) return "empty_text";
  if (transcript_id.size() > kMaxTranscriptIdBytes) return "invalid_id";
  if (session.pending_decisions.contains(std::string(transcript_id))) return "already_pending";
  if (session.completed_transcripts.contains(std::string(transcript_id))) return "already_completed";
  return std::nullopt;
}

// The frame an utterance is judged on and everything that decides whether it is put to the
// model; `reason` is the skip, none for a submission.
struct CandidateCheck {
  // Points into the session's ring, so the check must be used before the ring changes.
  const RingFrame* frame = nullptr;
  std::uint64_t lookback_ms = 0;
  std::uint64_t target_at_ms = 0;
  std::uint64_t pinned_bytes = 0;
  std::string image_key;
  std::optional<std::string> saved_file;
  bool image_pending = false;
  std::optional<DuplicateMatch> duplicate;
  std::optional<std::string_view> reason;
};

CandidateCheck check_candidate(const VisualContextSession& session, std::uint64_t speech_timestamp_ms,
                               DecisionMode mode) {
  CandidateCheck check;
  check.lookback_ms = mode == DecisionMode::text && session.options ? whole_ms(session.options->lookback_seconds) : 0;
  // Aims at the screen shortly before the words ended up as a transcript line: with a lookback of
  // 2.5 s, speech at 60000 looks for the frame of 57500.
  check.target_at_ms = ms_before(speech_timestamp_ms, check.lookback_ms);
  check.frame = frame_on_screen_at(session, check.target_at_ms);
  // Falls back to the time of the speech itself, for instance when the first frame was captured
  // within the lookback.
  if (!check.frame) check.frame = frame_on_screen_at(session, speech_timestamp_ms);
  if (!check.frame) {
    check.reason = "no_candidate_frames";
    return check;
  }
  const RingFrame& frame = *check.frame;
  check.pinned_bytes = counted_frame_size(frame);
  check.image_key = frame_image_key(frame);
  if (session.options) {
    check.saved_file = saved_file_of(session, frame, check.image_key);
    check.image_pending = session.reserved_image_keys.contains(check.image_key);
  }
  if (!frame.raw_image) check.duplicate = find_duplicate_saved_image(session, *frame.bytes);
  // The first matching case wins, and the choice has consequences: only "image_already_saved" and
  // "image_near_duplicate" let prepare_speech_decision tie the utterance to an image. A reserved
  // key that also resembles a saved image is therefore reported as a near duplicate, which keeps
  // the utterance's link.
  if (check.saved_file) {
    check.reason = "image_already_saved";
  } else if (check.image_pending) {
    check.reason = check.duplicate ? "image_near_duplicate" : "image_pending";
  } else if (check.duplicate) {
    check.reason = "image_near_duplicate";
  } else if (session.pending_decisions.size() >= kMaxPendingDecisions) {
    // The new frame is counted along with the pending ones: 100,000,000 bytes pending and a frame
    // of 40,000,000 exceed the 134,217,728 allowed. A single frame above the limit is refused even
    // when nothing is pending.
    check.reason = "pending_limit";
  } else if (check.pinned_bytes + pinned_by_pending(session) > kMaxPinnedBytes) {
    check.reason = "pinned_bytes_limit";
  } else if (session.completed_transcripts.size() >= kMaxCompletedTranscripts ||
             session.references.size() >= kMaxCompletedTranscripts) {
    check.reason = "reference_limit";
  }
  return check;
}

// Runs before the reservation, so "pendingCount" leaves out the request being logged.
void log_candidate_check(const VisualContextSession& session, const PreparedDecision& request,
                         const CandidateCheck& check, DecisionMode mode) {
  if (!writes_details(session)) return;
  core::Json frames = core::Json::array();
  if (check.frame) frames.push_back(frame_summary(*check.frame));
  log_visual_session_event(
      session, check.reason ? "skipped" : "submitted",
      {{"transcriptId", request.transcript_id},
       {"speechTimestampMs", request.speech_timestamp_ms},
       {"segment", request.segment},
       {"precedingDialogue", request.preceding_dialogue},
       {"reason", check.reason ? core::Json(*check.reason) : core::Json(nullptr)},
       {"mode", mode_name(mode)},
       {"pendingCount", session.pending_decisions.size()},
       {"reservedImageHash", check.image_key},
       {"imageAlreadySaved", check.saved_file.has_value()},
       {"imagePending", check.image_pending},
       {"nearDuplicateRegions", check.duplicate ? duplicate_regions_json(check.duplicate->regions) : core::Json(nullptr)},
       {"targetAtMs", check.target_at_ms},
       {"lookbackMs", check.lookback_ms},
       {"frames", std::move(frames)}});
}

// Records the segment and dialogue as lengths in code points; their texts are in the event of
// log_candidate_check.
void log_request_prepared(const VisualContextSession& session, const PreparedDecision& request,
                          const CaptureContextOffer& offer, DecisionMode mode, std::uint64_t pinned_bytes) {
  if (!writes_details(session)) return;
  core::Json last = nullptr;
  if (offer.capture) last = {{"age_ms", offer.capture->age_ms}, {"speech_context", offer.capture->speech_context}};
  log_visual_session_event(session, "request_prepared",
                           {{"transcriptId", request.transcript_id},
                            {"mode", mode_name(mode)},
                            {"generation", request.generation},
                            {"segmentChars", core::utf8_to_code_points(request.segment).size()},
                            {"recentDialogueChars", core::utf8_to_code_points(request.preceding_dialogue).size()},
                            {"screenChanged", request.screen_changed},
                            {"lastSuccessfulCapture", std::move(last)},
                            {"captureContextTtlMs", offer.ttl_ms},
                            {"captureContextState", offer.state},
                            {"reservedImageHash", request.reserved_image_key},
                            {"pinnedBytes", pinned_bytes}});
}

}  // namespace

std::optional<PreparedDecision> prepare_speech_decision(VisualContextSession& session, std::string_view transcript_id,
                                                        std::uint64_t speech_timestamp_ms, std::string_view text,
                                                        DecisionMode mode) {
  if (auto reason = early_skip(session, transcript_id, text, mode)) {
    if (writes_details(session)) {
      log_visual_session_event(session, "skipped", {{"transcriptId", transcript_id}, {"reason", *reason}});
    }
    return std::nullopt;
  }

  PreparedDecision request;
  request.transcript_id = std::string(transcript_id);
  request.preceding_dialogue = session.dialogue;
  const auto points = core::utf8_to_code_points(text);
  // Cutting by code points never splits a multi-byte character; a line of 1,200 characters keeps
  // its first 1,000.
  request.segment = core::code_points_to_utf8(std::u32string_view(points).substr(0, kMaxSegmentChars));
  request.run_id = session.run_id;
  request.generation = session.generation;
  request.speech_timestamp_ms = speech_timestamp_ms;
  request.visual_mode = mode == DecisionMode::visual;

  const CandidateCheck check = check_candidate(session, speech_timestamp_ms, mode);
  log_candidate_check(session, request, check, mode);
  if (check.reason) {
    if (mode == DecisionMode::text && !core::trim_unicode_whitespace(request.segment).empty()) {
      std::optional<std::string> saved;
      if (*check.reason == "image_already_saved") saved = check.saved_file;
      // The dereference holds because check_candidate gives this reason only when it found a
      // duplicate.
      if (*check.reason == "image_near_duplicate") saved = check.duplicate->image_file;
      if (saved) {
        associate_speech_with_saved_image(session, *saved, transcript_id, speech_timestamp_ms, request.segment);
      }
    }
    return std::nullopt;
  }

  // Pending entry and key reservation are made together, and only after the last skip, so a
  // skipped call leaves neither behind.
  session.pending_decisions[request.transcript_id] = check.pinned_bytes;
  session.reserved_image_keys.insert(check.image_key);
  request.screen_changed = screen_changed_for(session, *check.frame);
  const auto offer = offer_capture_context(session, speech_timestamp_ms);
  request.last_successful_capture = offer.capture;
  request.reserved_image_key = check.image_key;
  // The request gets its own RingFrame and does not depend on the ring entry that `check.frame`
  // points at.
  request.frames.push_back(*check.frame);
  log_request_prepared(session, request, offer, mode, check.pinned_bytes);
  return request;
}

}  // namespace quorvil::visual
