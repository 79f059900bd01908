// The batch speaker model: a batch attempt's speakers described without a single name, for an
// assignment model to judge. People are numbered p0, p1, ... and the attempt's speaker groups
// g0, g1, ...; each group carries its timing statistics, the people the roster timeline and the
// local microphone support in it, and up to twelve transcript excerpts with every name replaced
// by its pseudonym. One compact document of at most 16,384 bytes says all of it, and its digest
// binds the evidence, the switches, the candidates and the label overrides it was made with.
//
// A verdict on that document (group pseudonym to person pseudonym) is trusted only when the
// receipt it came in matches the model and the verdict names every group once within the
// rules of its policy; it then becomes the attempt's automatic names, connection voices and
// unresolved groups. Both entries are pure and never fail: a refusal is nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attribution/archive_clock_evidence.h"
#include "attribution/speaker_attribution.h"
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

// Every switch on: how the automatic naming builds its model.
BatchModelOptions every_batch_model_option();
// The switches a receipt was made with.
BatchModelOptions batch_model_options(const storage::ModelReceipt& receipt);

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

// The request that rebuilds the model a receipt was made from.
BatchModelRequest batch_model_request(const storage::ModelReceipt& receipt, std::optional<std::vector<WordText>> word_texts);

// The receipt of a verdict on `model`: the evidence's digest, the options, candidates and labels
// the model was built with, and `assignments`. The service's own flags are left unset.
storage::ModelReceipt batch_model_receipt(const BatchSpeakerModel& model, std::vector<storage::Choice> assignments);

std::optional<BatchSpeakerModel> build_batch_speaker_model(const ArchiveClockEvidence& evidence, const BatchModelRequest& request);

// The verdict of `receipt` on `model` as the attempt's attribution; nothing when refused.
std::optional<SpeakerAttribution> check_batch_model_verdict(const ArchiveClockEvidence& evidence,
                                                            const BatchSpeakerModel& model,
                                                            const storage::ModelReceipt& receipt);

// A group heard mostly through the system output of a meeting with one local and one remote
// roster person, which no roster timeline puts anyone in: the remote connection speaking.
bool is_system_connection_candidate(bool two_connections, bool source_aware, std::uint64_t speech_us,
                                    std::uint64_t loopback_us, bool has_timeline_entries);

// The microphone time of a group's words on spans without loopback, each frame counted once,
// in milliseconds rounded down; 0 without the capture's profile.
std::uint64_t microphone_without_loopback_ms(const ArchiveClockEvidence& evidence, const storage::SpeakerIdentity& group);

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
