#include "visual/decision_evaluation.h"

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/screenshot_images.h"
#include "core/sha256.h"
#include "diagnostics/diagnostics_log.h"
#include "visual/decision_reply.h"

namespace quorvil::visual {
namespace {

bool is_stale(const VisualContextSession& session, const PreparedDecision& request) {
  return request.run_id != session.run_id || request.generation != session.generation;
}

core::Json encoded_frames(const PreparedDecision& request) {
  core::Json frames = core::Json::array();
  for (const auto& frame : request.frames) {
    const auto& raw = frame.raw_image;
    frames.push_back({{"capturedAtMs", frame.captured_at_ms},
                      {"encodedBytes", frame.bytes ? frame.bytes->size() : 0},
                      {"rawBytes", raw ? core::Json(raw->pixels.size()) : core::Json(nullptr)},
                      {"width", raw ? core::Json(raw->width) : core::Json(nullptr)},
                      {"height", raw ? core::Json(raw->height) : core::Json(nullptr)}});
  }
  return frames;
}

core::Json selected_frames(const PreparedDecision& request) {
  core::Json frames = core::Json::array();
  for (const auto& frame : request.frames) {
    const std::string_view bytes = frame.bytes ? std::string_view(reinterpret_cast<const char*>(frame.bytes->data()),
                                                                  frame.bytes->size())
                                               : std::string_view();
    frames.push_back({{"frameId", fmt::format("{:016x}", frame.frame_id)},
                      {"capturedAtMs", frame.captured_at_ms},
                      {"observedUntilMs", frame.observed_until_ms},
                      {"imageHash", core::sha256_hex(bytes)}});
  }
  return frames;
}

// The verdict of a successful answer: its frames narrowed to the selection, or why not.
core::Status narrow_to_selection(const VisualContextSession& session, PreparedDecision& request,
                                 const DecisionAnswer& answer, std::uint64_t decision_at_ms) {
  if (answer.visual_reference < acceptance_threshold(request.visual_mode)) return core::ok();
  if (answer.selected_frame_ids) {
    std::vector<RingFrame> chosen;
    for (const std::uint64_t id : *answer.selected_frame_ids) {
      if (id >= request.frames.size()) return core::fail(std::string(kInvalidSelectedFrame));
      chosen.push_back(request.frames[id]);
    }
    request.frames = std::move(chosen);
  }
  const RingFrame* first = request.frames.empty() ? nullptr : &request.frames.front();
  log_visual_session_event(
      session, "timing_selection",
      {{"transcriptId", request.transcript_id},
       {"decisionAtMs", decision_at_ms},
       {"speechAtMs", request.speech_timestamp_ms},
       {"selectionPolicy", "pinned_speech_time"},
       {"capturedAtMs", first ? core::Json(first->captured_at_ms) : core::Json(nullptr)},
       {"captureMinusSpeechMs",
        first ? core::Json(static_cast<std::int64_t>(first->captured_at_ms) -
                           static_cast<std::int64_t>(request.speech_timestamp_ms))
              : core::Json(nullptr)}});
  if (!first) return core::fail(std::string(kNoBufferedScreen));
  return core::ok();
}

}  // namespace

core::Status finish_deferred_encodings(PreparedDecision& request, std::uint64_t frame_limit_bytes,
                                       double visual_reference) {
  if (visual_reference < acceptance_threshold(request.visual_mode)) return core::ok();
  for (auto& frame : request.frames) {
    if (!frame.raw_image) continue;
    const auto& raw = *frame.raw_image;
    auto png = core::encode_frame_png_within_budget(raw.pixels, raw.width, raw.height, frame_limit_bytes);
    if (!png) return std::unexpected(std::move(png.error()));
    frame.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*png));
  }
  return core::ok();
}

void evaluate_decision_result(VisualContextSession& session, PreparedDecision& request, DecisionOutcome& outcome,
                              std::uint64_t decision_at_ms) {
  if (is_stale(session, request)) return;
  if (outcome) {
    const auto& ids = outcome->selected_frame_ids;
    log_visual_session_event(session, "evaluated",
                             {{"transcriptId", request.transcript_id},
                              {"decisionAtMs", decision_at_ms},
                              {"selectedFrameIds", ids ? core::Json(*ids) : core::Json(nullptr)}});
    if (auto narrowed = narrow_to_selection(session, request, *outcome, decision_at_ms); !narrowed) {
      outcome = std::unexpected(std::move(narrowed.error()));
    }
  }
  log_visual_session_event(session, "frame_selection",
                           {{"transcriptId", request.transcript_id},
                            {"mode", request.visual_mode ? "visual" : "text"},
                            {"decisionAtMs", decision_at_ms},
                            {"speechAtMs", request.speech_timestamp_ms},
                            {"reservedImageHash", request.reserved_image_key},
                            {"selectedFrames", selected_frames(request)},
                            {"decisionSucceeded", outcome.has_value()}});
}

void evaluate_live_decision(VisualContextSession& session, PreparedDecision& request, DecisionOutcome& outcome,
                            std::uint64_t decision_at_ms, std::uint64_t frame_limit_bytes) {
  // An answer to a question of an earlier run or generation is only discarded: encoding
  // its frames would be work for nothing.
  if (is_stale(session, request)) return;
  const auto started = std::chrono::steady_clock::now();
  if (outcome) {
    if (auto encoded = finish_deferred_encodings(request, frame_limit_bytes, outcome->visual_reference); !encoded) {
      outcome = std::unexpected(std::move(encoded.error()));
    }
  }
  const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  diagnostics::append_diagnostics_event(
      session.visual_dir, "deferred_encoding_completed",
      {{"transcriptId", request.transcript_id},
       {"durationMs", duration.count()},
       {"success", outcome.has_value()},
       {"error", outcome ? core::Json(nullptr) : core::Json(outcome.error().message)},
       {"frameLimitBytes", frame_limit_bytes},
       {"frames", encoded_frames(request)}});
  evaluate_decision_result(session, request, outcome, decision_at_ms);
}

}  // namespace quorvil::visual
