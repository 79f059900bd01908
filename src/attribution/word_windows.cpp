/*
 * Decides from raw sample evidence which single input carried a word, and at which ticks of the
 * capture clock. walk_windows steps through the spans and windows under the word's frames and
 * hands each window to take_window, which advances a shared WordWalk or returns the reason to
 * stop. Each window must show the same one active input on an exact clock, so one doubtful window
 * ends the word. WordIndex separately finds words of other speakers that overlap it. Both draw on
 * the caller's budget, and the searches rely on ordered spans and windows.
 */
#include "attribution/word_windows.h"

#include <algorithm>

namespace quorvil::attribution {
namespace {

using observation::FactsInput;
using observation::FactsWindow;

// Whether the input carries non-zero samples over the whole window, or none when its facts
// cannot tell.
std::optional<bool> input_active(const FactsInput& input, std::uint32_t frames) {
  switch (input.kind) {
    // A disabled input is known to be silent, which differs from the empty result for facts that
    // cannot tell.
    case FactsInput::Kind::Disabled: return false;
    case FactsInput::Kind::Power:
      // A count other than the window's frames means the facts do not describe exactly this
      // window, so even a non-zero power is not used.
      if (input.samples != frames) return std::nullopt;
      return input.power != 0;
    case FactsInput::Kind::Measured:
      if (input.raw.samples != frames) return std::nullopt;
      return input.raw.nonzero_samples != 0;
    default: return std::nullopt;
  }
}

// Places a frame on the clock by linear interpolation, rounding down. With ticks 1000 to 3000 over
// 480 frames from frame 9600, frame 9720 gives 1500. The frame must not lie before the span, and
// the span must have frames.
std::uint64_t tick_at(const ClockInterval& interval, const JournalSpan& span, std::uint64_t frame) {
  const auto length = static_cast<unsigned __int128>(interval.end - interval.start);
  return interval.start + static_cast<std::uint64_t>(length * (frame - span.first_frame) / span.frames);
}

// What one window must agree on with those before it: the input, the epoch and the clock. The
// cursor is the first frame not yet covered, and previous_end the tick where the last window
// stopped.
struct WordWalk {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  std::uint64_t cursor = 0;
  std::optional<SourceInput> side;
  std::optional<std::uint64_t> epoch;
  std::uint64_t clock_start = 0;
  std::optional<std::uint64_t> previous_end;
};

// One window under the word (step 5).
std::optional<std::string_view> take_window(WordWalk& walk, WordSupport& support, const JournalSpan& span,
                                            const observation::JournalSourceFacts& facts, const FactsWindow& window) {
  const std::uint64_t window_start = span.first_frame + window.first_frame;
  const std::uint64_t window_end = window_start + window.frames;
  if (walk.cursor < window_start) return "source_coverage_gap";
  // Recorded before the checks, so a window that stops the word is itself in the report if it is
  // among the first four; later ones are only counted.
  if (support.windows.size() < 4) {
    support.windows.push_back({window_start, facts.aec_active, window});
  } else {
    ++support.omitted_windows;
  }
  auto microphone = input_active(window.microphone, window.frames);
  if (!microphone) return "microphone_missing_padded_or_invalid";
  auto loopback = input_active(window.loopback, window.frames);
  if (!loopback) return "system_missing_padded_or_invalid";
  if (*microphone && *loopback) return "both_inputs_nonzero_echo_or_overlap_unresolved";
  // A wholly silent window stops the word even when its other windows are clear.
  if (!*microphone && !*loopback) return "digital_silence";
  const SourceInput side = *microphone ? SourceInput::Microphone : SourceInput::System;
  if (walk.side && *walk.side != side) return "source_conflict_within_word";
  walk.side = side;
  // A microphone that was on but silent must also be silent after processing before the word is
  // given to the system input.
  if (side == SourceInput::System && window.microphone.kind != FactsInput::Kind::Disabled) {
    if (!window.microphone_after_processing) return "processed_microphone_unavailable";
    if (window.microphone_after_processing->nonzero_samples != 0) return "processed_microphone_nonzero";
  }
  const auto& interval = side == SourceInput::Microphone ? span.microphone : span.loopback;
  if (!interval) return "source_clock_missing";
  if (interval->quality != 0) return "source_clock_uncertain";
  // Each clock present must be exact and have the same epoch, start and end as the chosen one. A
  // missing clock on the other input is accepted.
  for (const auto* other : {&span.microphone, &span.loopback}) {
    if (*other && ((*other)->quality != 0 || (*other)->epoch != interval->epoch || (*other)->start != interval->start ||
                   (*other)->end != interval->end)) {
      return "source_alignment_uncertain";
    }
  }
  if (walk.epoch && *walk.epoch != interval->epoch) return "capture_epoch_changed";
  walk.epoch = interval->epoch;
  // The first window may begin before the word, so its start is clipped to the word's first frame.
  const std::uint64_t start_tick = tick_at(*interval, span, std::max(walk.first, window_start));
  if (!walk.previous_end) {
    walk.clock_start = start_tick;
  } else {
    const std::uint64_t previous = *walk.previous_end;
    // One tick of difference either way is allowed, since interpolated ticks are rounded down.
    if ((start_tick > previous ? start_tick - previous : previous - start_tick) > 1) return "source_clock_discontinuity";
  }
  const std::uint64_t until = std::min(walk.end, window_end);
  walk.previous_end = tick_at(*interval, span, until);
  walk.cursor = until;
  return std::nullopt;
}

}  // namespace

// Keeps pointers into the caller's vector, so that vector must outlive the index and not be
// resized. Words without a positive length do not raise the longest length.
WordIndex::WordIndex(const std::vector<WordRecord>& words) {
  m_by_start.reserve(words.size());
  for (const auto& word : words) {
    m_by_start.push_back(&word);
    if (word.end > word.start) m_longest = std::max(m_longest, word.end - word.start);
  }
  std::ranges::sort(m_by_start, {}, [](const WordRecord* word) { return word->start; });
}

std::optional<std::string_view> WordIndex::overlap(const WordRecord& word, Budget& budget) const {
  // Only a word starting less than the longest word's length before this one can reach it.
  const std::uint64_t from = word.start > m_longest ? word.start - m_longest : 0;
  auto at = std::ranges::lower_bound(m_by_start, from, {}, [](const WordRecord* other) { return other->start; });
  for (; at != m_by_start.end() && (*at)->start < word.end; ++at) {
    const WordRecord& other = **at;
    // Compared by address, so a word taken from the indexed vector spends no budget on itself.
    if (&other == &word) continue;
    if (!budget.take()) return "diagnostic_resource_limit";
    // Words of the same identity may overlap, and words that merely touch do not: 100 to 200 and
    // 200 to 300 pass.
    if (other.identity != word.identity && other.start < word.end && word.start < other.end) return "overlapping_words";
  }
  return std::nullopt;
}

std::optional<std::string_view> walk_windows(WordSupport& support, const JournalEvidence& journal, Budget& budget,
                                             std::uint64_t& epoch) {
  WordWalk walk{support.first_frame, support.end_frame, support.first_frame, std::nullopt, std::nullopt, 0, std::nullopt};
  const auto& spans = journal.spans;
  // Skips spans that end at or before the word's first frame.
  auto at = std::ranges::partition_point(spans, [&](const JournalSpan& span) {
    return span.first_frame + span.frames <= walk.first;
  });
  for (; at != spans.end() && at->first_frame < walk.end; ++at) {
    if (!budget.take()) return "diagnostic_resource_limit";
    // The facts are found by the span's index, so the list must have an entry for every span.
    const auto& facts = journal.facts[static_cast<std::size_t>(at - spans.begin())];
    if (!facts) return "source_facts_missing";
    if (facts->unavailable) {
      return facts->unavailable_reason == "journal_resource_limit" ? "source_facts_journal_resource_limit"
                                                                   : "source_facts_unavailable";
    }
    const auto& windows = facts->windows;
    auto window = std::ranges::partition_point(windows, [&](const FactsWindow& w) {
      return at->first_frame + w.first_frame + w.frames <= walk.first;
    });
    for (; window != windows.end() && at->first_frame + window->first_frame < walk.end; ++window) {
      if (!budget.take()) return "diagnostic_resource_limit";
      if (auto reason = take_window(walk, support, *at, *facts, *window)) return reason;
    }
  }
  // The windows can run out before the word does. Once this passes, at least one window was
  // accepted, and that step set the side, epoch and previous end together, so the reads below have
  // values.
  if (walk.cursor < walk.end || !walk.side) return "source_coverage_gap";
  support.input = walk.side;
  // The input, ticks and epoch are written only on success; windows collected before a stop remain
  // on the support.
  support.capture_ticks = std::pair{walk.clock_start, *walk.previous_end};
  epoch = *walk.epoch;
  return std::nullopt;
}

}  // namespace quorvil::attribution
