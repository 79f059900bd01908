// Who the roster scans around a word show speaking it: the scans within reach of the word on
// its input's clock, outside the observer's gaps, agreeing on one name in one environment.
#include <algorithm>

#include "attribution/inference_steps.h"
#include "core/unicode_case.h"
#include "summary/speaker_labels.h"

namespace quorvil::attribution {
namespace {

// Whether some gap touches [lo, hi]; none once the budget is spent.
std::optional<bool> touches_gap(const InferenceContext& context, std::uint64_t lo, std::uint64_t hi, WorkBudget& budget) {
  // Relies on gap_maximum being the running maximum of the gap ends, so each gap skipped here ends
  // before lo. With gaps 10–50 and 20–30 the maxima are 50 and 50, and lo = 40 still lands on the
  // first gap.
  auto at = static_cast<std::size_t>(std::ranges::partition_point(context.gap_maximum,
                                                                  [&](std::uint64_t end) { return end < lo; }) -
                                     context.gap_maximum.begin());
  for (; at < context.gaps.size(); ++at) {
    if (!budget.spend()) return std::nullopt;
    const auto& gap = context.gaps[at];
    // Needs the gaps in order of start: no later gap can then begin by hi. A gap that merely
    // touches lo or hi counts.
    if (gap.start > hi) break;
    if (gap.end >= lo) return true;
  }
  return false;
}

bool build_available(const observation::AppBuild& build) {
  return !std::holds_alternative<observation::BuildUnavailable>(build);
}

// The self participant's name, checked against every other participant.
Inferred<std::string> self_name(const std::vector<observation::Participant>& participants) {
  // One participant whose is_self is unknown fails the whole roster. That also makes the plain
  // dereference of is_self in the second loop valid.
  const observation::Participant* self = nullptr;
  for (const auto& participant : participants) {
    if (!participant.is_self) return std::unexpected(FallbackReason::UnknownRoster);
    if (!*participant.is_self) continue;
    if (self) return std::unexpected(FallbackReason::ConflictingNames);
    self = &participant;
  }
  if (!self) return std::unexpected(FallbackReason::StaleObservation);
  auto name = pick_roster_speaker({*self}, false);
  if (!name) return name;
  const auto lower = core::to_lower_unicode(*name);
  for (const auto& participant : participants) {
    if (*participant.is_self || !participant.name) continue;
    // A name the validation refuses cannot clash. The others are compared in lower case, so a self
    // "Ana" beside another "ANA" fails.
    auto other = summary::validate_speaker_name(*participant.name);
    if (other && core::to_lower_unicode(*other) == lower) return std::unexpected(FallbackReason::DuplicateNames);
  }
  return name;
}

Inferred<std::string> cached_pick(const InferenceContext& context, std::size_t scan, const observation::CompleteScan& complete,
                                  WordSource source, bool self_mode) {
  auto& picks = context.roster_picks;
  if (picks.size() <= scan) picks.resize(context.scan_maximum.size());
  // Each scan has three slots, as the answer depends on the source and on self mode. Failures are
  // kept too, so a scan reached by many words is judged once; the index must therefore mean the
  // same scan for the life of the context.
  auto& pick = picks[scan][self_mode ? 2 : source == WordSource::Loopback ? 1 : 0];
  if (!pick) {
    pick = self_mode ? self_name(complete.participants)
                     : pick_roster_speaker(complete.participants, source == WordSource::Loopback);
  }
  return *pick;
}

}  // namespace

Inferred<RosterProof> corroborate_word_speaker(const std::vector<JournalScan>& scans, const WordSourceMapping& mapping,
                                               const InferenceContext& context, WorkBudget& budget,
                                               const summary::SourceInferenceRules& rules,
                                               bool independent_local_identity) {
  const bool self_mode = independent_local_identity && mapping.source == WordSource::Microphone;
  const std::uint64_t age = rules.scan_age;
  const std::size_t count = std::min(scans.size(), context.scan_maximum.size());
  // Skips the leading scans that ended more than age before the word. With age 500 and a word at
  // 1000–1200, a scan ending at 499 is out of reach and one ending at 500 is in. The saturating
  // sum keeps a huge clock value from wrapping to a small one.
  auto at = static_cast<std::size_t>(
      std::partition_point(context.scan_maximum.begin(), context.scan_maximum.begin() + static_cast<std::ptrdiff_t>(count),
                           [&](std::uint64_t end) { return saturating_add(end, age) < mapping.start; }) -
      context.scan_maximum.begin());
  std::optional<RosterProof> proof;
  bool starts_before = false;
  bool ends_after = false;
  for (; at < count; ++at) {
    if (!budget.spend()) return std::unexpected(FallbackReason::ResolverResourceLimit);
    const auto& scan = scans[at];
    if (saturating_add(mapping.end, age) < scan.start) break;
    // The search went by the running maximum, so a short scan behind a long one may still have
    // ended too early.
    if (saturating_add(scan.end, age) < mapping.start) continue;
    // The stretch tested covers scan and word together, so a gap lying between them also rules the
    // scan out. This comes before the epoch test: a scan lost to a gap is skipped, while any other
    // scan in reach from a different epoch fails the word.
    auto gap = touches_gap(context, std::min(scan.start, mapping.start), std::max(scan.end, mapping.end), budget);
    if (!gap) return std::unexpected(FallbackReason::ResolverResourceLimit);
    if (*gap) continue;
    if (scan.epoch != mapping.epoch) return std::unexpected(FallbackReason::SurfaceChanged);
    const auto* complete = std::get_if<observation::CompleteScan>(&scan.result);
    // Such scans are passed over without failing the word. The reversed interval is tested first
    // because the unsigned subtraction would wrap.
    if (!complete || scan.end < scan.start || scan.end - scan.start > rules.scan_width ||
        !build_available(complete->build) || complete->layout == observation::TeamsLayout::Roster) {
      continue;
    }
    auto name = cached_pick(context, at, *complete, mapping.source, self_mode);
    // A usable scan that yields no name fails the word, even if the other scans agree.
    if (!name) {
      if (name.error() == FallbackReason::NoActivity) return std::unexpected(FallbackReason::StaleObservation);
      return std::unexpected(name.error());
    }
    ScanContext scan_context{complete->build, scan.epoch, scan.worker_generation, complete->surface, complete->layout};
    if (!proof) {
      proof = RosterProof{std::move(*name), {scan.ordinal}, std::move(scan_context)};
    } else {
      if (!same_scan_context(proof->context, scan_context, false)) return std::unexpected(FallbackReason::SurfaceChanged);
      if (proof->name != *name) return std::unexpected(FallbackReason::ConflictingNames);
      proof->ordinals.push_back(scan.ordinal);
    }
    // Different scans may cover the two sides: for a word at 1000–1200, scans at 900–1050 and
    // 1150–1300 together set both flags.
    starts_before = starts_before || scan.start <= mapping.start;
    ends_after = ends_after || scan.end >= mapping.end;
  }
  if (!proof || proof->ordinals.size() < rules.corroborating_scans || !starts_before || !ends_after) {
    return std::unexpected(FallbackReason::StaleObservation);
  }
  return *proof;
}

}  // namespace quorvil::attribution
