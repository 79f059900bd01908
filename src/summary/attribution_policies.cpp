/*
 * Computes the identities of the built-in attribution policies and decides whether a stored
 * automatic name still counts as current. Source-inference and timeline rules are written as
 * compact JSON by DigestJson and hashed, so a reordered key, a changed number or another float
 * form gives another digest. The binding checks recompute the digest that the assignment's basis
 * or policy id calls for, compare it with the stored one and test the capture environment. For a
 * stored record, current_automatic_attempt checks ownership first and then picks the check by
 * basis.
 */
#include "summary/attribution_policies.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "capture/meeting_observation.h"
#include "core/ids.h"
#include "core/json_string_bytes.h"
#include "core/sha256.h"
#include "summary/reference_tags.h"

namespace quorvil::summary {
namespace {

// Builds compact JSON for the digest inputs.
class DigestJson {
 public:
  // An opening bracket is itself a value, so it may need a comma before it. The first item inside
  // must not have one, hence the flag is set after the bracket.
  DigestJson& open(char bracket) {
    separate();
    m_text.push_back(bracket);
    m_first = true;
    return *this;
  }
  // Clearing the flag also covers an empty object or array: whatever follows in the outer level
  // then gets its comma. Nesting is not tracked, so the caller must pass the matching bracket.
  DigestJson& close(char bracket) {
    m_text.push_back(bracket);
    m_first = false;
    return *this;
  }
  // Sets the flag again so that the value after the colon gets no comma. Inside an open brace,
  // key("a").number(1).key("b").number(2) gives "a":1,"b":2.
  DigestJson& key(std::string_view name) {
    separate();
    core::append_json_string(m_text, name);
    m_text.push_back(':');
    m_first = true;
    return *this;
  }
  DigestJson& text(std::string_view value) {
    separate();
    core::append_json_string(m_text, value);
    return *this;
  }
  DigestJson& number(std::uint64_t value) {
    separate();
    m_text += std::to_string(value);
    return *this;
  }
  // Keeps the point of a whole number: real(16) writes 16.0 where number(16) writes 16, and the
  // digests would differ.
  DigestJson& real(double value) {
    separate();
    m_text += shortest_float_text(value);
    return *this;
  }
  // Moves the text out, so the builder is finished after this call.
  std::string take() { return std::move(m_text); }

 private:
  // The flag is true at the very start, after an opening bracket and after a key, the states in
  // which no comma is due.
  void separate() {
    if (!m_first) m_text.push_back(',');
    m_first = false;
  }
  std::string m_text;
  bool m_first = true;
};

// batch_model_policy_digest picks these by position, so their order must match its branches.
constexpr std::array<std::string_view, 3> kBatchModelIds = {"teams-batch-zav-v1", "teams-batch-model-v1",
                                                             "teams-batch-model-v2"};

// The platform each build kind belongs to; a build of another kind (or unavailable) never
// matches. Linux names the version of this program's own participant reader.
constexpr std::array<std::pair<storage::AppPlatform, storage::AppBuild::Kind>, 3> kPlatformBuilds = {{
    {storage::AppPlatform::Macos, storage::AppBuild::Kind::MacBundleVersion},
    {storage::AppPlatform::Windows, storage::AppBuild::Kind::WindowsFileVersion},
    {storage::AppPlatform::Linux, storage::AppBuild::Kind::LinuxReaderVersion},
}};

// Platform and build kind must match as a pair: Windows with a MacBundleVersion build fails
// although both values occur in the table.
bool build_matches_platform(const storage::CompatibilityKey& key) {
  return std::ranges::any_of(kPlatformBuilds, [&](const auto& pair) {
    return pair.first == key.platform && pair.second == key.build.kind;
  });
}

// The empty list needs its own test, because all_of is true for an empty range.
bool clock_paths_usable(const std::vector<storage::ClockPath>& paths) {
  return !paths.empty() && std::ranges::all_of(paths, [](storage::ClockPath path) {
    return path == storage::ClockPath::Callback || path == storage::ClockPath::Resampled;
  });
}

// Both callers pass the word unit as `codec_path`. An assignment that carries a vision journal
// digest fails whatever its key holds, and so does one with the Roster layout.
bool environment_matches(const storage::AutomaticAssignment& assignment, std::string_view adapter,
                         std::string_view selector_locale, std::string_view codec_path) {
  const storage::CompatibilityKey& key = assignment.compatibility;
  return !assignment.vision_journal_sha256 && key.adapter == adapter && key.selector_locale == selector_locale &&
         key.codec_path == codec_path && key.layout != storage::TeamsLayout::Roster && clock_paths_usable(key.clock_paths) &&
         build_matches_platform(key);
}

// Relies on the enumerators of one policy family being consecutive: TeamsSourceInferenceV3 counted
// from TeamsSourceInferenceV1 gives 2 + 1 = 3. The result is not limited here, so callers check
// the range beforehand.
int basis_version(storage::AssignmentBasis basis, storage::AssignmentBasis first) {
  return static_cast<int>(basis) - static_cast<int>(first) + 1;
}

}  // namespace

// to_chars yields the shortest digits that read back as the same double; the rest only moves the
// point and rewrites the exponent. For 0.000009 it gives 9e-06, which is under 1e-5, so the result
// is 9e-6. For 16.0 it gives 1.6e+01 and the result is 16.0.
std::string shortest_float_text(double value) {
  if (!std::isfinite(value)) return "null";
  // Zero is handled apart because its magnitude lies below 1e-5 and would otherwise come out in
  // exponent form. A negative zero keeps its sign.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "null";
  const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  const auto e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  // atoi accepts the sign and the leading zero that to_chars writes, so +01 becomes 1 and -06
  // becomes -6.
  const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
  std::string sign;
  if (mantissa.front() == '-') {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits.push_back(c);
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e-5 && magnitude < 1e16) {
    const int point = exponent + 1;  // digits before the decimal point
    std::string out;
    // 0.0025 has digits 25 and exponent -3, so point is -2 and two zeros go in front of the
    // digits. For 0.25 point is 0 and none are added.
    if (point <= 0) {
      out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
      // 1200 has digits 12 and point 4, so two zeros and then .0 are appended.
      out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
      // 12.5 has digits 125 and point 2, so it splits into 12 and 5.
      out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return sign + out;
  }
  std::string out = digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  // to_string adds neither a plus sign nor padding, so the smallest value past the decimal range
  // comes out as 1e16.
  return sign + out + "e" + std::to_string(exponent);
}

// The versions differ in the revision name and, for version 3, in the work limit. As the name is
// part of the JSON, versions 1 and 2 still have different digests. Changing a shared number here
// changes the digests of all versions, and names stored under the old ones stop being current.
std::optional<SourceInferenceRules> source_inference_rules(int version) {
  if (version < 1 || version > 3) return std::nullopt;
  SourceInferenceRules rules;
  rules.semantic_revision = fmt::format("teams-source-inference-v{}", version);
  rules.word_unit = std::string(kWordUnit);
  rules.adapter = std::string(capture::kSelectorSetIdentifier);
  rules.selector_locale = std::string(kSelectorLocale);
  rules.power_floor = 0.000009;
  rules.dominance_power_ratio = 16.0;
  rules.background_quantile_numerator = 1;
  rules.background_quantile_denominator = 10;
  rules.background_minimum_windows = 25;
  rules.background_power_rise = 9.0;
  rules.source_minimum_tenths = 6;
  rules.comparable_maximum_tenths = 1;
  rules.opposite_maximum_tenths = 1;
  rules.scan_age = 750000;
  rules.scan_width = 2000000;
  rules.corroborating_scans = 2;
  rules.mapping_jitter = 250000;
  rules.minimum_words = 2;
  rules.minimum_duration = 400000;
  rules.coverage_numerator = 1;
  rules.coverage_denominator = 4;
  rules.maximum_groups = 128;
  rules.maximum_proof_words = 512;
  rules.maximum_work = version == 3 ? 32000000 : 2000000;
  // The flags enter the JSON in this order, so sorting the list or inserting a flag changes the
  // digest.
  rules.supported_clock_flags = {"callback-clock-uncalibrated",    "source-intervals-differ",
                                 "microphone-clock-discontinuity", "loopback-clock-discontinuity",
                                 "capture-epoch-change",           "source-facts-resource-limit"};
  return rules;
}

// The three double fields must go through real() and the integers through number(), or the text
// changes, for example from 9.0 to 9. A field added to the struct reaches the digest only if it
// gets a line here.
std::string source_inference_rules_json(const SourceInferenceRules& r) {
  DigestJson json;
  json.open('{');
  json.key("semantic_revision").text(r.semantic_revision);
  json.key("word_unit").text(r.word_unit);
  json.key("adapter").text(r.adapter);
  json.key("selector_locale").text(r.selector_locale);
  json.key("power_floor").real(r.power_floor);
  json.key("dominance_power_ratio").real(r.dominance_power_ratio);
  json.key("background_quantile_numerator").number(r.background_quantile_numerator);
  json.key("background_quantile_denominator").number(r.background_quantile_denominator);
  json.key("background_minimum_windows").number(r.background_minimum_windows);
  json.key("background_power_rise").real(r.background_power_rise);
  json.key("source_minimum_tenths").number(r.source_minimum_tenths);
  json.key("comparable_maximum_tenths").number(r.comparable_maximum_tenths);
  json.key("opposite_maximum_tenths").number(r.opposite_maximum_tenths);
  json.key("scan_age").number(r.scan_age);
  json.key("scan_width").number(r.scan_width);
  json.key("corroborating_scans").number(r.corroborating_scans);
  json.key("mapping_jitter").number(r.mapping_jitter);
  json.key("minimum_words").number(r.minimum_words);
  json.key("minimum_duration").number(r.minimum_duration);
  json.key("coverage_numerator").number(r.coverage_numerator);
  json.key("coverage_denominator").number(r.coverage_denominator);
  json.key("maximum_groups").number(r.maximum_groups);
  json.key("maximum_proof_words").number(r.maximum_proof_words);
  json.key("maximum_work").number(r.maximum_work);
  json.key("supported_clock_flags").open('[');
  for (const auto& flag : r.supported_clock_flags) json.text(flag);
  json.close(']');
  json.close('}');
  return json.take();
}

std::string source_inference_rules_digest(const SourceInferenceRules& rules) {
  return core::sha256_hex(source_inference_rules_json(rules));
}

// Versions 2 and 3 embed the digest of the version before, so an edit to version 1 changes all
// three. The recursion runs from 3 to 2 to 1 and ends there. For another number no branch runs and
// the text is empty, which is why batch_timeline_policy rejects such versions before hashing.
std::string batch_timeline_policy_json(int version) {
  DigestJson json;
  if (version == 1) {
    json.open('{');
    json.key("policy").text("teams-batch-timeline-v1");
    json.key("minimum_support_us").number(1000000);
    json.key("minimum_coverage_percent").number(70);
    json.key("maximum_rival_percent").number(10);
    json.key("material_rival_us").number(500000);
    json.key("maximum_scan_us").number(2000000);
    json.key("maximum_interpoll_us").number(750000);
    json.key("maximum_mapping_jump_us").number(250000);
    json.key("turn_pause_us").number(1500000);
    json.key("maximum_work").number(32000000);
    json.close('}');
  } else if (version == 2) {
    json.open('[');
    json.text("teams-batch-timeline-v2");
    json.text(core::sha256_hex(batch_timeline_policy_json(1)));
    json.open('{');
    json.key("minimum_support_us").number(1000000);
    json.key("minimum_coverage_percent").number(20);
    json.key("best_to_opposition_ratio").number(2);
    json.key("local_evidence").text("local-uncovered-word-opposition");
    json.key("shared_labels").text("shared-context-first-word-voice-labels");
    json.close('}');
    json.close(']');
  } else if (version == 3) {
    json.open('[');
    json.text("teams-batch-timeline-v3");
    json.text(core::sha256_hex(batch_timeline_policy_json(2)));
    // The version 3 rules are always present, so the dereference holds. A change to those rules
    // also changes this policy's digest.
    json.text(source_inference_rules_digest(*source_inference_rules(3)));
    // These values have no keys, so their position in the array is all that tells them apart.
    json.number(2).number(400000).number(25);
    json.close(']');
  }
  return json.take();
}

std::optional<PolicyRecord> batch_timeline_policy(int version) {
  if (version < 1 || version > 3) return std::nullopt;
  // The reverse of basis_version, with the same need for consecutive enumerators: version 2 gives
  // TeamsBatchTimelineV1 + 1.
  const auto basis = static_cast<storage::AssignmentBasis>(static_cast<int>(storage::AssignmentBasis::TeamsBatchTimelineV1) + version - 1);
  return PolicyRecord{fmt::format("teams-batch-timeline-v{}", version), basis,
                      core::sha256_hex(batch_timeline_policy_json(version))};
}

// For the first id the digest covers the id text itself; for the other two it covers the
// instruction text.
std::optional<std::string> batch_model_policy_digest(std::string_view policy_id) {
  if (policy_id == kBatchModelIds[0]) return core::sha256_hex(policy_id);
  if (policy_id == kBatchModelIds[1]) return core::sha256_hex(batch_model_instructions_v1());
  if (policy_id == kBatchModelIds[2]) return core::sha256_hex(batch_model_instructions_v2());
  return std::nullopt;
}

bool is_compatible_environment(const storage::AutomaticAssignment& assignment) {
  return environment_matches(assignment, capture::kSelectorSetIdentifier, kSelectorLocale, kWordUnit);
}

// The range test must come first: only for these bases does basis_version give 1 to 3, and only
// then does source_inference_rules return a value to dereference.
bool is_current_source_inference_binding(const storage::AutomaticAssignment& assignment) {
  if (assignment.basis < storage::AssignmentBasis::TeamsSourceInferenceV1 ||
      assignment.basis > storage::AssignmentBasis::TeamsSourceInferenceV3) {
    return false;
  }
  const auto rules = source_inference_rules(basis_version(assignment.basis, storage::AssignmentBasis::TeamsSourceInferenceV1));
  return assignment.policy_id == rules->semantic_revision && !assignment.vision_journal_sha256 &&
         assignment.policy_digest == source_inference_rules_digest(*rules) &&
         environment_matches(assignment, rules->adapter, rules->selector_locale, rules->word_unit);
}

bool is_current_batch_timeline_binding(const storage::AutomaticAssignment& assignment) {
  if (assignment.basis < storage::AssignmentBasis::TeamsBatchTimelineV1 || assignment.basis > storage::AssignmentBasis::TeamsBatchTimelineV3) {
    return false;
  }
  // Has a value, because the test above limits the version to 1 to 3.
  const auto policy = batch_timeline_policy(basis_version(assignment.basis, storage::AssignmentBasis::TeamsBatchTimelineV1));
  return assignment.policy_id == policy->policy_id && assignment.policy_digest == policy->policy_digest &&
         is_compatible_environment(assignment);
}

// The policy id selects the expected digest, so an unknown id fails before the digests are
// compared.
bool is_current_batch_model_binding(const storage::AutomaticAssignment& assignment) {
  const auto digest = batch_model_policy_digest(assignment.policy_id);
  return digest && assignment.policy_digest == *digest && is_compatible_environment(assignment);
}

std::optional<std::string> current_automatic_attempt(const storage::AutomaticProvenance& provenance,
                                                     std::int64_t account_id, std::string_view session_id) {
  using storage::AssignmentBasis;
  const auto& binding = provenance.binding;
  const auto& assignment = provenance.assignment;
  // Ownership is settled before any digest is computed. Matching attempt ids are not enough: two
  // equal texts that are not UUIDs are refused as well.
  if (binding.session_id != session_id || binding.account_id != account_id ||
      binding.attempt_id != assignment.identity.attempt_id || !core::is_uuid_text(binding.attempt_id)) {
    return std::nullopt;
  }
  // Starts as false so that a basis value without a case below is treated as not current.
  bool current = false;
  switch (assignment.basis) {
    case AssignmentBasis::TeamsSourceInferenceV1:
    case AssignmentBasis::TeamsSourceInferenceV2:
    case AssignmentBasis::TeamsSourceInferenceV3: current = is_current_source_inference_binding(assignment); break;
    case AssignmentBasis::TeamsBatchTimelineV1:
    case AssignmentBasis::TeamsBatchTimelineV2:
    case AssignmentBasis::TeamsBatchTimelineV3: current = is_current_batch_timeline_binding(assignment); break;
    // One basis stands for all the batch-model ids; the check tells them apart by policy_id.
    case AssignmentBasis::TeamsBatchModelV1: current = is_current_batch_model_binding(assignment); break;
    case AssignmentBasis::Measured: current = false; break;
  }
  if (!current) return std::nullopt;
  return binding.attempt_id;
}

bool evidence_binding_equals(const storage::EvidenceBinding& a, const storage::EvidenceBinding& b) { return a == b; }

bool compatibility_key_equals(const storage::CompatibilityKey& a, const storage::CompatibilityKey& b) { return a == b; }

bool supporting_words_equal(const std::vector<storage::SupportingWord>& a, const std::vector<storage::SupportingWord>& b) {
  return a == b;
}

// The fields are listed by hand, so one added to the assignment is ignored in this comparison
// until it is named here.
bool automatic_assignment_equals(const storage::AutomaticAssignment& a, const storage::AutomaticAssignment& b) {
  return a.identity == b.identity && a.name == b.name && a.policy_id == b.policy_id && a.policy_digest == b.policy_digest &&
         compatibility_key_equals(a.compatibility, b.compatibility) && supporting_words_equal(a.supports, b.supports) &&
         a.basis == b.basis && a.vision_journal_sha256 == b.vision_journal_sha256;
}

}  // namespace quorvil::summary
