/*
 * Turns a transcript into timed speech events and plays them into the queue of text for visual
 * decisions. The schedule prefers word timings and falls back to whole lines when they are
 * unusable. Delivery rebuilds the transcript event by event, and the tracker remembers how much of
 * it was already decided on. Events must be delivered in schedule order, because word events
 * append to the text before them.
 */
#include "visual_commands/replay_speech.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/code_points.h"
#include "live_transcription/speech_segments.h"

namespace quorvil::visual_commands {
namespace {

enum class ItemKind { Word, Spacing, Skipped };

// An item without a string type counts as a word, while an unknown type is skipped and does not
// spoil the list.
ItemKind item_kind(const core::Json& item) {
  const auto type = item.find("type");
  if (type == item.end() || !type->is_string()) return ItemKind::Word;
  const auto& text = type->get_ref<const std::string&>();
  if (text == "word") return ItemKind::Word;
  if (text == "spacing") return ItemKind::Spacing;
  return ItemKind::Skipped;
}

struct TimedItem {
  std::string text;
  double start = 0;
  double end = 0;
  std::string speaker;
};

std::optional<TimedItem> timed_item(const core::Json& item, std::uint64_t duration_ms) {
  const auto text = item.find("text");
  const auto start = item.find("start");
  const auto end = item.find("end");
  if (text == item.end() || !text->is_string() || start == item.end() || !start->is_number() || end == item.end() ||
      !end->is_number()) {
    return std::nullopt;
  }
  TimedItem timed{text->get<std::string>(), start->get<double>(), end->get<double>(), {}};
  // Allows one second past the video, as the check of the lines does: with 10000 ms an end of 11.0
  // s passes and 11.1 s does not.
  if (!std::isfinite(timed.start) || timed.start < 0 || !std::isfinite(timed.end) || timed.end < timed.start ||
      timed.end * 1000.0 > static_cast<double>(duration_ms) + 1000.0) {
    return std::nullopt;
  }
  if (const auto speaker = item.find("speaker_id"); speaker != item.end() && speaker->is_string()) {
    timed.speaker = speaker->get<std::string>();
  }
  return timed;
}

// The events of the word mode; none when an element is invalid or no word was counted.
std::optional<std::vector<ReplaySpeechEvent>> word_events(const std::vector<storage::TranscriptLine>& lines,
                                                          const core::Json& words, std::uint64_t duration_ms) {
  std::vector<ReplaySpeechEvent> events;
  // Only ever grows, so an item that ends earlier than the one before it is released together with
  // that one and the order of the list is kept.
  std::uint64_t release_ms = 0;
  std::uint64_t block = 0;
  std::optional<std::pair<std::size_t, std::string>> open_block;  // line position, speaker
  for (const auto& element : words) {
    if (!element.is_object()) return std::nullopt;
    const ItemKind kind = item_kind(element);
    if (kind == ItemKind::Skipped) continue;
    auto item = timed_item(element, duration_ms);
    // One bad word or spacing drops the word mode for the whole transcript, so the two kinds of
    // events are never mixed.
    if (!item) return std::nullopt;
    // Rounded up so that nothing is released before it was fully spoken: 1.2341 s becomes 1235 ms.
    const auto end_ms = static_cast<std::uint64_t>(std::ceil(item->end * 1000.0));
    release_ms = std::max(release_ms, end_ms);
    if (kind == ItemKind::Word) {
      // Finds the first line ending at or after the word and needs lines sorted by end. With lines
      // ending at 2000 and 5000, a word ending at 2000 falls to position 0, one at 2001 to
      // position 1 and one at 5001 to position 2, past the last line.
      const auto first_at_or_after = std::partition_point(lines.begin(), lines.end(), [end_ms](const auto& line) {
        return line.end_timestamp.value_or(0) < end_ms;
      });
      std::pair<std::size_t, std::string> position{static_cast<std::size_t>(first_at_or_after - lines.begin()),
                                                   std::move(item->speaker)};
      // A new line or speaker closes the block. The event marked final may be a spacing, since
      // spacings join the current block without changing it.
      if (open_block && *open_block != position) {
        events.back().final = true;
        ++block;
      }
      open_block = std::move(position);
    }
    events.push_back({"replay-word-block:" + std::to_string(block), std::move(item->text), release_ms, true, false});
  }
  // Spacings alone open no block, so a list without words falls back to the lines.
  if (!open_block) return std::nullopt;
  events.back().final = true;
  return events;
}

bool ends_sentence(char32_t c) {
  return c == U'.' || c == U'?' || c == U'!' || c == U'\u3002' || c == U'\uFF1F' || c == U'\uFF01';
}

std::size_t common_prefix(const std::u32string& a, const std::u32string& b) {
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first -
                                  a.begin());
}

void queue_text_decision(visual::SpeechQueue& queue, std::string id, std::string text, std::uint64_t time_ms) {
  for (auto& piece : live_transcription::speech_window_chunks({std::move(id), std::move(text), time_ms})) {
    visual::enqueue_speech_item(queue, {std::move(piece.id), std::move(piece.text), piece.end_ms});
  }
}

}  // namespace

ReplaySpeechSchedule build_replay_speech_schedule(const std::vector<storage::TranscriptLine>& lines,
                                                  const core::Json& words, std::uint64_t duration_ms) {
  if (words.is_array() && !words.empty()) {
    if (auto events = word_events(lines, words, duration_ms)) return {std::move(*events), kWordEndIncremental, {}};
  }
  ReplaySpeechSchedule schedule{{}, kBatchFinalsAtSegmentEnd, kWordTimingWarning};
  for (const auto& line : lines) {
    // Each line replaces the text as a whole and is final at once, unlike word events, which
    // append and are final only at the end of a block.
    schedule.events.push_back({line.id, line.text, line.end_timestamp.value_or(0), false, true});
  }
  return schedule;
}

void deliver_replay_speech(const ReplaySpeechEvent& event, std::uint64_t now_ms, std::uint64_t simulated_ms,
                           ReplayTranscript& transcript, TextDecisionTracker& tracker, visual::SpeechQueue& queue,
                           std::string_view delivery, const visual::VisualContextSession& session) {
  if (event.transcript_id != transcript.id) {
    transcript.text.clear();
    transcript.id = event.transcript_id;
  }
  // Word events extend the text, while line events replace it. The lengths below are counted in
  // code points, not bytes, so that a prefix never cuts a character's encoding.
  transcript.text = event.append ? transcript.text + event.text : event.text;
  const std::u32string current = core::utf8_to_code_points(transcript.text);
  if (visual::writes_details(session)) {
    core::Json released = core::Json::object();
    released["delivery"] = delivery;
    released["endMs"] = event.release_ms;
    released["isFinal"] = event.final;
    released["textChars"] = current.size();
    released["transcriptId"] = event.transcript_id;
    released["virtualTimeMs"] = simulated_ms;
    visual::log_visual_session_event(session, "replay_transcript_released", std::move(released));
  }

  if (event.transcript_id == tracker.transcript_id) {
    tracker.decided_prefix =
        std::min(tracker.decided_prefix, common_prefix(core::utf8_to_code_points(tracker.last_text), current));
  } else {
    // Another transcript starts with a new tracker, so no decided text or prefix carries over from
    // the previous one.
    tracker = TextDecisionTracker{event.transcript_id, {}, {}, 0, now_ms, 0, 0};
  }
  tracker.last_text = transcript.text;
  tracker.last_update_ms = now_ms;
  const std::size_t chars = current.size();
  tracker.decided_prefix = std::min(tracker.decided_prefix, chars);
  const std::size_t remaining = chars - tracker.decided_prefix;
  // Gives 0 when the clock is not past the block's start, as the unsigned difference would wrap.
  const std::uint64_t elapsed = now_ms > tracker.block_start_ms ? now_ms - tracker.block_start_ms : 0;
  const bool sentence_end = !current.empty() && ends_sentence(current.back());
  // A final event is due at any length. Otherwise it takes 8 seconds with 40 new code points, or
  // 1.5 seconds with 20 when the text ends a sentence: 25 new ones ending in a full stop are due
  // after 2 seconds, but without it they wait for more text.
  const bool due = event.final || (elapsed >= 8000 && remaining >= 40) ||
                   (remaining >= 20 && sentence_end && elapsed >= 1500);
  if (!due || transcript.text == tracker.decided_text) return;
  const std::u32string_view fresh = std::u32string_view(current).substr(tracker.decided_prefix);
  // Returns before the decided state changes, so blank text uses up neither a decision number nor
  // the elapsed time.
  if (core::trim_unicode_whitespace(fresh).empty()) return;
  const std::string new_text = core::code_points_to_utf8(fresh);
  tracker.decided_text = transcript.text;
  // Leaves the unfinished tail, at most 200 code points, undecided so that the next decision sees
  // it again as context. With 250 code points and the last sentence mark at index 99, the
  // candidates are 50 and 100, and 100 wins. A mark at the very end gives 250 and repeats nothing.
  std::size_t prefix = chars > 200 ? chars - 200 : 0;
  const auto last_end = std::find_if(current.rbegin(), current.rend(), ends_sentence);
  if (last_end != current.rend()) prefix = std::max(prefix, static_cast<std::size_t>(current.rend() - last_end));
  tracker.decided_prefix = prefix;
  // Restarts the waiting time, so the next non-final decision is measured from this one.
  tracker.block_start_ms = tracker.last_update_ms;
  // Raised before the id is built, so successive decisions of one tracker get different ids.
  ++tracker.decisions;
  queue_text_decision(queue, tracker.transcript_id + ":visual:" + std::to_string(tracker.decisions), new_text,
                      tracker.last_update_ms);
}

}  // namespace quorvil::visual_commands
