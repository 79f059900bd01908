/*
 * Decides which name a speaker identity shows and cleans or refuses raw labels. Display goes from
 * the identity to its first stored assignment; a manual name is taken as it is, while an automatic
 * one is checked again on each lookup against its policy, its binding and its supporting words.
 * Names and labels pass through one validator, so the length and control character limits are the
 * same for roster entries, automatic names and connection label owners. Nothing here changes the
 * stored assignments; a refused automatic name is just not shown.
 */
#include "summary/speaker_labels.h"

#include <algorithm>
#include <array>

#include "core/code_points.h"
#include "core/unicode_case.h"
#include "core/ids.h"
#include "core/text.h"
#include "summary/attribution_policies.h"

namespace quorvil::summary {
namespace {

constexpr std::string_view kConnectionInfix = "\u2019s connection \u00b7 Voice ";
constexpr std::size_t kMaxSupports = 50000;
// Applies to each supporting word by itself, not to the sum over an assignment.
constexpr std::size_t kMaxObservations = 250000;

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// "A" ... "Z", "AA" ... "DX": the codes of the numbers 0 to 127.
bool is_pseudonym_code(std::string_view code) {
  auto letter = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (code.size() == 1) return letter(code[0]);
  if (code.size() != 2 || !letter(code[0]) || !letter(code[1])) return false;
  // Two letters count on from "Z" = 25: "AA" is 1 * 26 + 0 = 26, "DX" is 4 * 26 + 23 = 127 and
  // "DY" would be 128, which is refused.
  return (code[0] - 'A' + 1) * 26 + (code[1] - 'A') < 128;
}

bool is_hex64(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// The text without the white space at its end.
std::u32string_view trim_end(std::u32string_view text) {
  while (!text.empty() && core::is_unicode_whitespace(text.back())) text.remove_suffix(1);
  return text;
}

// The family check of the basis and the fewest supporting words it needs; none when the
// policy is not a current built-in one.
std::optional<std::size_t> policy_minimum(const storage::AutomaticAssignment& assignment) {
  // None and 0 mean different things to the caller: none refuses the assignment, 0 accepts it even
  // without a supporting word.
  switch (assignment.basis) {
    case storage::AssignmentBasis::Measured: return std::nullopt;
    case storage::AssignmentBasis::TeamsSourceInferenceV1:
    case storage::AssignmentBasis::TeamsSourceInferenceV2:
    case storage::AssignmentBasis::TeamsSourceInferenceV3: {
      if (!is_current_source_inference_binding(assignment)) return std::nullopt;
      // Turns the enumerator into a rule version by its distance from V1, so V3 gives 2 + 1 = 3.
      // This holds only while the three source inference enumerators stay consecutive and in this
      // order.
      const int version = static_cast<int>(assignment.basis) - static_cast<int>(storage::AssignmentBasis::TeamsSourceInferenceV1) + 1;
      return static_cast<std::size_t>(source_inference_rules(version)->minimum_words);
    }
    case storage::AssignmentBasis::TeamsBatchTimelineV1:
    case storage::AssignmentBasis::TeamsBatchTimelineV2:
    case storage::AssignmentBasis::TeamsBatchTimelineV3:
      if (!is_current_batch_timeline_binding(assignment)) return std::nullopt;
      return 1;
    case storage::AssignmentBasis::TeamsBatchModelV1:
      if (!is_current_batch_model_binding(assignment)) return std::nullopt;
      return 0;
  }
  return std::nullopt;
}

// Bases whose names may be a connection label instead of a plain person name; a new basis is
// refused that until it is added here.
bool allows_connection_label(storage::AssignmentBasis basis) {
  return basis == storage::AssignmentBasis::TeamsBatchTimelineV2 || basis == storage::AssignmentBasis::TeamsBatchTimelineV3 ||
         basis == storage::AssignmentBasis::TeamsBatchModelV1;
}

// Checks form only: ids, ranges and digest lengths. The digests are not compared with any audio,
// journal or words here. The attempt must be the identity's own, so a binding made for another
// attempt cannot support this name.
bool binding_well_formed(const storage::EvidenceBinding& binding, const storage::SpeakerIdentity& identity) {
  if (binding.attempt_id != identity.attempt_id || !core::canonical_uuid(binding.attempt_id) ||
      !core::canonical_uuid(binding.capture_run_id)) {
    return false;
  }
  // The session id must hold more than white space, but its limit of 256 counts the bytes of the
  // untrimmed string.
  if (binding.account_id < 0 || core::trim_unicode_whitespace(binding.session_id).empty() ||
      binding.session_id.size() > 256) {
    return false;
  }
  if (binding.sample_rate == 0 || binding.channels != 1 || binding.frames == 0) return false;
  return is_hex64(binding.pcm_sha256) && is_hex64(binding.journal_sha256) && is_hex64(binding.words_sha256);
}

}  // namespace

core::Result<std::string> validate_speaker_name(std::string_view name) {
  // Decoded first so that the limit of 120 counts code points, not UTF-8 bytes. Trimming comes
  // before the control character check, so a line break at the end is dropped while one inside the
  // name is refused.
  const std::u32string points = core::utf8_to_code_points(name);
  const std::u32string_view trimmed = core::trim_unicode_whitespace(points);
  if (trimmed.empty() || trimmed.size() > 120 || std::ranges::any_of(trimmed, is_control)) {
    return core::fail(std::string(kInvalidSpeakerName));
  }
  return core::trim_unicode_whitespace(name);
}

bool is_placeholder_speaker_label(std::string_view label) {
  if (label == "Unknown speaker" || label == "unknown") return true;
  constexpr std::string_view kPrefix = "speaker_";
  if (!label.starts_with(kPrefix) || label.size() == kPrefix.size()) return false;
  return std::ranges::all_of(label.substr(kPrefix.size()), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> clean_participant_label(std::string_view label) {
  auto valid = validate_speaker_name(label);
  if (!valid) return std::nullopt;
  static constexpr std::array<std::string_view, 5> kPlaceholders = {"me", "you", "unverified", "noise suppressed",
                                                                    "bad network connection indicator"};
  // Lowered only for the comparison; the label returned keeps its own case.
  const std::string lowered = core::to_lower_ascii(*valid);
  if (std::ranges::find(kPlaceholders, lowered) != kPlaceholders.end()) return std::nullopt;
  return std::move(*valid);
}

// Strips status text from the end in a fixed order, video state first and then "unverified", so
// "Dana Li unverified, Video is on" becomes "Dana Li unverified" and then "Dana Li". With the
// steps swapped, the last word would be "on" and "unverified" would stay.
std::optional<std::string> participant_roster_name(std::string_view label) {
  const std::u32string points = core::utf8_to_code_points(label);
  std::u32string_view text = core::trim_unicode_whitespace(points);
  // Only the last comma is looked at, and only a known video state after it is cut, so "Li, Dana"
  // stays whole.
  if (const auto comma = text.rfind(U','); comma != std::u32string_view::npos) {
    const std::string after = core::to_lower_ascii(core::code_points_to_utf8(core::trim_unicode_whitespace(text.substr(comma + 1))));
    if (after == "video is on" || after == "video is off") text = core::trim_unicode_whitespace(text.substr(0, comma));
  }
  const auto last_space = std::find_if(text.rbegin(), text.rend(), core::is_unicode_whitespace);
  if (last_space != text.rend()) {
    // Converts the reverse iterator to the index of the space: in "Dana Li unverified" the
    // distance to rend is 8, so the index is 7. A lone "unverified" has no space and is refused
    // below as a placeholder.
    const std::size_t at = static_cast<std::size_t>(text.rend() - last_space) - 1;
    if (core::to_lower_ascii(core::code_points_to_utf8(text.substr(at + 1))) == "unverified") {
      text = trim_end(text.substr(0, at));
    }
  }
  std::string name = core::code_points_to_utf8(text);
  if (is_placeholder_speaker_label(name) || !clean_participant_label(name)) return std::nullopt;
  return name;
}

bool contains_whole_word(std::string_view text, std::string_view name) {
  // Works on code points so that the neighbours tested below are whole characters and not single
  // bytes of one.
  const std::u32string haystack = core::utf8_to_code_points(core::to_lower_unicode(text));
  const std::u32string needle = core::utf8_to_code_points(core::to_lower_unicode(name));
  if (needle.empty()) return false;
  auto word = [](char32_t c) { return c == U'_' || core::is_unicode_alphanumeric(c); };
  // A rejected hit does not end the search: for "Ann" in "Anna, Ann" the hit at 0 is followed by
  // "a", and the one at 6 ends the text and counts. Stepping by one also finds overlapping hits.
  for (auto at = haystack.find(needle); at != std::u32string::npos; at = haystack.find(needle, at + 1)) {
    const std::size_t after = at + needle.size();
    if ((at == 0 || !word(haystack[at - 1])) && (after == haystack.size() || !word(haystack[after]))) return true;
  }
  return false;
}

std::optional<std::string_view> teams_connection_label_owner(std::string_view label) {
  // The last infix is the split point, so an owner name that itself contains the infix stays in
  // one piece.
  const auto at = label.rfind(kConnectionInfix);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view owner = label.substr(0, at);
  auto valid = validate_speaker_name(owner);
  // The owner must already be in trimmed form, since the view returned is cut from the label and
  // not from the validated copy.
  if (!valid || *valid != owner) return std::nullopt;
  if (!is_pseudonym_code(label.substr(at + kConnectionInfix.size()))) return std::nullopt;
  return owner;
}

std::optional<AssignedName> assigned_speaker_name(const std::vector<storage::SpeakerAssignment>& assignments,
                                                  const storage::SpeakerIdentity& identity) {
  for (const auto& assignment : assignments) {
    if (assignment.identity != identity) continue;
    switch (assignment.kind) {
      case storage::DecisionKind::Unknown: return std::nullopt;
      case storage::DecisionKind::Manual: return AssignedName{assignment.name, nullptr};
      case storage::DecisionKind::Automatic:
        if (assignment.provenance && is_current_automatic_binding(*assignment.provenance, identity, assignment.name)) {
          return AssignedName{assignment.name, &*assignment.provenance};
        }
        // A refused automatic name ends the search as well; later assignments of the same identity
        // are not tried.
        return std::nullopt;
    }
  }
  return std::nullopt;
}

// Every check must pass, and the name and identity must equal those recorded in the assignment, so
// a name edited outside its provenance no longer counts.
bool is_current_automatic_binding(const storage::AutomaticProvenance& provenance, const storage::SpeakerIdentity& identity,
                                  std::string_view name) {
  if (!provenance.evidence_verified) return false;
  const storage::AutomaticAssignment& assignment = provenance.assignment;
  const auto minimum = policy_minimum(assignment);
  if (!minimum) return false;
  if (assignment.identity != identity || assignment.name != name) return false;
  auto valid = validate_speaker_name(name);
  const bool plain_name = valid && *valid == name;
  // A connection label fails as a plain name only by length: a 120-character owner, the 22
  // characters of the infix and the code "A" make 143. Such a label is accepted when its basis
  // allows it and its owner is valid alone.
  if (!plain_name && !(allows_connection_label(assignment.basis) && teams_connection_label_owner(name))) return false;
  if (!binding_well_formed(provenance.binding, identity)) return false;
  // Both limits are inclusive. With a minimum of 0 an empty list passes, and the check over its
  // words then holds too.
  if (assignment.supports.size() < *minimum || assignment.supports.size() > kMaxSupports) return false;
  return std::ranges::all_of(assignment.supports, [](const storage::SupportingWord& support) {
    return !support.observation_ordinals.empty() && support.observation_ordinals.size() <= kMaxObservations;
  });
}

std::string speaker_display_name(const std::vector<storage::SpeakerAssignment>& assignments,
                                 const storage::SpeakerIdentity& identity) {
  if (auto assigned = assigned_speaker_name(assignments, identity)) return std::string(assigned->name);
  // A "voice:" id is not shown to the user; other provider labels serve as their own display name.
  if (identity.provider_speaker_id.starts_with("voice:")) return "Unknown speaker";
  return identity.provider_speaker_id;
}

}  // namespace quorvil::summary
