// The transcript of an imported meeting spoken again on the replay's timeline: a schedule of
// speech pieces from the words' end times (or each line at its end when the word timings are
// unusable), and the tracker that turns the delivered speech into text decisions on the
// session's speech queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "storage/transcript_line.h"
#include "visual/speech_queue.h"
#include "visual/visual_session.h"

namespace quorvil::visual_commands {

inline constexpr std::string_view kWordEndIncremental = "word_end_incremental";
inline constexpr std::string_view kBatchFinalsAtSegmentEnd = "batch_finals_at_segment_end";
inline constexpr std::string_view kWordTimingWarning = "missing_or_invalid_word_timestamps_using_segment_end_finals";

struct ReplaySpeechEvent {
  std::string transcript_id;
  std::string text;
  std::uint64_t release_ms = 0;  // simulated time
  bool append = false;           // added to the line's current text, else replacing it
  bool final = false;            // completes its line

  friend bool operator==(const ReplaySpeechEvent&, const ReplaySpeechEvent&) = default;
};

struct ReplaySpeechSchedule {
  std::vector<ReplaySpeechEvent> events;  // in release order
  std::string_view delivery;
  std::optional<std::string_view> warning;  // only with segment-end delivery
};

// `lines` sorted by their end; `words` the service's timed items (anything but an array is none).
ReplaySpeechSchedule build_replay_speech_schedule(const std::vector<storage::TranscriptLine>& lines,
                                                  const core::Json& words, std::uint64_t duration_ms);

// What the replay has delivered so far.
struct ReplayTranscript {
  std::string id;
  std::string text;
};

// When the accumulated speech of one line is worth a text decision. Characters are code points.
struct TextDecisionTracker {
  std::string transcript_id;
  std::string last_text;
  std::string decided_text;
  std::size_t decided_prefix = 0;
  std::uint64_t block_start_ms = 0;
  std::uint64_t last_update_ms = 0;
  std::uint64_t decisions = 0;
};

// Delivers one piece at `now_ms` (the session's absolute time): updates the transcript and the
// tracker, writes "replay_transcript_released" and may queue a text decision, its id
// "<line>:visual:<n>", its pieces of at most 1,000 characters queued one by one.
void deliver_replay_speech(const ReplaySpeechEvent& event, std::uint64_t now_ms, std::uint64_t simulated_ms,
                           ReplayTranscript& transcript, TextDecisionTracker& tracker, visual::SpeechQueue& queue,
                           std::string_view delivery, const visual::VisualContextSession& session);

}  // namespace quorvil::visual_commands
