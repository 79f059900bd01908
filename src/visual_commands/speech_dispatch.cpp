/*
 * Takes at most one due line off the speech queue per call and looks for the frame that fits the
 * line's end time less the lookback. Without such a frame the line is kept as dialogue only; with
 * one, it is prepared as a decision or goes back to the front of the queue. The history and
 * session locks are taken one after the other, never together. The queue is used without a lock of
 * its own, so callers must hold the state's lock, as OpenSession does.
 */
#include "visual_commands/speech_dispatch.h"

#include <cmath>
#include <optional>
#include <utility>

#include "core/code_points.h"
#include "diagnostics/diagnostics_log.h"
#include "visual/speech_decision.h"
#include "visual_commands/decision_task.h"

namespace quorvil::visual_commands {
namespace {

using visual::VisualContextSession;

// Stops at 0 instead of wrapping: speech ending at 1500 with a lookback of 2000 gives 0.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

std::size_t char_count(std::string_view text) { return core::utf8_to_code_points(text).size(); }

// Missing options and a value that is zero, negative or NaN all give 0; the negated comparison is
// what catches NaN. Fractions of a millisecond are cut off, so 1.2345 seconds gives 1234.
std::uint64_t lookback_ms(const std::optional<commands::DecisionOptions>& options) {
  if (!options || !(options->lookback_seconds > 0)) return 0;
  return static_cast<std::uint64_t>(std::trunc(options->lookback_seconds * 1000.0));
}

void clear_ring(VisualContextSession& session) {
  session.frames.clear();
  session.buffered_bytes = 0;
}

void preserve_dropped_words(ScreenContextRuntime& runtime) {
  // The exchange empties the queue's copy, so one batch of words enters the dialogue only once.
  const std::string words = std::exchange(runtime.speech_queue.preserved_context, {});
  if (words.empty()) return;
  core::PoisonableMutex::Guard guard(runtime.session->lock);
  if (guard.poisoned()) return;
  auto& session = runtime.session->session;
  visual::append_preceding_dialogue(session, words);
  if (visual::writes_details(session)) {
    visual::log_visual_session_event(session, "dialogue_preserved_after_backlog_trim", {{"chars", char_count(words)}});
  }
}

void record_miss(ScreenContextRuntime& runtime, const visual::SpeechQueueItem& item, std::uint64_t target) {
  {
    // The inner scope releases the session lock before the diagnostics event below is appended.
    core::PoisonableMutex::Guard guard(runtime.session->lock);
    if (!guard.poisoned()) {
      auto& session = runtime.session->session;
      visual::append_preceding_dialogue(session, item.text);
      if (visual::writes_details(session)) {
        visual::log_visual_session_event(session, "dialogue_preserved_without_frame",
                                         {{"transcriptId", item.transcript_id},
                                          {"chars", char_count(item.text)},
                                          {"contextLimitChars", visual::kMaxDialogueChars}});
      }
    }
  }
  diagnostics::append_diagnostics_event(runtime.visual_dir, "historical_frame_miss",
                                        {{"transcriptId", item.transcript_id},
                                         {"speechEndMs", item.speech_end_ms},
                                         {"targetAtMs", target},
                                         {"reason", "no_retained_frame_at_or_before_target"}});
}

// Whether the line waits: its frame's image is pending, or two decisions are.
bool must_defer(const VisualContextSession& session, std::uint64_t speech_end_ms) {
  const std::uint64_t m =
      session.options ? saturating_sub(speech_end_ms, lookback_ms(session.options)) : speech_end_ms;
  // Goes from the newest frame back. With m = 8000, a frame captured at 7000 and last observed at
  // 7500 has age 500 and fits a limit of 600; one observed past m has age 0. The first fit
  // decides, and older frames are not looked at.
  for (auto it = session.frames.rbegin(); it != session.frames.rend(); ++it) {
    if (it->captured_at_ms <= m && saturating_sub(m, it->observed_until_ms) <= session.max_frame_age_ms) {
      if (session.reserved_image_keys.contains(visual::frame_image_key(*it))) return true;
      break;
    }
  }
  return session.pending_decisions.size() >= visual::kMaxPendingDecisions;
}

}  // namespace

void dispatch_speech_to_visual_context(const host::AppHandle& app, ScreenContextRuntime& runtime) {
  auto& queue = runtime.speech_queue;
  preserve_dropped_words(runtime);
  auto item = visual::pop_due_speech_item(queue, runtime.clock->now());
  if (!item) return;
  const std::uint64_t target = saturating_sub(item->speech_end_ms, lookback_ms(runtime.options));
  std::optional<visual::RingFrame> frame;
  {
    core::PoisonableMutex::Guard guard(runtime.history->lock);
    frame = visual::find_historical_frame(runtime.history->raw, runtime.history->compact, target);
  }
  if (!frame) {
    record_miss(runtime, *item, target);
    return;
  }

  bool deferred = false;
  std::optional<visual::PreparedDecision> prepared;
  {
    core::PoisonableMutex::Guard guard(runtime.session->lock);
    if (guard.poisoned()) return;
    auto& session = runtime.session->session;
    // Read out now, because the frame is moved from below.
    const core::Json selected = {{"selectedCaptureAtMs", frame->captured_at_ms},
                                 {"selectedObservedUntilMs", frame->observed_until_ms},
                                 {"selectedStorage", frame->raw_image ? "raw" : "compact"}};
    visual::replace_frame_ring(session, std::move(*frame));
    deferred = must_defer(session, item->speech_end_ms);
    // The next attempt picks its frame from the history again, so none needs to stay in the ring.
    if (deferred) clear_ring(session);
    if (visual::writes_details(session)) {
      core::Json details = {{"transcriptId", item->transcript_id},
                            {"observedMs", item->speech_end_ms},
                            {"targetAtMs", target}};
      details.update(selected);
      details["speechAgeAtDispatchMs"] = saturating_sub(runtime.clock->unix_millis_now(), item->speech_end_ms);
      details["outcome"] = deferred ? "deferred_pending_image_or_capacity" : "prepare";
      details["queue"] = visual::describe_speech_queue(queue, runtime.clock->now());
      visual::log_visual_session_event(session, "speech_dispatch", std::move(details));
    }
    if (!deferred) {
      // Prepared before the line joins the preceding dialogue, so that it is not its own context,
      // and before the ring holding its frame is cleared.
      prepared = visual::prepare_speech_decision(session, item->transcript_id, item->speech_end_ms, item->text,
                                                 visual::DecisionMode::text);
      visual::append_preceding_dialogue(session, item->text);
      clear_ring(session);
    }
  }
  if (deferred) {
    // Back to the front, so the lines keep their order; words that the trim leaves in
    // preserved_context are picked up by the next call.
    queue.items.push_front(std::move(*item));
    visual::trim_speech_backlog(queue);
    return;
  }
  // Spawned only after the session lock is released; when nothing was prepared, the line remains
  // as dialogue.
  if (prepared) spawn_decision_task(app, runtime, std::move(*prepared));
}

}  // namespace quorvil::visual_commands
