// The built-in speaker-attribution policies: the parameters of the source-inference and
// batch-timeline policies, the batch speaker model's instruction texts, their digests, and
// the checks that an automatic speaker name was made under a current built-in policy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/speaker_assignments.h"

namespace quorvil::summary {

inline constexpr std::string_view kSelectorLocale = "english-fragments-with-dom-tokens";
inline constexpr std::string_view kWordUnit = "microseconds_on_archived_pcm";

struct SourceInferenceRules {
  std::string semantic_revision;
  std::string word_unit;
  std::string adapter;
  std::string selector_locale;
  double power_floor = 0;
  double dominance_power_ratio = 0;
  std::uint64_t background_quantile_numerator = 0;
  std::uint64_t background_quantile_denominator = 0;
  std::uint64_t background_minimum_windows = 0;
  double background_power_rise = 0;
  std::uint64_t source_minimum_tenths = 0;
  std::uint64_t comparable_maximum_tenths = 0;
  std::uint64_t opposite_maximum_tenths = 0;
  std::uint64_t scan_age = 0;
  std::uint64_t scan_width = 0;
  std::uint64_t corroborating_scans = 0;
  std::uint64_t mapping_jitter = 0;
  std::uint64_t minimum_words = 0;
  std::uint64_t minimum_duration = 0;
  std::uint64_t coverage_numerator = 0;
  std::uint64_t coverage_denominator = 0;
  std::uint64_t maximum_groups = 0;
  std::uint64_t maximum_proof_words = 0;
  std::uint64_t maximum_work = 0;
  std::vector<std::string> supported_clock_flags;
};

// Versions 1 to 3; none for any other.
std::optional<SourceInferenceRules> source_inference_rules(int version);
// The digest input: the record as compact JSON, fields in declared order.
std::string source_inference_rules_json(const SourceInferenceRules& rules);
// Lower-case hexadecimal SHA-256 of that JSON.
std::string source_inference_rules_digest(const SourceInferenceRules& rules);

struct PolicyRecord {
  std::string policy_id;
  storage::AssignmentBasis basis;
  std::string policy_digest;
};

// Versions 1 to 3; the digests are computed on each call.
std::optional<PolicyRecord> batch_timeline_policy(int version);
std::string batch_timeline_policy_json(int version);

// The batch speaker model's instructions of "teams-batch-model-v1" and "-v2", byte for byte.
std::string_view batch_model_instructions_v1();
std::string_view batch_model_instructions_v2();
// The digest of a batch-model policy id; none for another id.
std::optional<std::string> batch_model_policy_digest(std::string_view policy_id);

// The float form of the digest inputs: shortest round-trip digits, plain decimal (with at
// least one digit after the point) from 1e-5 up to 1e16, else digits, "e" and exponent.
std::string shortest_float_text(double value);

// The environment every current automatic name must have been captured in.
bool is_compatible_environment(const storage::AutomaticAssignment& assignment);

bool is_current_source_inference_binding(const storage::AutomaticAssignment& assignment);
bool is_current_batch_timeline_binding(const storage::AutomaticAssignment& assignment);
// Does not look at the basis; its caller does.
bool is_current_batch_model_binding(const storage::AutomaticAssignment& assignment);

// The attempt a stored automatic name rests on, while it is current for this account and
// meeting: its binding names them and the attempt of its identity (a UUID text), and the
// check of its basis passes (a measured name never does). Nothing otherwise.
std::optional<std::string> current_automatic_attempt(const storage::AutomaticProvenance& provenance,
                                                     std::int64_t account_id, std::string_view session_id);

// Equality for a recomputed attempt: every stored field, never the in-memory verified flag.
bool evidence_binding_equals(const storage::EvidenceBinding& a, const storage::EvidenceBinding& b);
bool automatic_assignment_equals(const storage::AutomaticAssignment& a, const storage::AutomaticAssignment& b);
bool compatibility_key_equals(const storage::CompatibilityKey& a, const storage::CompatibilityKey& b);
bool supporting_words_equal(const std::vector<storage::SupportingWord>& a, const std::vector<storage::SupportingWord>& b);

}  // namespace quorvil::summary
