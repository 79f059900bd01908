// Which input carried one word: the word's frames classified window by window, and the word
// mapped onto the winning input's capture clock.
#include <algorithm>
#include <cmath>

#include "attribution/inference_steps.h"

namespace quorvil::attribution {
namespace {

using u128 = unsigned __int128;

// Saturates instead of wrapping: a plain cast would turn a huge frame number into a small one that
// looks valid.
std::uint64_t clamp_u64(u128 value) { return value > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(value); }

const std::optional<ClockInterval>& interval_of(const JournalSpan& span, WordSource source) {
  return source == WordSource::Microphone ? span.microphone : span.loopback;
}

// Frames of the word counted per class. Quiet frames are counted nowhere, so the three sums can
// stay below the word's length.
struct FrameClasses {
  std::uint64_t microphone = 0;
  std::uint64_t loopback = 0;
  std::uint64_t both = 0;
};

// The power an input must reach to win a window: the larger of the floor and the scaled background
// of its clock epoch. With a floor of 2, a rise of 4 and a background of 3 it is 12. Without a
// clock interval or a known background there is no threshold, and the input cannot win.
std::optional<double> threshold(const JournalSpan& span, WordSource source, const SourceBackgrounds& backgrounds,
                                const summary::SourceInferenceRules& rules) {
  const auto& interval = interval_of(span, source);
  if (!interval) return std::nullopt;
  auto found = backgrounds.find({interval->epoch, source});
  if (found == backgrounds.end()) return std::nullopt;
  return std::fmax(rules.power_floor, rules.background_power_rise * found->second);
}

// Adds the overlap to the class of the window: microphone, loopback, both or quiet.
void classify(FrameClasses& classes, std::uint64_t frames, double microphone, double loopback,
              const std::optional<double>& microphone_threshold, const std::optional<double>& loopback_threshold,
              const summary::SourceInferenceRules& rules) {
  // An input wins by reaching its own threshold and dominating the other. With a ratio of 4,
  // powers 100 and 20 pass the dominance test (100 >= 80), but 100 and 50 do not.
  if (microphone_threshold && microphone >= *microphone_threshold &&
      microphone >= rules.dominance_power_ratio * loopback) {
    classes.microphone += frames;
  } else if (loopback_threshold && loopback >= *loopback_threshold &&
             loopback >= rules.dominance_power_ratio * microphone) {
    classes.loopback += frames;
  } else if (microphone >= rules.power_floor && loopback >= rules.power_floor) {
    // Also takes windows where one input dominates but misses its threshold, as long as both
    // powers reach the floor.
    classes.both += frames;
  }
}

// The word's frames as the half-open range [first, end), and the index of the first span that ends
// after its first frame.
struct FrameRange {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  std::size_t first_span = 0;
};

Inferred<FrameClasses> classify_frames(const ClockEvidenceBundle& profile, const FrameRange& range,
                                       const SourceBackgrounds& backgrounds, WorkBudget& budget,
                                       const summary::SourceInferenceRules& rules) {
  FrameClasses classes;
  // Everything before the cursor is covered by spans without a hole. If it stands at 4800 and the
  // next span starts at 4900, the word is refused.
  std::uint64_t cursor = range.first;
  for (std::size_t i = range.first_span; i < profile.spans.size(); ++i) {
    if (!budget.spend()) return std::unexpected(FallbackReason::ResolverResourceLimit);
    const auto& span = profile.spans[i];
    if (span.first_frame >= range.end) break;
    if (span.first_frame > cursor) return std::unexpected(FallbackReason::MissingFrameCoverage);
    // The uncertainty and facts lists run parallel to the spans by index; a list that is too short
    // counts as missing evidence.
    if (i >= profile.uncertainty.size() || !clock_flags_supported(profile.uncertainty[i], rules)) {
      return std::unexpected(FallbackReason::InferredTimingUnavailable);
    }
    if (i >= profile.facts.size() || !profile.facts[i] || profile.facts[i]->unavailable) {
      return std::unexpected(FallbackReason::InferredSourceAmbiguous);
    }
    const auto microphone_threshold = threshold(span, WordSource::Microphone, backgrounds, rules);
    const auto loopback_threshold = threshold(span, WordSource::Loopback, backgrounds, rules);
    for (const auto& window : profile.facts[i]->windows) {
      if (!budget.spend()) return std::unexpected(FallbackReason::ResolverResourceLimit);
      // Window positions are relative to their span, so they are shifted to absolute frames before
      // being clipped to the word.
      const std::uint64_t window_start = saturating_add(span.first_frame, window.first_frame);
      const std::uint64_t window_end = saturating_add(window_start, window.frames);
      const std::uint64_t from = std::max(window_start, range.first);
      const std::uint64_t to = std::min(window_end, range.end);
      if (from >= to) continue;
      const auto microphone = window_power(window.microphone, window.frames);
      const auto loopback = window_power(window.loopback, window.frames);
      // One touched window without a usable power refuses the whole word, however few of its
      // frames lie under the word.
      if (!microphone || !loopback) return std::unexpected(FallbackReason::InferredSourceAmbiguous);
      // The power is that of the whole window, but only the overlapping frames count: a window
      // 4800 to 9600 under a word starting at 6000 adds 3600.
      classify(classes, to - from, *microphone, *loopback, microphone_threshold, loopback_threshold, rules);
    }
    cursor = std::min(range.end, saturating_add(span.first_frame, span.frames));
  }
  // Catches spans that end before the word does, and also the case of no span at all, where the
  // cursor never moved.
  if (cursor != range.end) return std::unexpected(FallbackReason::MissingFrameCoverage);
  return classes;
}

std::uint64_t absolute_difference(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// Interpolates the word's ends on the winning input's clock, span by span, and joins the pieces.
// It does not look for holes between spans itself; it relies on classify_frames having passed the
// same range first.
Inferred<WordSourceMapping> map_onto_source_clock(const ClockEvidenceBundle& profile, const FrameRange& range,
                                                  WordSource source, WorkBudget& budget,
                                                  const summary::SourceInferenceRules& rules) {
  constexpr auto kUnavailable = FallbackReason::InferredTimingUnavailable;
  std::optional<WordSourceMapping> mapping;
  for (std::size_t i = range.first_span; i < profile.spans.size() && profile.spans[i].first_frame < range.end; ++i) {
    if (!budget.spend()) return std::unexpected(FallbackReason::ResolverResourceLimit);
    const auto& span = profile.spans[i];
    const auto& interval = interval_of(span, source);
    if (!interval || interval->quality > 1 || interval->end < interval->start || span.frames == 0) {
      return std::unexpected(kUnavailable);
    }
    // For the first span this looks at the span before the word too, so a clock jump right at the
    // word's leading span is refused. A change of epoch there is accepted.
    if (i > 0) {
      const auto& before = interval_of(profile.spans[i - 1], source);
      if (before && before->epoch == interval->epoch &&
          absolute_difference(before->end, interval->start) > rules.mapping_jitter) {
        return std::unexpected(kUnavailable);
      }
    }
    // Both positions are frames within the span. For a span of 1000 frames on ticks 5000 to 7000,
    // offset 250 and clip 750 give ticks 5500 and 6500. The 128-bit width keeps the product from
    // overflowing.
    const std::uint64_t offset = range.first > span.first_frame ? range.first - span.first_frame : 0;
    const std::uint64_t clip = std::min(range.end, saturating_add(span.first_frame, span.frames)) - span.first_frame;
    const u128 width = interval->end - interval->start;
    const std::uint64_t tick_start = interval->start + static_cast<std::uint64_t>(width * offset / span.frames);
    const std::uint64_t tick_end = interval->start + static_cast<std::uint64_t>(width * clip / span.frames);
    // Rounding down can leave a short piece with no ticks, which cannot be placed on the clock.
    if (tick_start >= tick_end) return std::unexpected(kUnavailable);
    if (!mapping) {
      mapping = WordSourceMapping{source, interval->epoch, tick_start, tick_end, {interval->quality}};
      continue;
    }
    // Each further piece must stay in the same epoch and meet the previous one within the allowed
    // jitter, earlier or later.
    if (mapping->epoch != interval->epoch || absolute_difference(mapping->end, tick_start) > rules.mapping_jitter) {
      return std::unexpected(kUnavailable);
    }
    // Keeps each quality once, in the order first met.
    if (std::ranges::find(mapping->qualities, interval->quality) == mapping->qualities.end()) {
      mapping->qualities.push_back(interval->quality);
    }
    mapping->end = tick_end;
  }
  if (!mapping) return std::unexpected(kUnavailable);
  return *mapping;
}

}  // namespace

// Refusals that need no budget come first, then the frame classes, then their shares of the word,
// and the clock mapping only for a clear winner.
Inferred<WordSourceMapping> attribute_word_source(std::uint32_t sample_rate, const ClockEvidenceBundle& profile,
                                                  const WordRecord& word, const SourceBackgrounds& backgrounds,
                                                  const std::set<std::uint64_t>& overlap, WorkBudget& budget,
                                                  const summary::SourceInferenceRules& rules) {
  if (word.start >= word.end) return std::unexpected(FallbackReason::InsufficientSupport);
  if (overlap.contains(word.ordinal)) return std::unexpected(FallbackReason::OverlappingWords);
  FrameRange range;
  // Start rounds down and end rounds up, so partly touched frames belong to the word. At 48000 Hz,
  // 10 to 50 microseconds gives frames 0 to 3.
  range.first = clamp_u64(u128{word.start} * sample_rate / 1'000'000);
  range.end = clamp_u64((u128{word.end} * sample_rate + 999'999) / 1'000'000);
  if (range.end <= range.first) return std::unexpected(FallbackReason::InsufficientSupport);
  const std::uint64_t n = range.end - range.first;
  // The binary search needs spans ordered by their end frame.
  range.first_span = static_cast<std::size_t>(std::ranges::partition_point(profile.spans, [&](const JournalSpan& span) {
                                                return saturating_add(span.first_frame, span.frames) <= range.first;
                                              }) - profile.spans.begin());
  auto classes = classify_frames(profile, range, backgrounds, budget, rules);
  if (!classes) return std::unexpected(classes.error());
  const u128 m = classes->microphone;
  const u128 l = classes->loopback;
  // Shares are compared in tenths of the whole word, so quiet frames count against the winner.
  // With limits of 1, 2 and 8 tenths and 1000 frames, 100 opposite frames already refuse, while
  // 200 shared frames and 800 winning frames still pass.
  if (10 * std::min(m, l) >= u128{rules.opposite_maximum_tenths} * n ||
      10 * u128{classes->both} > u128{rules.comparable_maximum_tenths} * n ||
      10 * std::max(m, l) < u128{rules.source_minimum_tenths} * n) {
    return std::unexpected(FallbackReason::InferredSourceAmbiguous);
  }
  const WordSource source = m > l ? WordSource::Microphone : WordSource::Loopback;
  using observation::CaptureSource;
  // A winner the capture was not set to record contradicts the capture source, so the word is
  // refused.
  if ((source == WordSource::Microphone && profile.capture_source == CaptureSource::System) ||
      (source == WordSource::Loopback && profile.capture_source == CaptureSource::Microphone)) {
    return std::unexpected(FallbackReason::UnsupportedCaptureSource);
  }
  return map_onto_source_clock(profile, range, source, budget, rules);
}

}  // namespace quorvil::attribution
