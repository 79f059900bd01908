/*
 * Reads the JSON records of a speaker naming exchange into structs, writes them back, and holds
 * two text tests. The candidates, labels and verdict readers pass each record through one helper,
 * which yields a slot per key from an object or an array alike; the first failure ends the read.
 * The writers append to a JsonTokenWriter owned by the caller, except for the usage record, which
 * builds its own string. The table of kind names serves both directions.
 */
#include "storage/speaker_exchange_records.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "core/json_read.h"
#include "core/unicode_case.h"

namespace quorvil::storage {
namespace {

using core::JsonNode;
using NodeKind = JsonNode::Kind;
using Members = std::vector<const JsonNode*>;

// Order matters in the key tables: the readers fetch values by position, the array form follows
// the same order, and required keys must come before optional ones.
constexpr std::array<std::string_view, 3> kCandidateKeys = {"name", "aliases", "connection"};
constexpr std::array<std::string_view, 3> kLabelsKeys = {"local", "remote", "omit_local"};
constexpr std::array<std::string_view, 1> kVerdictKeys = {"assignments"};
constexpr std::array<std::string_view, 3> kChoiceKeys = {"group", "kind", "person"};
// Indexed by ChoiceKind, so a name's position must equal its enumerator's value:
// "shared_connection" stands at 1, as does SharedConnection. A new kind needs its entry at the
// matching place.
constexpr std::array<std::string_view, 3> kChoiceKinds = {"name", "shared_connection", "unresolved"};

// The members of a record in object or array form; the first `required` keys must be there.
core::Result<Members> exchange_record(const JsonNode& node, std::string_view name,
                                      std::span<const std::string_view> keys, std::size_t required) {
  // An array fills the slots from the left and leaves the rest null. For Choice, with three keys
  // of which two are required, ["g0","name"] gives two pointers and a null third, while one or
  // four values are refused.
  if (node.kind == NodeKind::Array) {
    const std::size_t count = node.elements.size();
    if (count < required) {
      const std::string_view plural = keys.size() == 1 ? "" : "s";
      return std::unexpected(
          core::invalid_length(count, fmt::format("struct {} with {} element{}", name, keys.size(), plural)));
    }
    if (count > keys.size()) return std::unexpected(core::invalid_length(count, "fewer elements in array"));
    Members found(keys.size(), nullptr);
    // The slots point into the node's own elements, so the node must outlive the result.
    for (std::size_t i = 0; i < count; ++i) found[i] = &node.elements[i];
    return found;
  }
  auto found = QV_TRY(core::record_members(node, name, keys, core::UnknownMembers::Denied));
  QV_TRY(core::require_members(found, keys, required));
  return found;
}

bool null_or_absent(const JsonNode* node) { return !node || node->kind == NodeKind::Null; }

core::Result<std::optional<std::string>> nullable_string(const JsonNode* node) {
  if (null_or_absent(node)) return std::optional<std::string>{};
  return QV_TRY(core::node_string(*node));
}

core::Result<LabelNames> read_label_names(const JsonNode& node) {
  if (node.kind != NodeKind::Object) return std::unexpected(core::invalid_node_type(node, "a map"));
  LabelNames out;
  for (const auto& [label, value] : node.members) {
    // emplace would silently keep the first value, so a repeated label has to be refused before
    // it.
    if (out.contains(label)) return std::unexpected(core::duplicate_field(label));
    out.emplace(label, QV_TRY(nullable_string(&value)));
  }
  return out;
}

core::Result<NamedCandidate> read_named_candidate(const JsonNode& node) {
  auto found = QV_TRY(exchange_record(node, "NamedCandidate", kCandidateKeys, kCandidateKeys.size()));
  NamedCandidate out;
  out.name = QV_TRY(core::node_string(*found[0]));
  out.aliases = QV_TRY(core::node_strings(*found[1]));
  out.connection = QV_TRY(core::node_string(*found[2]));
  return out;
}

core::Result<Choice> read_choice(const JsonNode& node) {
  auto found = QV_TRY(exchange_record(node, "Choice", kChoiceKeys, 2));
  Choice out;
  out.group = QV_TRY(core::node_string(*found[0]));
  out.kind = QV_TRY(read_choice_kind(*found[1]));
  // The slot is passed as a pointer because person is optional and may be null; the two slots
  // before it are required and can be dereferenced.
  out.person = QV_TRY(nullable_string(found[2]));
  return out;
}

core::Result<ChoiceKind> choice_kind_named(std::string_view name) {
  auto at = std::find(kChoiceKinds.begin(), kChoiceKinds.end(), name);
  if (at == kChoiceKinds.end()) return std::unexpected(core::unknown_variant(name, kChoiceKinds));
  return static_cast<ChoiceKind>(at - kChoiceKinds.begin());
}

}  // namespace

core::Result<ChoiceKind> read_choice_kind(const JsonNode& node) {
  if (node.kind == NodeKind::String) return choice_kind_named(node.text);
  if (node.kind != NodeKind::Object) return std::unexpected(core::invalid_node_type(node, "string or map"));
  if (node.members.size() != 1) return std::unexpected(core::invalid_value("map", "map with a single key"));
  const auto& [name, value] = node.members.front();
  const ChoiceKind kind = QV_TRY(choice_kind_named(name));
  // {"unresolved":null} is accepted; a value of another kind is refused, since a choice kind
  // carries no data.
  if (value.kind != NodeKind::Null) return std::unexpected(core::invalid_node_type(value, "unit variant"));
  return kind;
}

core::Result<std::vector<NamedCandidate>> read_receipt_candidates(const JsonNode& node) {
  auto elements = QV_TRY(core::node_array(node));
  std::vector<NamedCandidate> out;
  out.reserve(elements.size());
  for (const auto& element : elements) out.push_back(QV_TRY(read_named_candidate(element)));
  return out;
}

core::Result<std::optional<Labels>> read_receipt_labels(const JsonNode& node) {
  if (node.kind == NodeKind::Null) return std::optional<Labels>{};
  auto found = QV_TRY(exchange_record(node, "Labels", kLabelsKeys, 2));
  Labels out;
  out.local = QV_TRY(read_label_names(*found[0]));
  out.remote = QV_TRY(read_label_names(*found[1]));
  // An absent key leaves the default false. Unlike a choice's person, an explicit null is not
  // taken as absent here but handed to node_bool.
  if (found[2]) out.omit_local = QV_TRY(core::node_bool(*found[2]));
  return std::optional<Labels>(std::move(out));
}

core::Result<Verdict> read_verdict(const JsonNode& node) {
  auto found = QV_TRY(exchange_record(node, "Verdict", kVerdictKeys, kVerdictKeys.size()));
  auto elements = QV_TRY(core::node_array(*found[0]));
  Verdict out;
  out.assignments.reserve(elements.size());
  for (const auto& element : elements) out.assignments.push_back(QV_TRY(read_choice(element)));
  return out;
}

// The fence must be the very last characters, so a newline after it gives none. Text that is only
// the fence gives an empty view, not none. The view shares the caller's storage.
std::optional<std::string_view> strip_closing_code_fence(std::string_view text) {
  if (!text.ends_with("```")) return std::nullopt;
  return text.substr(0, text.size() - 3);
}

bool label_has_name_part(std::string_view label_text, std::string_view name_text) {
  const std::string label = core::to_lower_unicode(label_text);
  const std::string name = core::to_lower_unicode(name_text);
  // Lengths are taken after lower-casing, which can change the byte count. This check must stay
  // ahead of the compares: it keeps the subtraction below from wrapping around, and it also rules
  // out a label equal to the name.
  if (label.size() < name.size() + 2) return false;
  // For "muted, ana" and "ana", ", " must stand at 10 - 3 - 2 = 5; for "ana, muted" it must stand
  // at 3. The separator keeps "joana" from matching "ana".
  return (label.ends_with(name) && label.compare(label.size() - name.size() - 2, 2, ", ") == 0) ||
         (label.starts_with(name) && label.compare(name.size(), 2, ", ") == 0);
}

}  // namespace quorvil::storage

namespace quorvil::storage {
namespace {

void write_label_names(JsonTokenWriter& writer, const LabelNames& names) {
  writer.open_object();
  for (const auto& [label, name] : names) {
    writer.key(label);
    writer.optional_string(name);
  }
  writer.close_object();
}

}  // namespace

void write_labels(JsonTokenWriter& writer, const Labels& labels) {
  writer.open_object();
  writer.key("local");
  write_label_names(writer, labels.local);
  writer.key("remote");
  write_label_names(writer, labels.remote);
  // Written only when set; the reader takes the missing key as false, so the value survives a
  // round trip.
  if (labels.omit_local) {
    writer.key("omit_local");
    writer.boolean(true);
  }
  writer.close_object();
}

void write_named_candidate(JsonTokenWriter& writer, const NamedCandidate& candidate) {
  writer.open_object();
  writer.key("name");
  writer.string(candidate.name);
  writer.key("aliases");
  writer.open_array();
  for (const auto& alias : candidate.aliases) {
    writer.element();
    writer.string(alias);
  }
  writer.close_array();
  writer.key("connection");
  writer.string(candidate.connection);
  writer.close_object();
}

void write_named_candidates(JsonTokenWriter& writer, const std::vector<NamedCandidate>& candidates) {
  writer.open_array();
  for (const auto& candidate : candidates) {
    writer.element();
    write_named_candidate(writer, candidate);
  }
  writer.close_array();
}

// Writes a member, not a whole value, so the receipt's object must already be open. Without labels
// the key still appears, with null.
void write_receipt_labels(JsonTokenWriter& writer, const std::optional<Labels>& labels) {
  writer.key("labels");
  if (labels) {
    write_labels(writer, *labels);
  } else {
    writer.null();
  }
}

void write_receipt_verdict(JsonTokenWriter& writer, const std::vector<Choice>& choices) {
  writer.key("verdict");
  writer.open_object();
  writer.key("assignments");
  writer.open_array();
  for (const auto& choice : choices) {
    writer.element();
    writer.open_object();
    writer.key("group");
    writer.string(choice.group);
    writer.key("kind");
    // Uses the enumerator's value as the index, the reverse of choice_kind_named.
    writer.string(kChoiceKinds[static_cast<std::size_t>(choice.kind)]);
    writer.key("person");
    writer.optional_string(choice.person);
    writer.close_object();
  }
  writer.close_array();
  writer.close_object();
}

std::string serialize_speaker_assignment_usage(const SpeakerAssignmentUsage& usage) {
  std::string out;
  JsonTokenWriter writer(out, JsonLayout::Indented);
  // Keeps a reported zero apart from no report: a count of 0 is written as 0, an empty one as
  // null.
  const auto optional_count = [&](const std::optional<std::uint64_t>& value) {
    if (value) {
      writer.unsigned_integer(*value);
    } else {
      writer.null();
    }
  };
  writer.open_object();
  writer.key("model");
  writer.string(usage.model);
  writer.key("protocol");
  writer.string(usage.protocol);
  writer.key("elapsedMs");
  writer.unsigned_integer(usage.elapsed_ms);
  writer.key("requestCount");
  writer.unsigned_integer(usage.request_count);
  writer.key("inputTokens");
  optional_count(usage.input_tokens);
  writer.key("outputTokens");
  optional_count(usage.output_tokens);
  writer.key("excerptCount");
  writer.unsigned_integer(usage.excerpt_count);
  writer.close_object();
  return out;
}

}  // namespace quorvil::storage
