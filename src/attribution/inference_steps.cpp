// Background levels, the overlap and gap context of the words, and the pick of the roster's
// speaker.
#include "attribution/inference_steps.h"

#include <algorithm>
#include <compare>

#include "core/unicode_case.h"
#include "summary/speaker_labels.h"

namespace quorvil::attribution {

bool clock_flags_supported(const std::vector<std::string>& flags, const summary::SourceInferenceRules& rules) {
  return std::ranges::all_of(flags, [&](const std::string& flag) {
    return std::ranges::find(rules.supported_clock_flags, flag) != rules.supported_clock_flags.end();
  });
}

// Values above 3 are taken as 3. The cast relies on the enum numbering its paths from 0 to 3 in
// the same order as the qualities.
storage::ClockPath clock_path_of_quality(std::uint8_t quality) {
  return static_cast<storage::ClockPath>(std::min<std::uint8_t>(quality, 3));
}

std::vector<storage::SpeakerIdentity> sorted_word_identities(const std::vector<WordRecord>& words) {
  std::set<storage::SpeakerIdentity, IdentityBefore> distinct;
  for (const auto& word : words) distinct.insert(word.identity);
  return {distinct.begin(), distinct.end()};
}

namespace {

// Accepts qualities 0 and 1; a missing interval is not usable.
bool usable_quality(const std::optional<ClockInterval>& interval) { return interval && interval->quality <= 1; }

}  // namespace

// Gathers window powers per epoch and input and takes a low-cost quantile of each list as the
// background. A key with too few windows gets no entry, so callers must expect gaps in the map.
// The budget is charged once for each span and once for each window read.
Inferred<SourceBackgrounds> estimate_source_backgrounds(const ClockEvidenceBundle& profile, WorkBudget& budget,
                                                        const summary::SourceInferenceRules& rules) {
  // The three lists run in parallel; the shortest bounds the index.
  const std::size_t n = std::min({profile.facts.size(), profile.spans.size(), profile.uncertainty.size()});
  std::map<std::pair<std::uint64_t, WordSource>, std::vector<double>> powers;
  for (std::size_t i = 0; i < n; ++i) {
    if (!budget.spend()) return std::unexpected(FallbackReason::ResolverResourceLimit);
    const auto& facts = profile.facts[i];
    if (!clock_flags_supported(profile.uncertainty[i], rules) || !facts || facts->unavailable) continue;
    const auto& span = profile.spans[i];
    for (const auto& window : facts->windows) {
      if (!budget.spend()) return std::unexpected(FallbackReason::ResolverResourceLimit);
      const auto microphone = window_power(window.microphone, window.frames);
      const auto loopback = window_power(window.loopback, window.frames);
      // Both inputs must have a power, so the two backgrounds draw on windows in which neither
      // reading was missing. A disabled input passes with 0.
      if (!microphone || !loopback) continue;
      if (usable_quality(span.microphone)) powers[{span.microphone->epoch, WordSource::Microphone}].push_back(*microphone);
      if (usable_quality(span.loopback)) powers[{span.loopback->epoch, WordSource::Loopback}].push_back(*loopback);
    }
  }
  SourceBackgrounds backgrounds;
  for (auto& [key, values] : powers) {
    if (values.size() < rules.background_minimum_windows || rules.background_quantile_denominator == 0) continue;
    // Multiplies before dividing to keep the precision, in 128 bits so that the product cannot
    // wrap. With 101 values and a quantile of 1/5 the rank is 100 * 1 / 5 = 20.
    const auto rank = static_cast<unsigned __int128>(values.size() - 1) * rules.background_quantile_numerator /
                      rules.background_quantile_denominator;
    // A numerator larger than the denominator would point past the last value.
    if (rank >= values.size()) continue;
    const auto k = static_cast<std::ptrdiff_t>(rank);
    // Only the value at the rank is needed, so a full sort is avoided. strong_order is a total
    // order even with NaN, where a plain < would break what nth_element requires.
    std::ranges::nth_element(values, values.begin() + k,
                             [](double a, double b) { return std::strong_order(a, b) == std::strong_ordering::less; });
    backgrounds.emplace(key, values[static_cast<std::size_t>(k)]);
  }
  return backgrounds;
}

std::optional<double> window_power(const observation::FactsInput& input, std::uint32_t frames) {
  using Kind = observation::FactsInput::Kind;
  switch (input.kind) {
    // Disabled counts as known silence and not as missing, which keeps the other input's reading
    // usable.
    case Kind::Disabled: return 0.0;
    case Kind::Power:
      // A power taken over a different number of samples does not describe this window.
      if (input.samples == frames) return input.power;
      return std::nullopt;
    case Kind::Measured:
      // The test for zero frames also guards the division, since the sample count equals it.
      if (input.raw.samples == frames && frames > 0) return input.raw.sum_squares / input.raw.samples;
      return std::nullopt;
    case Kind::Missing:
    case Kind::Unavailable: return std::nullopt;
  }
  return std::nullopt;
}

// Marks the words that overlap another group's word by a sweep in start order, then prepares the
// sorted gaps and the running maxima. The roster picks are left empty.
Inferred<InferenceContext> build_inference_context(const std::vector<WordRecord>& words,
                                                   const std::vector<ObservationGap>& gaps,
                                                   const std::vector<JournalScan>& scans, WorkBudget& budget) {
  InferenceContext context;
  std::vector<const WordRecord*> order;
  order.reserve(words.size());
  for (const auto& word : words) order.push_back(&word);
  std::ranges::stable_sort(order, [](const WordRecord* a, const WordRecord* b) {
    return std::tie(a->start, a->end, a->ordinal) < std::tie(b->start, b->end, b->ordinal);
  });
  // Each word's group as a number and its overlap as a flag, so that a comparison costs no
  // string compare or set insertion.
  std::map<storage::SpeakerIdentity, std::uint32_t, IdentityBefore> numbers;
  std::vector<std::uint32_t> group(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    // The size is read before the insertion, so the first identity gets 0 and each new one the
    // next number.
    group[i] = numbers.try_emplace(order[i]->identity, static_cast<std::uint32_t>(numbers.size())).first->second;
  }
  std::vector<char> overlapping(order.size(), 0);
  std::vector<std::size_t> active;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto* word = order[i];
    if (!budget.spend()) return std::unexpected(FallbackReason::ResolverResourceLimit);
    // A word of no length cannot overlap and never becomes active.
    if (word->start == word->end) continue;
    // Ends are exclusive: a word ending at 12 does not overlap one starting at 12. With group A at
    // 0 to 10, B at 8 to 12 and A at 12 to 20, the first two are flagged and the third is not.
    std::erase_if(active, [&](std::size_t other) { return order[other]->end <= word->start; });
    for (std::size_t other : active) {
      if (!budget.spend()) return std::unexpected(FallbackReason::ResolverResourceLimit);
      // Both sides are flagged; overlap within one group does not count.
      if (group[other] != group[i]) overlapping[other] = overlapping[i] = 1;
    }
    active.push_back(i);
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (overlapping[i]) context.overlap.insert(order[i]->ordinal);
  }
  context.gaps = gaps;
  std::ranges::stable_sort(context.gaps, [](const ObservationGap& a, const ObservationGap& b) {
    return std::tie(a.start, a.end) < std::tie(b.start, b.end);
  });
  std::uint64_t maximum = 0;
  // Gaps ending at 50, 20 and 70 give 50, 50 and 70. As the maxima never fall, a value below some
  // tick proves that no gap up to that index reaches it.
  for (const auto& gap : context.gaps) context.gap_maximum.push_back(maximum = std::max(maximum, gap.end));
  maximum = 0;
  for (const auto& scan : scans) context.scan_maximum.push_back(maximum = std::max(maximum, scan.end));
  return context;
}

// Checks the whole roster before picking, so one unusable entry refuses it even if that
// participant was not speaking. The first problem in roster order decides the reason.
Inferred<std::string> pick_roster_speaker(const std::vector<observation::Participant>& participants, bool remote) {
  if (participants.empty()) return std::unexpected(FallbackReason::NoActivity);
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const auto& participant : participants) {
    if (!participant.name) return std::unexpected(FallbackReason::UnknownRoster);
    auto valid = summary::validate_speaker_name(*participant.name);
    if (!valid) return std::unexpected(FallbackReason::UnknownRoster);
    auto lower = core::to_lower_unicode(*valid);
    // These words name no definite person.
    if (lower == "me" || lower == "you") return std::unexpected(FallbackReason::UnknownRoster);
    // Compared in lower case, so "Ann" and "ANN" are duplicates; a pick between them could not be
    // told apart.
    if (!seen.insert(std::move(lower)).second) return std::unexpected(FallbackReason::DuplicateNames);
    if (!participant.is_self) return std::unexpected(FallbackReason::UnknownRoster);
    names.push_back(std::move(*valid));
  }
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < participants.size(); ++i) {
    const auto& participant = participants[i];
    if (!remote) {
      // The local side goes by the self flag alone; activity and raised hands are not looked at.
      if (*participant.is_self) candidates.push_back(i);
      continue;
    }
    if (*participant.is_self) continue;
    using Activity = observation::ParticipantActivity;
    if (participant.activity == Activity::Unavailable) return std::unexpected(FallbackReason::UnknownRoster);
    if (participant.activity == Activity::Inactive) continue;
    // Anything but a definite false refuses the pick. Inactive participants have already been
    // passed over, so their hands do not matter.
    if (participant.hand_raised != false) return std::unexpected(FallbackReason::HandAmbiguity);
    candidates.push_back(i);
  }
  if (candidates.size() > 1) return std::unexpected(FallbackReason::SimultaneousActivity);
  if (candidates.empty()) return std::unexpected(FallbackReason::NoActivity);
  // Every participant added exactly one name above, so the indices agree.
  return names[candidates.front()];
}

bool same_scan_context(const ScanContext& a, const ScanContext& b, bool loose) {
  if (a.epoch != b.epoch || a.build != b.build || a.layout != b.layout) return false;
  // Two scans that differ only in worker generation match loosely but not strictly.
  return loose || (a.worker_generation == b.worker_generation && a.surface == b.surface);
}

}  // namespace quorvil::attribution
