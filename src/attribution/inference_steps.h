// The steps that infer, without a model, who spoke one batch word: how loud each input of the
// capture normally is, whether the microphone or the system output carried the word, where the
// word lies on that input's clock, and which roster participant the meeting app showed
// speaking then. Every step is a pure function of the evidence it is given, a rules record and
// the caller's one work budget; a failure is a reason code.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "attribution/archive_clock_evidence.h"
#include "attribution/fallback_reason.h"
#include "attribution/source_report.h"
#include "attribution/work_budget.h"
#include "summary/attribution_policies.h"

namespace quorvil::attribution {

template <class T>
using Inferred = std::expected<T, FallbackReason>;

enum class WordSource : std::uint8_t { Microphone, Loopback };

// Background power per (capture epoch, input); the microphone before the loopback.
using SourceBackgrounds = std::map<std::pair<std::uint64_t, WordSource>, double>;

struct InferenceContext {
  std::set<std::uint64_t> overlap;  // ordinals of words overlapping another group's word
  std::vector<ObservationGap> gaps;  // by (start, end)
  std::vector<std::uint64_t> gap_maximum;   // running maximum of the gaps' ends
  std::vector<std::uint64_t> scan_maximum;  // running maximum of the scans' ends, in scan order
  // The roster pick of each scan for the microphone [0] and the output [1], and its checked
  // self name [2], made once a call: a meeting's words look at the same few scans again and again.
  mutable std::vector<std::array<std::optional<Inferred<std::string>>, 3>> roster_picks;
};

struct WordSourceMapping {
  WordSource source = WordSource::Microphone;
  std::uint64_t epoch = 0;
  std::uint64_t start = 0;  // ticks of the source's clock
  std::uint64_t end = 0;
  std::vector<std::uint8_t> qualities;  // each met once, in first-met order
  bool operator==(const WordSourceMapping&) const = default;
};

struct ScanContext {
  observation::AppBuild build;
  std::uint64_t epoch = 0;
  std::uint32_t worker_generation = 0;
  std::uint32_t surface = 0;
  observation::TeamsLayout layout = observation::TeamsLayout::Gallery;
  bool operator==(const ScanContext&) const = default;
};

struct RosterProof {
  std::string name;
  std::vector<std::uint64_t> ordinals;  // one per agreeing scan, in scan order
  ScanContext context;
  bool operator==(const RosterProof&) const = default;
};

// The mean-square power of one input over a window: none when its facts are not usable.
std::optional<double> window_power(const observation::FactsInput& input, std::uint32_t frames);

// Every flag of the span is one the rules support (an empty list is supported).
bool clock_flags_supported(const std::vector<std::string>& flags, const summary::SourceInferenceRules& rules);

Inferred<SourceBackgrounds> estimate_source_backgrounds(const ClockEvidenceBundle& profile, WorkBudget& budget,
                                                        const summary::SourceInferenceRules& rules);

Inferred<InferenceContext> build_inference_context(const std::vector<WordRecord>& words,
                                                   const std::vector<ObservationGap>& gaps,
                                                   const std::vector<JournalScan>& scans, WorkBudget& budget);

Inferred<WordSourceMapping> attribute_word_source(std::uint32_t sample_rate, const ClockEvidenceBundle& profile,
                                                  const WordRecord& word, const SourceBackgrounds& backgrounds,
                                                  const std::set<std::uint64_t>& overlap, WorkBudget& budget,
                                                  const summary::SourceInferenceRules& rules);

Inferred<RosterProof> corroborate_word_speaker(const std::vector<JournalScan>& scans, const WordSourceMapping& mapping,
                                               const InferenceContext& context, WorkBudget& budget,
                                               const summary::SourceInferenceRules& rules,
                                               bool independent_local_identity);

Inferred<std::string> pick_roster_speaker(const std::vector<observation::Participant>& participants, bool remote);

// Strict: generation, epoch, surface, layout and build; loose: epoch, build and layout.
bool same_scan_context(const ScanContext& a, const ScanContext& b, bool loose);

// The stored clock path of a source-interval quality (0 to 3).
storage::ClockPath clock_path_of_quality(std::uint8_t quality);

// a + b, or the largest value when that would wrap.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

constexpr std::uint64_t word_duration(const WordRecord& word) {
  return word.end > word.start ? word.end - word.start : 0;
}

// Byte order of attempt id, then provider speaker id.
struct IdentityBefore {
  bool operator()(const storage::SpeakerIdentity& a, const storage::SpeakerIdentity& b) const {
    if (a.attempt_id != b.attempt_id) return a.attempt_id < b.attempt_id;
    return a.provider_speaker_id < b.provider_speaker_id;
  }
};

// The distinct identities of the words, ascending.
std::vector<storage::SpeakerIdentity> sorted_word_identities(const std::vector<WordRecord>& words);

}  // namespace quorvil::attribution
