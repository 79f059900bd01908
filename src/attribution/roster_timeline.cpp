// The roster timeline: candidates from paired polls and single scans on the observer clock,
// then mapped span by span onto the archived audio.
#include "attribution/roster_timeline.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

namespace quorvil::attribution {
namespace {

// What one pair of polls or one scan claims about one speaker. Both passes push only candidates
// with start < end.
struct TimelineCandidate {
  std::string name;
  // The serialized environment, which is also the key into TimelineBuild::compatibility.
  std::string context;
  std::uint64_t start = 0;  // observer microseconds
  std::uint64_t end = 0;
  std::uint64_t epoch = 0;
  std::vector<std::uint64_t> ordinals;
};

// Intervals sorted by (start, end) with the running maximum of their ends, for overlap queries.
template <class T>
std::vector<std::uint64_t> running_end_maximum(const std::vector<T>& sorted) {
  // The result never decreases even where the ends do, which is what a binary search needs: ends
  // 50, 30, 70 give 50, 50, 70.
  std::vector<std::uint64_t> out;
  out.reserve(sorted.size());
  std::uint64_t maximum = 0;
  for (const auto& item : sorted) out.push_back(maximum = std::max(maximum, item.end));
  return out;
}

// Working state of one build, handed from pass to pass. The clock and the budget are references,
// so it must not outlive the call that made it.
struct TimelineBuild {
  const ClockEvidenceBundle& clock;
  TimelineMode mode;
  bool skip_unnamed_self;
  bool unique_names;
  WorkBudget& budget;
  // A copy of the evidence's gaps, because it gets sorted; gap_maximum matches it index by index
  // and is valid only after that sort.
  std::vector<ObservationGap> gaps;
  std::vector<std::uint64_t> gap_maximum;
  std::vector<TimelineCandidate> candidates;
  std::map<std::string, storage::CompatibilityKey> compatibility;
  // Shared by both passes, so a scan read twice has its names validated once.
  RosterNameCache names;
};

// The identity and key of a usable scan, the key stored in the timeline's map.
std::string remember_environment(TimelineBuild& context, const JournalScan& scan, const NormalisedScan& normalised) {
  auto identity = serialize_compatibility_identity(scan.worker_generation, scan.epoch, normalised.surface, normalised.layout,
                                                   normalised.build);
  auto build = compatibility_build(normalised.build);
  storage::CompatibilityKey key;
  if (build) {
    key.platform = build->first;
    key.build = std::move(build->second);
  }
  key.adapter = context.clock.adapter;
  // Casts from one enum to the other by number, so both must list the layouts with the same
  // values.
  key.layout = static_cast<storage::TeamsLayout>(normalised.layout);
  key.selector_locale = context.clock.selector_locale;
  key.capture_source = compatibility_capture_source(context.clock.capture_source);
  key.codec_path = "microseconds_on_archived_pcm";
  key.clock_paths = {storage::ClockPath::Callback, storage::ClockPath::Resampled};
  // Scans of one environment write the same entry again, as the key is built from parts of the
  // identity and from facts fixed for the capture.
  context.compatibility.insert_or_assign(identity, std::move(key));
  return identity;
}

// False when some gap starts at or before the later poll and ends at or after the earlier.
std::optional<bool> pair_outside_gaps(TimelineBuild& context, const JournalScan& first, const JournalScan& second) {
  // The first maximum to reach first.end belongs to a gap that itself ends there or later, so the
  // search lands on a gap that matters. Mere contact counts: a gap ending exactly at first.end
  // breaks the pair.
  const auto& maximum = context.gap_maximum;
  auto at = static_cast<std::size_t>(std::lower_bound(maximum.begin(), maximum.end(), first.end) - maximum.begin());
  for (bool further = false; at < context.gaps.size() && context.gaps[at].start <= second.start; ++at, further = true) {
    if (further && !context.budget.spend()) return std::nullopt;
    if (context.gaps[at].end >= first.end) return false;
  }
  return true;
}

// One gap is enough to look at: it is the first to end after the scan's start, and later ones
// start no earlier. Contact is allowed here, unlike for pairs: for a scan at 100–200, gaps 50–100
// and 200–300 are fine, 150–160 is not.
bool scan_outside_gaps(const TimelineBuild& context, const JournalScan& scan) {
  const auto& maximum = context.gap_maximum;
  auto at = static_cast<std::size_t>(std::upper_bound(maximum.begin(), maximum.end(), scan.start) - maximum.begin());
  return at == context.gaps.size() || context.gaps[at].start >= scan.end;
}

// Both scans must hold a CompleteScan, or std::get throws. The caller ensures it by testing first
// that each scan has a speaker.
bool same_environment(const JournalScan& a, const JournalScan& b) {
  const auto& x = std::get<observation::CompleteScan>(a.result);
  const auto& y = std::get<observation::CompleteScan>(b.result);
  return x.surface == y.surface && x.layout == y.layout && x.build == y.build && a.worker_generation == b.worker_generation &&
         a.epoch == b.epoch;
}

// False means only that the budget ran out; finding no pair is a success.
bool paired_polls(TimelineBuild& context, std::set<std::uint64_t>& paired) {
  const auto& scans = context.clock.scans;
  std::vector<std::optional<std::string>> speakers;
  speakers.reserve(scans.size());
  // Worked out up front because a scan can belong to two pairs, one with each neighbour.
  for (const auto& scan : scans) speakers.push_back(single_speaker_of_scan(scan, context.skip_unnamed_self, context.unique_names, context.names));
  for (std::size_t i = 0; i + 1 < scans.size(); ++i) {
    if (!context.budget.spend()) return false;
    const auto& first = scans[i];
    const auto& second = scans[i + 1];
    if (!speakers[i] || !speakers[i + 1] || *speakers[i] != *speakers[i + 1] || !same_environment(first, second)) continue;
    // The polls must be apart, but by no more than kMaximumInterpollUs. After a poll ending at
    // 1,000,000, a start at 1,750,000 passes, while 1,750,001 and 1,000,000 do not. The first test
    // also keeps the subtraction from wrapping.
    if (first.end >= second.start || second.start - first.end > kMaximumInterpollUs) continue;
    auto outside = pair_outside_gaps(context, first, second);
    if (!outside) return false;
    if (!*outside) continue;
    // In this mode a pair yields no candidate; its ordinals are noted so that single_scans leaves
    // both scans out.
    if (context.mode == TimelineMode::UnpairedSingleScans) {
      paired.insert(first.ordinal);
      paired.insert(second.ordinal);
      continue;
    }
    const auto& complete = std::get<observation::CompleteScan>(first.result);
    auto identity = remember_environment(context, first, {{}, complete.surface, complete.layout, complete.build});
    // The candidate covers the time between the polls, not the polls themselves: polls at 0–100
    // and 400–500 give 100–400. Three agreeing polls in a row give two candidates.
    context.candidates.push_back(
        {*speakers[i], std::move(identity), first.end, second.start, first.epoch, {first.ordinal, second.ordinal}});
  }
  return true;
}

// Reads scans tolerantly where the pairing pass was strict, so a scan refused there may still
// count here. False again means a spent budget.
bool single_scans(TimelineBuild& context, const std::set<std::uint64_t>& paired) {
  for (const auto& scan : context.clock.scans) {
    if (!context.budget.spend()) return false;
    auto normalised = context.unique_names ? unique_scan_names(scan, context.mode, context.names)
                                           : active_scan_names(scan, true, context.skip_unnamed_self, context.names);
    if (!normalised) continue;
    bool passes = false;
    switch (context.mode) {
      case TimelineMode::UnpairedSingleScans:
        // Relies on paired_polls having filled the set before this pass runs.
        passes = normalised->names.size() == 1 && !paired.contains(scan.ordinal) && scan_outside_gaps(context, scan);
        break;
      case TimelineMode::MultiSpeakerScans: passes = normalised->names.size() >= 2; break;
      case TimelineMode::AllScans: passes = scan_outside_gaps(context, scan); break;
      case TimelineMode::PairedPolls: break;
    }
    if (!passes) continue;
    // Runs even if the scan lists no name, as AllScans allows, so its environment is still
    // recorded in the compatibility map.
    auto identity = remember_environment(context, scan, *normalised);
    for (auto& name : normalised->names) {
      context.candidates.push_back({std::move(name), identity, scan.start, scan.end, scan.epoch, {scan.ordinal}});
    }
  }
  return true;
}

constexpr std::array<std::string_view, 6> kAcceptedFlags = {
    "capture-epoch-change",          "source-intervals-differ",     "microphone-clock-discontinuity",
    "loopback-clock-discontinuity", "callback-clock-uncalibrated", "source-facts-resource-limit"};
constexpr std::array<std::string_view, 3> kRelaxedFlags = {"microphone-missing", "resampler-mixed-capture-epochs",
                                                           "capture-origin-or-interval-unavailable"};

// A flag found in neither list refuses the span, so a newly introduced flag blocks mapping until
// it is listed. The relaxed list applies only when relaxed_clock is set. A span past the end of
// uncertainty carries no flags and passes.
bool flags_accepted(const TimelineBuild& context, std::size_t span) {
  if (span >= context.clock.uncertainty.size()) return true;
  return std::ranges::all_of(context.clock.uncertainty[span], [&](const std::string& flag) {
    return std::ranges::find(kAcceptedFlags, flag) != kAcceptedFlags.end() ||
           (context.clock.relaxed_clock && std::ranges::find(kRelaxedFlags, flag) != kRelaxedFlags.end());
  });
}

// Guarantees what to_pcm_us relies on: a loopback interval is present and its duration is not
// zero.
bool span_mappable(const TimelineBuild& context, std::size_t k) {
  const auto& span = context.clock.spans[k];
  const auto& interval = span.loopback;
  if (!interval || span.frames == 0 || interval->start >= interval->end || interval->quality > 1 || interval->epoch == 0) {
    return false;
  }
  if (!flags_accepted(context, k)) return false;
  // Without a loopback interval just before, there is nothing to be continuous with.
  if (k == 0 || !context.clock.spans[k - 1].loopback) return true;
  const auto& previous = *context.clock.spans[k - 1].loopback;
  // The distance is taken larger minus smaller, as the values are unsigned. After an end at
  // 1,000,000, starts from 750,000 to 1,250,000 pass. The previous span is compared even if it was
  // itself refused, so the first span after an epoch change is left out.
  const std::uint64_t jump = previous.end > interval->start ? previous.end - interval->start : interval->start - previous.end;
  return previous.epoch == interval->epoch && jump <= kMaximumMappingJumpUs;
}

std::uint64_t to_pcm_us(const JournalSpan& span, std::uint64_t t, std::uint32_t sample_rate) {
  using u128 = unsigned __int128;
  // Places t within the span in proportion to its frames. With first_frame 48,000, 4,800 frames
  // over 0–100,000, t = 50,000 and a rate of 48,000, the result is 1,050,000. Frames stay
  // multiplied by the duration until the end so that nothing is rounded early, and 128 bits hold
  // the products. t must not precede the interval, and the rate must not be 0.
  const auto& interval = *span.loopback;
  const u128 duration = interval.end - interval.start;
  const u128 frames = u128{span.first_frame} * duration + u128{span.frames} * (t - interval.start);
  return static_cast<std::uint64_t>(frames * 1'000'000u / duration / sample_rate);
}

bool map_candidates(TimelineBuild& context, std::uint32_t sample_rate, std::vector<RosterSpan>& out) {
  auto& candidates = context.candidates;
  // Stable, so candidates with equal times keep the order in which the passes pushed them, and the
  // output is repeatable.
  std::ranges::stable_sort(candidates, [](const TimelineCandidate& a, const TimelineCandidate& b) {
    return std::tie(a.start, a.end) < std::tie(b.start, b.end);
  });
  const auto maximum = running_end_maximum(candidates);
  for (std::size_t k = 0; k < context.clock.spans.size(); ++k) {
    if (!context.budget.spend()) return false;
    if (!span_mappable(context, k)) continue;
    const auto& span = context.clock.spans[k];
    const auto& interval = *span.loopback;
    // Skips candidates that all ended by the start of the span; the loop then stops at the first
    // one starting at or after its end.
    auto at = static_cast<std::size_t>(std::upper_bound(maximum.begin(), maximum.end(), interval.start) - maximum.begin());
    for (; at < candidates.size() && candidates[at].start < interval.end; ++at) {
      if (!context.budget.spend()) return false;
      const auto& candidate = candidates[at];
      if (candidate.epoch != interval.epoch) continue;
      const std::uint64_t low = std::max(candidate.start, interval.start);
      const std::uint64_t high = std::min(candidate.end, interval.end);
      // A short candidate behind a long one can have ended before this span, which the running
      // maximum does not show.
      if (low >= high) continue;
      const std::uint64_t start = to_pcm_us(span, low, sample_rate);
      const std::uint64_t end = to_pcm_us(span, high, sample_rate);
      // Rounding down can leave a sliver empty: with 48 frames at 48,000 Hz over 2,000
      // microseconds, the piece 0–1 maps to 0–0.
      if (start >= end) continue;
      // Rejoins a candidate cut at a span boundary: pieces at 0–20,000 and 20,000–40,000 become
      // one. Equal ordinals are required, so neighbouring pairs stay separate even for the same
      // speaker. Only the last output is compared, so a piece from another candidate in between
      // prevents the join.
      if (!out.empty() && out.back().end == start && out.back().name == candidate.name &&
          out.back().context == candidate.context && out.back().ordinals == candidate.ordinals) {
        out.back().end = end;
      } else {
        out.push_back({candidate.name, candidate.context, candidate.ordinals, start, end});
      }
    }
  }
  return true;
}

}  // namespace

std::expected<RosterTimeline, FallbackReason> build_roster_timeline(const ArchiveClockEvidence& evidence, TimelineMode mode,
                                                                   bool skip_unnamed_self, bool unique_names) {
  WorkBudget budget;
  return build_roster_timeline(evidence, mode, skip_unnamed_self, unique_names, budget);
}

std::expected<RosterTimeline, FallbackReason> build_roster_timeline(const ArchiveClockEvidence& evidence, TimelineMode mode,
                                                                   bool skip_unnamed_self, bool unique_names,
                                                                   WorkBudget& budget) {
  if (!evidence.clock) return std::unexpected(FallbackReason::MissingObserver);
  // Comes before the sample rate test, so a microphone capture succeeds with an empty timeline
  // even without a binding.
  if (evidence.clock->capture_source == observation::CaptureSource::Microphone) return RosterTimeline{};
  // A missing binding is read as rate 0 and so reported as InvalidClock; the test also protects
  // the division in to_pcm_us.
  const std::uint32_t sample_rate = evidence.binding ? evidence.binding->sample_rate : 0;
  if (sample_rate == 0) return std::unexpected(FallbackReason::InvalidClock);
  TimelineBuild context{*evidence.clock, mode, skip_unnamed_self, unique_names, budget, evidence.clock->gaps, {}, {}, {}, {}};
  std::ranges::stable_sort(context.gaps, [](const ObservationGap& a, const ObservationGap& b) {
    return std::tie(a.start, a.end) < std::tie(b.start, b.end);
  });
  // Must follow the sort, since the gap searches use both lists by the same index.
  context.gap_maximum = running_end_maximum(context.gaps);
  std::set<std::uint64_t> paired;
  const auto limit = std::unexpected(FallbackReason::ResolverResourceLimit);
  // Pairing has to finish before single_scans, which consults the set it fills. For the two modes
  // that skip pairing the set stays empty.
  if ((mode == TimelineMode::PairedPolls || mode == TimelineMode::UnpairedSingleScans) && !paired_polls(context, paired)) {
    return limit;
  }
  if (mode != TimelineMode::PairedPolls && !single_scans(context, paired)) return limit;
  RosterTimeline timeline;
  if (!map_candidates(context, sample_rate, timeline.spans)) return limit;
  // Moved only after mapping, and whole: it may hold environments that no span refers to, because
  // their candidates met no mappable audio.
  timeline.compatibility = std::move(context.compatibility);
  return timeline;
}

}  // namespace quorvil::attribution
