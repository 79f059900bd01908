/*
 * Weighs the session's latest preview against its baseline and decides whether the capture
 * deserves a decision request. The change and the time since the last request are measured first,
 * then the first obstacle found becomes the logged reason, and only "pass" goes on to prepare a
 * request. A prepared request marks the session: the pending flag closes the gate until it is
 * cleared, and the preview becomes the baseline that later captures are measured against.
 */
#include "visual_commands/visual_gate.h"

#include <cmath>
#include <string>
#include <string_view>

#include "core/sha256.h"
#include "visual/frame_preview.h"
#include "visual/speech_decision.h"

namespace quorvil::visual_commands {
namespace {

// A hash of the preview's bytes, so equal ids in the log mean identical previews.
core::Json preview_id(const std::optional<visual::Preview>& preview) {
  if (!preview) return nullptr;
  return core::sha256_hex(std::string_view(reinterpret_cast<const char*>(preview->data()), preview->size()));
}

// None until both previews exist; a session without a baseline can therefore pass unmeasured.
std::optional<double> change_fraction(const visual::VisualContextSession& session) {
  if (!session.latest_preview || !session.visual_baseline) return std::nullopt;
  return visual::changed_fraction(*session.latest_preview, *session.visual_baseline);
}

// Fractions of a millisecond are dropped: 2.5 s gives 2500, 0.0004 s gives 0. Negative values and
// NaN fail the test and also give 0, as converting them to unsigned would be undefined.
std::uint64_t waiting_interval_ms(const commands::DecisionOptions& options) {
  const double ms = std::trunc(options.visual_interval_seconds * 1000.0);
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace

std::optional<visual::PreparedDecision> evaluate_visual_gate(visual::VisualContextSession& session,
                                                             std::uint64_t captured_at_ms) {
  const auto fraction = change_fraction(session);
  std::optional<std::uint64_t> elapsed;
  if (session.last_visual_gate_at_ms) {
    // A capture stamped before the last gate counts as 0 ms elapsed; the unsigned subtraction
    // would otherwise wrap to a huge wait and pass the interval.
    elapsed = captured_at_ms > *session.last_visual_gate_at_ms ? captured_at_ms - *session.last_visual_gate_at_ms : 0;
  }
  const auto& options = session.options;
  const std::optional<std::uint64_t> interval =
      options ? std::optional(waiting_interval_ms(*options)) : std::nullopt;
  std::string_view reason = "pass";
  if (!options) {
    reason = "unconfigured";
  } else if (!options->visual_detection_enabled) {
    reason = "disabled";
  } else if (session.visual_decision_pending) {
    reason = "pending";
  } else if (elapsed && *elapsed < *interval) {
    reason = "interval";
  } else if (!session.latest_preview) {
    reason = "no_preview";
  } else if (session.visual_baseline && fraction && *fraction < kVisualChangeFraction) {
    // The bound is exclusive: 0.19 stops here, 0.2 passes.
    reason = "unchanged";
  }
  if (visual::writes_details(session)) {
    visual::log_visual_session_event(
        session, "visual_gate",
        {{"timestampMs", captured_at_ms},
         {"reason", reason},
         {"intervalMs", interval ? core::Json(*interval) : core::Json(nullptr)},
         {"elapsedMs", elapsed ? core::Json(*elapsed) : core::Json(nullptr)},
         {"delta", fraction && std::isfinite(*fraction) ? core::Json(*fraction) : core::Json(nullptr)},
         {"threshold", kVisualChangeFraction},
         {"previewId", preview_id(session.latest_preview)},
         {"baselineId", preview_id(session.visual_baseline)},
         {"visualPending", session.visual_decision_pending}});
  }
  if (reason != "pass") return std::nullopt;
  const std::string id = "visual:" + std::to_string(captured_at_ms);
  auto request = visual::prepare_speech_decision(session, id, captured_at_ms, "", visual::DecisionMode::visual);
  if (!request) return std::nullopt;
  // The marks change only once a request exists, so a refused preparation leaves the next capture
  // free to try.
  session.visual_decision_pending = true;
  session.last_visual_gate_at_ms = captured_at_ms;
  session.visual_baseline = session.latest_preview;
  if (visual::writes_details(session)) {
    visual::log_visual_session_event(session, "visual_baseline",
                                     {{"transcriptId", id},
                                      {"evaluatedAtMs", captured_at_ms},
                                      {"baselineId", preview_id(session.visual_baseline)},
                                      {"reservedImageHash", request->reserved_image_key}});
  }
  return request;
}

}  // namespace quorvil::visual_commands
