// The final transcript lines of a recording waiting to be paired with the screen: a short,
// time-bounded queue that merges lines spoken close together, drops the oldest when speech
// outpaces the decisions (keeping their words for the dialogue) and lets one line out every
// 1.5 s; the rolling dialogue the model sees; and the lookup of the frame on screen when a
// line was spoken.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "visual/visual_session.h"

namespace quorvil::visual {

using MonotonicTime = std::chrono::steady_clock::time_point;

inline constexpr std::size_t kMaxQueuedParts = 8;
inline constexpr std::uint64_t kMaxQueueSpanMs = 20'000;
inline constexpr std::chrono::milliseconds kSpeechDispatchInterval{1500};
inline constexpr std::uint64_t kMergeWindowMs = 1500;
inline constexpr std::size_t kMaxMergedChars = 1000;
inline constexpr std::size_t kMaxPreservedContextChars = 1500;
inline constexpr std::size_t kDialogueAppendChars = 1000;
inline constexpr std::size_t kMaxDialogueChars = 1500;
inline constexpr std::uint64_t kHistoryHorizonMs = 90'000;

struct SpeechQueueItem {
  std::string transcript_id;
  std::string text;
  std::uint64_t speech_end_ms = 0;  // Unix milliseconds

  bool operator==(const SpeechQueueItem&) const = default;
};

struct SpeechQueue {
  std::deque<SpeechQueueItem> items;  // oldest first
  std::optional<MonotonicTime> next_dispatch_at;
  std::uint64_t evicted_parts = 0;
  std::string preserved_context;  // words of dropped items not yet in the dialogue
};

// Merges the item into the newest one when it follows within 1.5 s and both fit in 1,000
// characters, else appends it; then trims.
void enqueue_speech_item(SpeechQueue& queue, SpeechQueueItem item);
// Drops the oldest items while more than 8 are queued or they span more than 20 s.
void trim_speech_backlog(SpeechQueue& queue);
// The oldest item once the interval since the last pop has passed; taking it claims the next.
std::optional<SpeechQueueItem> pop_due_speech_item(SpeechQueue& queue, MonotonicTime now);
// The queue's summary for diagnostics.
core::Json describe_speech_queue(const SpeechQueue& queue, MonotonicTime now);

// Adds a line and the first 1,000 characters of `text` to the session's dialogue, which keeps
// its last 1,500 characters.
void append_preceding_dialogue(VisualContextSession& session, std::string_view text);

// The frame on screen at `target_ms` from the raw and compact rings (oldest first), sharing
// their buffers; none when the raw ring's newest frame is more than 90 s past the target.
std::optional<RingFrame> find_historical_frame(const std::deque<RingFrame>& raw, const std::deque<RingFrame>& compact,
                                               std::uint64_t target_ms);

}  // namespace quorvil::visual
