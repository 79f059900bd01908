// The records of an automatic speaker naming exchange as its receipt keeps them: the
// participants the speakers may be named after, the meeting app's accessibility labels with
// the display name found in each, the naming service's verdict per speaker group, and the
// receipt that holds them with the switches the speaker model was built with.
//
// Every record refuses a key it does not know and a key given twice, names a missing required
// key, and is also accepted as an array holding its values in key order. The compact writers
// give the bytes the evidence digest is taken over. Two text tests of the naming go with them:
// the closing fence of a model's answer and the name part of a label.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json_tree.h"
#include "storage/speaker_assignment_writing.h"

namespace quorvil::storage {

struct NamedCandidate {
  std::string name;
  std::vector<std::string> aliases;
  std::string connection;

  friend bool operator==(const NamedCandidate&, const NamedCandidate&) = default;
};

// Label text to the display name found in it (none: no name in that label).
using LabelNames = std::map<std::string, std::optional<std::string>>;

struct Labels {
  LabelNames local;
  LabelNames remote;
  bool omit_local = false;

  friend bool operator==(const Labels&, const Labels&) = default;
};

enum class ChoiceKind { Name, SharedConnection, Unresolved };

struct Choice {
  std::string group;
  ChoiceKind kind = ChoiceKind::Unresolved;
  std::optional<std::string> person;  // a person pseudonym ("p0", "p1", ...)

  friend bool operator==(const Choice&, const Choice&) = default;
};

struct Verdict {
  std::vector<Choice> assignments;

  friend bool operator==(const Verdict&, const Verdict&) = default;
};

struct ModelReceipt {
  std::string evidence_sha256;
  bool use_excerpts = false;
  Verdict verdict;
  bool best_effort = false;
  bool zav = false;
  bool label_all_shared_mic_voices = false;
  bool timing_contexts = false;
  bool case_insensitive_aliases = false;
  bool source_aware = false;
  bool independent_local_identity = false;
  bool preserve_partial_evidence = false;
  bool preserve_duplicate_remote_activity = false;
  std::vector<NamedCandidate> candidates;
  std::optional<Labels> labels;

  friend bool operator==(const ModelReceipt&, const ModelReceipt&) = default;
};

// A bare variant name, or an object whose single key is the name and whose value is null.
core::Result<ChoiceKind> read_choice_kind(const core::JsonNode& node);

// The receipt's "candidates" list and "labels" entry (null: none).
core::Result<std::vector<NamedCandidate>> read_receipt_candidates(const core::JsonNode& node);
core::Result<std::optional<Labels>> read_receipt_labels(const core::JsonNode& node);
// A verdict, {"assignments":[…]}: the receipt's "verdict" entry, or the value the naming
// builds of the assignment service's answer.
core::Result<Verdict> read_verdict(const core::JsonNode& node);

// {"local":{…},"remote":{…}} with each label's name or null, labels in byte order, and
// "omit_local":true only when set.
void write_labels(JsonTokenWriter& writer, const Labels& labels);
// {"name":…,"aliases":[…],"connection":…}.
void write_named_candidate(JsonTokenWriter& writer, const NamedCandidate& candidate);
// The candidates as one array in list order ("[]" for none).
void write_named_candidates(JsonTokenWriter& writer, const std::vector<NamedCandidate>& candidates);

// The receipt's member "labels": the record, or null when there are none.
void write_receipt_labels(JsonTokenWriter& writer, const std::optional<Labels>& labels);
// The receipt's member "verdict": {"assignments":[{"group":…,"kind":…,"person":…|null},…]}.
void write_receipt_verdict(JsonTokenWriter& writer, const std::vector<Choice>& choices);

// What one exchange with the assignment service cost.
struct SpeakerAssignmentUsage {
  std::string model;
  std::string protocol;
  std::uint64_t elapsed_ms = 0;
  std::uint8_t request_count = 1;
  std::optional<std::uint64_t> input_tokens;
  std::optional<std::uint64_t> output_tokens;
  std::uint64_t excerpt_count = 0;

  friend bool operator==(const SpeakerAssignmentUsage&, const SpeakerAssignmentUsage&) = default;
};

// Indented by two spaces: "model", "protocol", "elapsedMs", "requestCount", "inputTokens",
// "outputTokens" (null when not reported), "excerptCount".
std::string serialize_speaker_assignment_usage(const SpeakerAssignmentUsage& usage);

// The text without its last three characters when they are "```"; else none.
std::optional<std::string_view> strip_closing_code_fence(std::string_view text);

// After lower-casing both: the label ends with ", " and the name, or begins with the name and
// ", " (a label equal to the name is no match; callers test that first).
bool label_has_name_part(std::string_view label, std::string_view name);

}  // namespace quorvil::storage
