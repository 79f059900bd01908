/*
 * Maintains the ring of recent frames, compares previews with the saved baselines and ends the
 * session. A captured frame either extends the newest entry or is appended, after which old
 * entries are evicted by age and then by size. `buffered_bytes` must equal the sum of the counted
 * sizes in the ring, so code that adds or removes frames adjusts it in the same step. Events
 * describing state that is about to be cleared are logged before the clearing.
 */
#include "visual/visual_session.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "core/fatal.h"
#include "core/ids.h"
#include "core/sha256.h"
#include "diagnostics/diagnostics_log.h"
#include "visual/frame_preview.h"

namespace quorvil::visual {
namespace {

// The view borrows the vector's storage and must not outlive it.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Needs a non-empty ring. The size is subtracted first, while the front frame still exists.
void drop_oldest(VisualContextSession& session) {
  session.buffered_bytes -= counted_frame_size(session.frames.front());
  session.frames.pop_front();
}

void evict_by_age(VisualContextSession& session, std::uint64_t now_ms) {
  // Stopping below two frames keeps the newest one however old it is. With a limit of 30000 and
  // now at 50000, a frame last seen at 19000 goes and one last seen at 20000 stays. The loop may
  // stop at the first frame young enough because take_frame keeps the observed times in ascending
  // order.
  while (session.frames.size() >= 2) {
    const auto oldest = session.frames.front().observed_until_ms;
    // A clock value behind the frame counts as age 0; the unsigned subtraction would otherwise
    // wrap to a huge age.
    const std::uint64_t age = now_ms > oldest ? now_ms - oldest : 0;
    if (age <= session.max_frame_age_ms) break;
    drop_oldest(session);
  }
}

// Has no minimum of one frame. A frame just added still survives, because take_frame has already
// refused any that exceeds the byte limit alone, as well as a frame limit of 0.
void evict_by_size(VisualContextSession& session) {
  while (!session.frames.empty() &&
         (session.buffered_bytes > session.max_buffer_bytes || session.frames.size() > session.max_buffer_frames)) {
    drop_oldest(session);
  }
}

// Stores the frame; true when it became a new frame of the ring.
bool take_frame(VisualContextSession& session, std::uint64_t captured_at_ms, SharedBytes bytes,
                std::uint64_t frame_id) {
  const std::size_t length = bytes->size();
  if (length == 0 || session.max_buffer_frames == 0 || length > session.max_buffer_bytes) return false;
  if (!session.frames.empty()) {
    auto& newest = session.frames.back();
    if (captured_at_ms < newest.observed_until_ms) return false;
    // Only the newest frame is compared: ids 1, 2, 1 in a row give three entries, not two.
    if (frame_id == newest.frame_id) {
      newest.observed_until_ms = captured_at_ms;
      // Time has moved on although nothing was added, so older frames may have expired.
      evict_by_age(session, captured_at_ms);
      return false;
    }
  }
  session.frames.push_back(RingFrame{.bytes = std::move(bytes),
                                     .captured_at_ms = captured_at_ms,
                                     .observed_until_ms = captured_at_ms,
                                     .frame_id = frame_id,
                                     .raw_image = nullptr});
  session.buffered_bytes += length;
  evict_by_age(session, captured_at_ms);
  evict_by_size(session);
  return true;
}

// Works out the outcome afterwards from the ring as it was before the push. The tests run in the
// order of the push itself: the session's state, the size cap, then the ring's own rules. A frame
// captured at 100 when the newest was observed until 120 gives "out_of_order".
std::string capture_reason(bool active, bool oversize, bool stored, const core::Json& before,
                           std::uint64_t captured_at_ms, std::uint64_t frame_id) {
  if (!active) return "inactive";
  if (oversize) return "oversized";
  if (stored) return "new_frame";
  if (before.empty()) return "buffer_rejected";
  const auto& newest = before.back();
  if (newest["observedUntilMs"].get<std::uint64_t>() > captured_at_ms) return "out_of_order";
  if (newest["frameId"].get<std::string>() == std::to_string(frame_id)) return "stable_frame";
  return "buffer_rejected";
}

// Compares by frame id and not by whole summary, since a frame seen again changes its
// observedUntilMs without leaving the ring.
core::Json evicted_frames(const core::Json& before, const core::Json& after) {
  std::set<std::string> kept;
  for (const auto& frame : after) kept.insert(frame["frameId"].get<std::string>());
  core::Json evicted = core::Json::array();
  for (const auto& frame : before) {
    if (!kept.contains(frame["frameId"].get<std::string>())) evicted.push_back(frame);
  }
  return evicted;
}

// JSON has no NaN or infinity, so those become null just like a missing value.
core::Json optional_number(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

core::Json preview_id(const std::optional<Preview>& preview) {
  if (!preview) return nullptr;
  return core::sha256_hex(as_text(*preview));
}

}  // namespace

VisualContextSession new_visual_capture_session(std::filesystem::path visual_dir) {
  VisualContextSession session;
  session.visual_dir = std::move(visual_dir);
  // From the system's entropy source only: without it no run id can be trusted to be new.
  auto run_id = core::new_entropy_uuid_hex();
  if (!run_id) core::fatal_error("Could not start screen context: " + run_id.error().message);
  // Inserting from the back leaves the smaller offsets valid: 32 digits become groups of 8, 4, 4,
  // 4 and 12.
  for (std::size_t at : {20, 16, 12, 8}) run_id->insert(at, 1, '-');
  session.run_id = std::move(*run_id);
  return session;
}

bool writes_details(const VisualContextSession& session) { return session.full_diagnostics && !session.halted; }

void log_visual_session_event(const VisualContextSession& session, std::string_view event, core::Json details) {
  if (session.halted) return;
  if (!session.full_diagnostics && event != "options_persist_failed" && event != "speech_association_failed") return;
  diagnostics::append_diagnostics_event(session.visual_dir, event, std::move(details));
}

// The same amount is added on entry and subtracted on eviction, so a frame's `raw_image` must not
// be set or cleared inside the ring without correcting `buffered_bytes`.
std::uint64_t counted_frame_size(const RingFrame& frame) {
  return frame.raw_image ? frame.raw_image->pixels.size() : frame.bytes->size();
}

std::string frame_image_key(const RingFrame& frame) {
  // The prefix keeps these keys apart from the digests, which hold only hex digits.
  if (frame.raw_image) return "raw:" + std::to_string(frame.captured_at_ms);
  return core::sha256_hex(as_text(*frame.bytes));
}

core::Json frame_summary(const RingFrame& frame) {
  // As text the 64-bit id stays exact for readers that hold JSON numbers as doubles;
  // capture_reason and evicted_frames also read it back as a string.
  return {{"frameId", std::to_string(frame.frame_id)},
          {"capturedAtMs", frame.captured_at_ms},
          {"observedUntilMs", frame.observed_until_ms},
          {"bytes", frame.bytes->size()}};
}

core::Json snapshot_frame_ring(const VisualContextSession& session) {
  core::Json frames = core::Json::array();
  for (const auto& frame : session.frames) frames.push_back(frame_summary(frame));
  return frames;
}

bool push_captured_frame(VisualContextSession& session, std::uint64_t captured_at_ms, SharedBytes bytes,
                         std::uint64_t frame_id) {
  const bool detailed = session.full_diagnostics;
  // The snapshot, the hash and the length are taken before the push, which changes the ring and
  // moves `bytes` away.
  core::Json before = detailed ? snapshot_frame_ring(session) : core::Json();
  std::string hash = detailed ? core::sha256_hex(as_text(*bytes)) : std::string();
  const bool active = session.accepting;
  const std::size_t length = bytes->size();
  const bool oversize = length > kMaxAcceptedFrameBytes;
  // The order short-circuits: an inactive session or an oversized frame leaves the ring untouched.
  const bool stored = active && !oversize && take_frame(session, captured_at_ms, std::move(bytes), frame_id);
  if (writes_details(session)) {
    core::Json after = snapshot_frame_ring(session);
    core::Json details = {
        {"capturedAtMs", captured_at_ms},
        {"bytes", length},
        {"newFrame", stored},
        {"active", active},
        {"oversize", oversize},
        {"frameId", std::to_string(frame_id)},
        {"imageHash", std::move(hash)},
        {"captureReason", capture_reason(active, oversize, stored, before, captured_at_ms, frame_id)},
        {"bufferBytes", session.buffered_bytes},
        {"bufferCount", session.frames.size()},
        {"evictedFrames", evicted_frames(before, after)},
        {"generation", session.generation},
    };
    // Moved only now, because evicted_frames has to read it while the details are built.
    details["bufferFrames"] = std::move(after);
    log_visual_session_event(session, "capture", std::move(details));
  }
  return stored;
}

void replace_frame_ring(VisualContextSession& session, RingFrame frame) {
  session.frames.clear();
  // Counted before the frame is moved into the ring. The ring's limits are not applied here.
  session.buffered_bytes = counted_frame_size(frame);
  session.frames.push_back(std::move(frame));
}

void update_capture_context(VisualContextSession& session, Preview preview) {
  std::optional<double> capture_delta;
  if (session.capture_baseline) capture_delta = changed_fraction(preview, *session.capture_baseline);
  std::optional<double> visual_delta;
  if (session.visual_baseline) visual_delta = changed_fraction(preview, *session.visual_baseline);
  // Without a baseline there is no transition, and a change of exactly 0.5 is not enough.
  const bool major = capture_delta && *capture_delta > 0.5;
  // Logged before `preview` is moved into the session, since the event hashes it.
  if (writes_details(session)) {
    log_visual_session_event(
        session, "local_preview",
        {{"previewId", core::sha256_hex(as_text(preview))},
         {"width", kPreviewWidth},
         {"height", kPreviewHeight},
         {"bytes", preview.size()},
         {"captureDelta", optional_number(capture_delta)},
         {"currentFrame", session.frames.empty() ? core::Json(nullptr) : frame_summary(session.frames.back())},
         {"captureBaselineId", preview_id(session.capture_baseline)},
         {"visualBaselineId", preview_id(session.visual_baseline)},
         {"visualDelta", optional_number(visual_delta)},
         {"changedPixelChannelSumThreshold", kChangedCellChannelSum},
         {"visualChangeFractionThreshold", 0.2},
         {"captureContextTransitionThreshold", 0.5}});
  }
  if (major) {
    // Logged ahead of the reset so that "hadContext" tells whether there was a context to lose.
    if (writes_details(session)) {
      log_visual_session_event(session, "capture_context",
                               {{"reason", "major_transition"},
                                {"hadContext", session.capture_context.has_value()},
                                {"delta", optional_number(capture_delta)}});
    }
    session.capture_context.reset();
  }
  session.latest_preview = std::move(preview);
}

void pause_visual_frame_buffer(VisualContextSession& session) {
  // The counts have to be read here; the steps below set them to zero.
  if (writes_details(session)) {
    log_visual_session_event(session, "lifecycle",
                             {{"action", "pause"},
                              {"generation", session.generation},
                              {"pendingCount", session.pending_decisions.size()},
                              {"bufferBytes", session.buffered_bytes},
                              {"reservationCount", session.reserved_image_keys.size()}});
  }
  session.accepting = false;
  // Work that noted the earlier generation can tell by the mismatch that it is stale. The saved
  // references, image files and completed transcripts are left alone.
  ++session.generation;
  session.frames.clear();
  session.buffered_bytes = 0;
  session.pending_decisions.clear();
  session.reserved_image_keys.clear();
  session.visual_decision_pending = false;
  session.capture_context.reset();
  session.latest_preview.reset();
  session.visual_baseline.reset();
  session.capture_baseline.reset();
  session.cached_images.clear();
  session.dialogue.clear();
}

void stop_visual_session(VisualContextSession& session) {
  // With details on, a stop logs two events, "stop" and then "pause", both with the generation
  // before its increase: at generation 3 both say 3 and the session ends at 4.
  if (writes_details(session)) {
    log_visual_session_event(session, "lifecycle", {{"action", "stop"}, {"generation", session.generation}});
  }
  pause_visual_frame_buffer(session);
  session.stopped = true;
}

void finish_visual_session(VisualContextSession& session) {
  if (writes_details(session)) {
    log_visual_session_event(session, "lifecycle",
                             {{"action", "finish"},
                              {"pendingCount", session.pending_decisions.size()},
                              {"generation", session.generation}});
  }
  // Unlike a pause, this leaves the generation, pending decisions, frames, cached images and
  // reserved keys in place, so decisions already submitted do not become stale.
  session.accepting = false;
  session.stopped = true;
  session.dialogue.clear();
}

}  // namespace quorvil::visual
