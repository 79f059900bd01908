// The records of the batch speaker model (attribution/batch_model.h): its limits, the switches
// it is built with, its groups and people and the request it is built from, with the
// pseudonyms that stand for them and the digests of the rules a verdict on it follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "storage/speaker_exchange_records.h"

namespace quorvil::attribution {

inline constexpr std::size_t kMaximumModelPersons = 32;
inline constexpr std::size_t kMaximumModelGroups = 32;
inline constexpr std::size_t kMaximumEvidenceWords = 32;
inline constexpr std::size_t kMaximumCandidateAliases = 8;
inline constexpr std::size_t kMaximumAliasBytes = 80;
inline constexpr std::size_t kEvidenceDocumentLimit = 16384;

// The switches a model is built with, named as the receipt stores them.
struct BatchModelOptions {
  bool use_excerpts = false;  // true exactly when word texts are given
  bool best_effort = false;
  bool timing_contexts = false;
  bool case_insensitive_aliases = false;
  bool source_aware = false;
  bool independent_local_identity = false;
  bool preserve_partial_evidence = false;
  bool preserve_duplicate_remote_activity = false;
  bool operator==(const BatchModelOptions&) const = default;
};

// The spoken text of one batch word.
struct WordText {
  std::string text;
  std::uint64_t ordinal = 0;
  bool operator==(const WordText&) const = default;
};

// Why a person may be named for a group: the environment and words of its support there;
// `timed` for a roster-timeline record, clear for the local microphone's proof.
struct PersonEvidence {
  storage::CompatibilityKey compatibility;
  std::vector<storage::SupportingWord> supports;  // at most 32
  bool timed = false;
  bool operator==(const PersonEvidence&) const = default;
};

struct ModelGroup {
  storage::SpeakerIdentity identity;
  std::uint64_t first_word_start = 0;
  std::map<std::uint64_t, PersonEvidence> evidence;  // by person number
  std::set<std::uint64_t> named_persons;             // named in or just before its excerpts
  bool operator==(const ModelGroup&) const = default;
};

struct ModelPerson {
  std::string label;
  bool local = false;
  bool operator==(const ModelPerson&) const = default;
};

struct SystemConnectionCandidate {
  std::size_t group = 0;
  std::size_t person = 0;
  bool operator==(const SystemConnectionCandidate&) const = default;
};

struct BatchSpeakerModel {
  std::string evidence_sha256;
  std::string document;  // compact JSON, at most kEvidenceDocumentLimit bytes
  std::vector<ModelGroup> groups;
  std::vector<ModelPerson> persons;
  storage::CompatibilityKey compatibility;
  std::optional<SystemConnectionCandidate> system_connection;
  std::vector<storage::NamedCandidate> candidates;
  std::optional<storage::Labels> labels;
  BatchModelOptions options;
  bool operator==(const BatchSpeakerModel&) const = default;
};

// What a model is built from besides the evidence. `options.use_excerpts` is ignored: the
// presence of `word_texts` decides it.
struct BatchModelRequest {
  BatchModelOptions options;
  std::optional<std::vector<WordText>> word_texts;
  std::vector<storage::NamedCandidate> candidates;
  std::optional<storage::Labels> labels;
};

// The letter followed by the number in plain decimal: "g3", "p12".
std::string pseudonym(char letter, std::uint64_t number);

// "g3" or "p12" read back: the letter, then canonical decimal below `bound`.
std::optional<std::uint64_t> parse_pseudonym(std::string_view text, char letter, std::uint64_t bound);

// Microseconds as whole milliseconds rounded up.
inline std::uint64_t ceil_ms(std::uint64_t us) { return us / 1000 + (us % 1000 != 0 ? 1 : 0); }

// The instruction digest of the best-effort ("teams-batch-model-v2") or strict
// ("teams-batch-model-v1") assignment rules, and the digest of "teams-batch-zav-v1".
std::string batch_model_instruction_digest(bool best_effort);
std::string zav_policy_digest();

}  // namespace quorvil::attribution
