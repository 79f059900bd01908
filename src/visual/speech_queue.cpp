/*
 * Keeps transcript lines between their arrival and their dispatch. A new line is merged or
 * appended and the backlog trimmed at once; taking the oldest line then sets the earliest time for
 * the next one. The words of evicted lines gather in the preserved context. Line ages are compared
 * in the Unix milliseconds the lines carry, dispatch times on the monotonic clock. Apart from the
 * queue, the code maintains the session's rolling dialogue and finds the frame for a past moment.
 */
#include "visual/speech_queue.h"

#include <limits>

#include "core/code_points.h"

namespace quorvil::visual {
namespace {

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

std::size_t char_count(std::string_view text) { return core::utf8_to_code_points(text).size(); }

// Keeps the last `limit` characters.
void keep_last_chars(std::string& text, std::size_t limit) { text = core::last_code_points(text, limit); }

// The newest frame taken at or before the target and seen within the horizon before it.
const RingFrame* newest_at(const std::deque<RingFrame>& ring, std::uint64_t target_ms) {
  for (auto it = ring.rbegin(); it != ring.rend(); ++it) {
    if (it->captured_at_ms <= target_ms && saturating_sub(target_ms, it->observed_until_ms) <= kHistoryHorizonMs) {
      return &*it;
    }
  }
  return nullptr;
}

}  // namespace

void enqueue_speech_item(SpeechQueue& queue, SpeechQueueItem item) {
  if (!queue.items.empty()) {
    auto& newest = queue.items.back();
    // The gap runs from end to end, and a line that ends before the newest one counts as gap 0.
    // The extra 1 is the joining newline: 600 and 399 characters make exactly 1,000 and merge, 600
    // and 400 do not.
    if (saturating_sub(item.speech_end_ms, newest.speech_end_ms) <= kMergeWindowMs &&
        char_count(newest.text) + char_count(item.text) + 1 <= kMaxMergedChars) {
      newest.text += "\n" + item.text;
      newest.transcript_id = std::move(item.transcript_id);
      newest.speech_end_ms = item.speech_end_ms;
      // The merge moved the newest end forward, which can push the oldest item out of the allowed
      // span.
      trim_speech_backlog(queue);
      return;
    }
  }
  queue.items.push_back(std::move(item));
  trim_speech_backlog(queue);
}

void trim_speech_backlog(SpeechQueue& queue) {
  if (queue.items.empty()) return;
  // Measured against this end, the last item has span 0, so the loop stops before dropping it.
  // With a newest end of 30000, an item ending at 10000 stays and one ending at 9999 goes.
  const std::uint64_t newest_end = queue.items.back().speech_end_ms;
  while (!queue.items.empty()) {
    if (queue.items.size() <= kMaxQueuedParts &&
        saturating_sub(newest_end, queue.items.front().speech_end_ms) <= kMaxQueueSpanMs) {
      break;
    }
    if (queue.evicted_parts < std::numeric_limits<std::uint64_t>::max()) ++queue.evicted_parts;
    queue.preserved_context += "\n" + queue.items.front().text;
    keep_last_chars(queue.preserved_context, kMaxPreservedContextChars);
    queue.items.pop_front();
  }
}

std::optional<SpeechQueueItem> pop_due_speech_item(SpeechQueue& queue, MonotonicTime now) {
  if (queue.items.empty()) return std::nullopt;
  if (queue.next_dispatch_at && *queue.next_dispatch_at > now) return std::nullopt;
  SpeechQueueItem item = std::move(queue.items.front());
  queue.items.pop_front();
  // Counted from the actual pop, not from when the item was due, so a late call is not followed by
  // a burst.
  queue.next_dispatch_at = now + kSpeechDispatchInterval;
  return item;
}

core::Json describe_speech_queue(const SpeechQueue& queue, MonotonicTime now) {
  std::size_t queued_chars = 0;
  for (const auto& item : queue.items) queued_chars += char_count(item.text);
  core::Json next = nullptr;
  if (!queue.items.empty()) {
    std::int64_t wait_ms = 0;
    if (queue.next_dispatch_at && *queue.next_dispatch_at > now) {
      wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(*queue.next_dispatch_at - now).count();
    }
    next = wait_ms;
  }
  return {{"queuedParts", queue.items.size()},
          {"maxQueuedParts", kMaxQueuedParts},
          {"evictedParts", queue.evicted_parts},
          {"preservedContextChars", char_count(queue.preserved_context)},
          {"queuedChars", queued_chars},
          {"nextSubmissionInMs", std::move(next)},
          {"minimumIntervalMs", kSpeechDispatchInterval.count()}};
}

void append_preceding_dialogue(VisualContextSession& session, std::string_view text) {
  session.dialogue += "\n";
  const auto points = core::utf8_to_code_points(text);
  session.dialogue += core::code_points_to_utf8(std::u32string_view(points).substr(0, kDialogueAppendChars));
  keep_last_chars(session.dialogue, kMaxDialogueChars);
}

std::optional<RingFrame> find_historical_frame(const std::deque<RingFrame>& raw, const std::deque<RingFrame>& compact,
                                               std::uint64_t target_ms) {
  if (!raw.empty() && raw.back().observed_until_ms > target_ms &&
      raw.back().observed_until_ms - target_ms > kHistoryHorizonMs) {
    return std::nullopt;
  }
  const RingFrame* r = newest_at(raw, target_ms);
  const RingFrame* c = newest_at(compact, target_ms);
  // The raw frame wins unless it was last observed before the compact one was captured: raw
  // observed until 5000 loses to compact captured at 6000, but beats one captured at 5000.
  if (r && c) return r->observed_until_ms >= c->captured_at_ms ? *r : *c;
  if (r) return *r;
  if (c) return *c;
  return std::nullopt;
}

}  // namespace quorvil::visual
