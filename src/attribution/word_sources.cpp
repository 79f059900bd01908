// The word-to-source attribution: each word's audio windows, clock and roster scans, then
// each provider group's words together.
#include <algorithm>
#include <map>

#include "attribution/source_report.h"
#include "attribution/word_windows.h"
#include "core/code_points.h"
#include "core/unicode_case.h"

namespace quorvil::attribution {
namespace {

using observation::CompleteScan;
using observation::Participant;

// The word's names of the roster: its candidate, or the reason there is none.
struct ScanPick {
  std::optional<std::string> candidate;
  // Views a string literal, and is empty when there is a candidate.
  std::string_view reason;
};

// The limit counts code points, not bytes, and control characters from both the ASCII and the 0x7F
// to 0x9F range are refused.
bool valid_trimmed_name(const std::string& name) {
  const auto points = core::utf8_to_code_points(name);
  if (points.empty() || points.size() > 120) return false;
  return std::ranges::none_of(points, [](char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

// Names the one participant who can have produced the input: the active remote one for system
// audio, the self entry for the microphone. The whole roster must pass, so a defect in a later
// entry discards a candidate already found.
ScanPick pick_candidate(const CompleteScan& scan, SourceInput side) {
  if (scan.participants.empty()) return {std::nullopt, "identity_ambiguity"};
  std::vector<std::string> seen;
  std::vector<std::string> candidates;
  for (const Participant& participant : scan.participants) {
    if (!participant.name) return {std::nullopt, "unnamed_participant"};
    std::string name = core::trim_unicode_whitespace(std::string_view(*participant.name));
    if (!valid_trimmed_name(name)) return {std::nullopt, "unnamed_participant"};
    std::string lower = core::to_lower_unicode(name);
    // These words name whoever is viewing, so they cannot identify a person.
    if (lower == "me" || lower == "you") return {std::nullopt, "viewer_relative_name"};
    // Compared in lower case, so "Ann" and "ANN" count as duplicates.
    if (std::ranges::find(seen, lower) != seen.end()) return {std::nullopt, "duplicate_names"};
    seen.push_back(std::move(lower));
    // Must come before the flag is read below, as an unknown flag has no value.
    if (!participant.is_self) return {std::nullopt, "self_identity_unavailable"};
    if (participant.hand_raised == true) return {std::nullopt, "hand_ambiguity"};
    const bool self = *participant.is_self;
    if (side == SourceInput::System) {
      if (participant.activity == observation::ParticipantActivity::Active) {
        if (self) return {std::nullopt, "self_remote_activity_conflict"};
        candidates.push_back(std::move(name));
      } else if (!self && participant.activity == observation::ParticipantActivity::Unavailable) {
        // A remote participant of unknown activity might be speaking too, so the single active
        // name would prove nothing. The same gap on the self entry is ignored.
        return {std::nullopt, "remote_activity_unavailable"};
      }
    } else if (self) {
      candidates.push_back(std::move(name));
    }
  }
  // Refuses both no candidate and several, such as two active remote participants.
  if (candidates.size() != 1) return {std::nullopt, "identity_ambiguity"};
  return {std::move(candidates.front()), {}};
}

ObservationContext context_of(const JournalScan& scan, const CompleteScan& result) {
  return {scan.worker_generation, scan.epoch, result.surface, result.layout, result.build};
}

// Steps 8 to 10: the scans around the word's clock range confirm one candidate.
std::optional<std::string_view> confirm_name(WordSupport& support, std::uint64_t epoch, const JournalEvidence& journal,
                                             Budget& budget) {
  // Needs the ticks and the input that walk_windows sets on success, so it must run after it.
  const auto [clock_start, clock_end] = *support.capture_ticks;
  const auto& scans = journal.scans;
  // Needs scans ordered by end. A scan that ends exactly at the word's first tick is kept.
  auto at = std::ranges::partition_point(scans, [&](const JournalScan& scan) { return scan.end < clock_start; });
  std::size_t taken = 0;
  // The tick up to which scans follow without a hole. For a word at 100 to 300, scans 90 to 180
  // and 170 to 310 move it to 180, then 310; a second scan starting at 190 would stop the word.
  std::uint64_t covered = clock_start;
  const JournalScan* first = nullptr;
  std::optional<std::string> candidate;
  for (; at != scans.end() && at->start <= clock_end; ++at) {
    if (!budget.take()) return "diagnostic_resource_limit";
    if (++taken > 8) return "observation_support_limit";
    if (at->epoch != epoch || at->start > covered) return "stale_or_changed_epoch_observation";
    const auto* result = std::get_if<CompleteScan>(&at->result);
    if (!result) return "observation_unavailable";
    if (first) {
      // Cannot throw, because first is only set to a scan whose result was already found complete.
      const auto& before = std::get<CompleteScan>(first->result);
      if (at->worker_generation != first->worker_generation || result->surface != before.surface ||
          result->layout != before.layout || result->build != before.build) {
        return "surface_changed";
      }
    }
    auto pick = pick_candidate(*result, *support.input);
    if (!pick.candidate) return pick.reason;
    // Here the trimmed names are compared exactly, so a change of case between two scans is a
    // conflict.
    if (candidate && *candidate != *pick.candidate) return "conflicting_names";
    candidate = std::move(pick.candidate);
    support.observation_ordinals.push_back(at->ordinal);
    if (!first) {
      first = &*at;
      support.observation_context = context_of(*at, *result);
    }
    covered = std::max(covered, at->end);
  }
  // The count matters when the word's range is a single tick: covered then equals the end before
  // any scan was seen.
  if (taken == 0 || covered < clock_end) return "stale_observation";
  // Set only after every scan agreed; the ordinals and context collected on the way stay on a word
  // that stops earlier.
  support.name = std::move(candidate);
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> GapIndex::overlapping(std::uint64_t start, std::uint64_t end, Budget& budget) const {
  if (!budget.take()) return "diagnostic_resource_limit";
  auto past = std::ranges::upper_bound(m_starts, end);
  const auto count = static_cast<std::size_t>(past - m_starts.begin());
  // The gaps starting by the end are a prefix, and its running maximum tells whether one reaches
  // the start. With gaps 10 to 50 and 20 to 30, a range 40 to 45 hits through the 50; the last
  // gap's own end, 30, would miss it.
  if (count > 0 && m_max_end[count - 1] >= start) return "observation_gap";
  return std::nullopt;
}

GapIndex::GapIndex(const std::vector<ObservationGap>& gaps) {
  std::vector<ObservationGap> sorted = gaps;
  // The search in overlapping depends on this order, and the two lists stay parallel, one entry
  // per gap.
  std::ranges::sort(sorted, {}, &ObservationGap::start);
  std::uint64_t max_end = 0;
  for (const auto& gap : sorted) {
    m_starts.push_back(gap.start);
    max_end = std::max(max_end, gap.end);
    m_max_end.push_back(max_end);
  }
}

// Runs the checks in a fixed order and ends at the first reason, so later problems of a word are
// not reported.
WordSupport attribute_word(std::uint32_t rate, const WordRecord& word, const WordIndex& words,
                           const JournalEvidence& journal, const GapIndex& gaps, Budget& budget) {
  WordSupport support;
  support.word_ordinal = word.ordinal;
  support.first_frame = static_cast<std::uint64_t>(static_cast<unsigned __int128>(word.start) * rate / 1000000u);
  support.end_frame =
      static_cast<std::uint64_t>((static_cast<unsigned __int128>(word.end) * rate + 999999u) / 1000000u);
  // Returns the support as filled so far, so a stopped word still shows its frames and any windows
  // already collected.
  auto stop = [&](std::string_view reason) {
    support.reason = std::string(reason);
    return support;
  };
  if (support.end_frame <= support.first_frame) return stop("empty_word_range");
  if (auto reason = words.overlap(word, budget)) return stop(*reason);
  if (journal.spans.empty()) return stop("source_coverage_gap");
  std::uint64_t epoch = 0;
  if (auto reason = walk_windows(support, journal, budget, epoch)) return stop(*reason);
  // The ticks are present here, as walk_windows sets them whenever it gives no reason.
  const auto [clock_start, clock_end] = *support.capture_ticks;
  if (auto reason = gaps.overlapping(clock_start, clock_end, budget)) return stop(*reason);
  if (auto reason = confirm_name(support, epoch, journal, budget)) return stop(*reason);
  return support;
}

}  // namespace quorvil::attribution
