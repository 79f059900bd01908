/*
 * Turns JSON nodes into the typed evidence records of an attempt, refusing a record at its first
 * error. Plain records go through record_fields; tagged ones go through read_kind, which picks the
 * variant, and then variant_fields, which checks that variant's keys. Both routes give a list of
 * pointers in key order, so the readers take values by index and need not know whether the record
 * was an object or an array. The pointers lead into the node tree, which must outlive them.
 */
#include "observation/attempt_evidence_reading.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <vector>

#include "core/json_read.h"
#include "observation/strict_fields.h"

namespace quorvil::observation {
namespace {

using core::JsonNode;
using NodeKind = JsonNode::Kind;
using storage::AttemptState;

// The order in these key lists is part of the format: it is the order of values in the array form,
// and the readers' fields[0], fields[1] and so on follow it. Moving a key means changing its
// reader too.
constexpr std::array<std::string_view, 4> kCaptureKeys = {"accountId", "sessionId", "recordingGeneration",
                                                          "captureRunId"};
constexpr std::array<std::string_view, 4> kArchiveKeys = {"sampleRate", "channels", "frames", "pcmSha256"};
constexpr std::array<std::string_view, 5> kWordKeys = {"ordinal", "identity", "text", "start", "end"};
constexpr std::array<std::string_view, 2> kIdentityKeys = {"attemptId", "providerSpeakerId"};
// The order of the kind lists matters as well: read_kind returns a position, and the readers
// compare it with fixed numbers such as 0 for "captured_uncalibrated".
constexpr std::array<std::string_view, 2> kEvidenceKinds = {"captured_uncalibrated", "unavailable"};
constexpr std::array<std::string_view, 4> kStateKinds = {"pending", "no_audio", "succeeded", "failed"};
constexpr std::array<std::string_view, 2> kTimingKinds = {"available", "unavailable"};
constexpr std::array<std::string_view, 1> kCaptureField = {"capture"};
constexpr std::array<std::string_view, 1> kReasonField = {"reason"};
constexpr std::array<std::string_view, 1> kWordTimingField = {"word_timing"};
constexpr std::array<std::string_view, 1> kFailedChunksField = {"failed_chunks"};
constexpr std::array<std::string_view, 2> kAvailableFields = {"unit", "words"};

// Builds the expectation in a length error, such as "struct variant WordTiming::Available with 2
// elements".
std::string with_elements(std::string_view what, std::size_t count) {
  return fmt::format("{} with {} element{}", what, count, count == 1 ? "" : "s");
}

std::optional<std::size_t> position_of(std::span<const std::string_view> names, std::string_view name) {
  auto at = std::find(names.begin(), names.end(), name);
  if (at == names.end()) return std::nullopt;
  return static_cast<std::size_t>(at - names.begin());
}

// The values of an array form: exactly `count` of them.
core::Result<Fields> positional_fields(std::span<const JsonNode> values, std::string_view what, std::size_t count) {
  // Too few and too many values get different messages; `what` appears only in the first.
  if (values.size() < count) return std::unexpected(core::invalid_length(values.size(), with_elements(what, count)));
  if (values.size() > count) return std::unexpected(core::invalid_length(values.size(), "fewer elements in array"));
  Fields out;
  for (const auto& value : values) out.push_back(&value);
  return out;
}

// A record in object or array form, every key required.
core::Result<Fields> record_fields(const JsonNode& node, std::string_view name, std::span<const std::string_view> keys) {
  return record_of(node, name, keys, keys.size());
}

// Whether a tagged record's kind may also be given as its position among the kinds.
enum class KindPosition { Allowed, Refused };

// The kind of a tagged record, as its position among `kinds`.
core::Result<std::size_t> read_kind(const JsonNode& node, std::string_view enum_name,
                                    std::span<const std::string_view> kinds, KindPosition position) {
  const JsonNode* kind = nullptr;
  if (node.kind == NodeKind::Object) {
    // Goes through all members even after a match, so that a second "kind" is refused and not
    // silently ignored.
    for (const auto& [key, member] : node.members) {
      if (key != "kind") continue;
      if (kind) return std::unexpected(core::duplicate_field("kind"));
      kind = &member;
    }
  } else if (node.kind == NodeKind::Array) {
    // An empty array leaves `kind` null and is reported as a missing "kind", like an object
    // without that key.
    if (!node.elements.empty()) kind = &node.elements.front();
  } else {
    return std::unexpected(core::invalid_node_type(node, fmt::format("internally tagged enum {}", enum_name)));
  }
  if (!kind) return std::unexpected(core::missing_field("kind"));
  if (kind->kind == NodeKind::String) {
    if (auto at = position_of(kinds, kind->text)) return *at;
    return std::unexpected(core::unknown_variant(kind->text, kinds));
  }
  // With two kinds, 0 and 1 are taken and 2 is out of range. Where positions are refused, a number
  // falls through to the type error at the end.
  if (position == KindPosition::Allowed && kind->kind == NodeKind::Unsigned) {
    if (kind->unsigned_value < kinds.size()) return static_cast<std::size_t>(kind->unsigned_value);
    return std::unexpected(core::invalid_value(fmt::format("integer `{}`", kind->unsigned_value),
                                               fmt::format("variant index 0 <= i < {}", kinds.size())));
  }
  return std::unexpected(core::invalid_node_type(*kind, "variant identifier"));
}

// The keys of a kind that has some: only its own, each once, all of them.
core::Result<Fields> variant_fields(const JsonNode& node, std::string_view variant,
                                    std::span<const std::string_view> keys) {
  if (node.kind == NodeKind::Array) {
    // Needs a node that read_kind has accepted: its array has at least the kind, so subspan(1) is
    // valid. The kind is not counted, so ["unavailable", "x"] has one value here.
    return positional_fields(std::span(node.elements).subspan(1), fmt::format("struct variant {}", variant), keys.size());
  }
  // One slot per key, in the order of `keys` and not of the object. A null slot means not seen
  // yet, which serves both the duplicate test and the check for missing keys after the loop.
  Fields found(keys.size(), nullptr);
  for (const auto& [key, member] : node.members) {
    if (key == "kind") continue;
    auto at = position_of(keys, key);
    if (!at) return std::unexpected(core::unknown_field(key, keys));
    if (found[*at]) return std::unexpected(core::duplicate_field(keys[*at]));
    found[*at] = &member;
  }
  // After this no slot is null, and the readers dereference the fields without testing them.
  QV_TRY(core::require_members(found, keys, keys.size()));
  return found;
}

core::Result<std::uint16_t> node_u16(const JsonNode& node) {
  // The limit of 65535 is applied before the cast, so a larger number is an error and is not cut
  // to its low 16 bits.
  return static_cast<std::uint16_t>(QV_TRY(node_unsigned(node, std::numeric_limits<std::uint16_t>::max(), "u16")));
}

core::Result<std::int64_t> node_i64(const JsonNode& node) {
  if (node.kind == NodeKind::Integer) return node.integer;
  if (node.kind == NodeKind::Unsigned) {
    // A number may arrive as either node kind. 9223372036854775807 still fits, while
    // 9223372036854775808 is refused instead of wrapping to a negative value.
    if (node.unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(node.unsigned_value);
    }
    return std::unexpected(core::invalid_value(core::describe_json_node(node), "i64"));
  }
  return std::unexpected(core::invalid_node_type(node, "i64"));
}

core::Result<storage::SpeakerIdentity> read_speaker_identity(const JsonNode& node) {
  auto fields = QV_TRY(record_fields(node, "SpeakerIdentity", kIdentityKeys));
  storage::SpeakerIdentity out;
  out.attempt_id = QV_TRY(core::node_string(*fields[0]));
  out.provider_speaker_id = QV_TRY(core::node_string(*fields[1]));
  return out;
}

}  // namespace

// Gives the name from the list whichever form was used, so callers compare names only.
core::Result<std::string> read_unavailable_reason(const JsonNode& node) {
  const auto& names = storage::kEvidenceUnavailableReasons;
  switch (node.kind) {
    case NodeKind::String:
      if (position_of(names, node.text)) return node.text;
      return std::unexpected(core::unknown_variant(node.text, names));
    case NodeKind::Unsigned:
      // Positions refer to the order of kEvidenceUnavailableReasons, so reordering that list would
      // change what a number in existing data means.
      if (node.unsigned_value < names.size()) return std::string(names[node.unsigned_value]);
      return std::unexpected(core::invalid_value(core::describe_json_node(node),
                                                 fmt::format("variant index 0 <= i < {}", names.size())));
    case NodeKind::Object: {
      if (node.members.size() != 1) return std::unexpected(core::invalid_value("map", "map with a single key"));
      const auto& [name, value] = node.members.front();
      if (!position_of(names, name)) return std::unexpected(core::unknown_variant(name, names));
      // The name stands alone as a key, so its value may only be null or {}; an empty array or
      // false is refused.
      const bool empty = value.kind == NodeKind::Null || (value.kind == NodeKind::Object && value.members.empty());
      if (!empty) return std::unexpected(core::invalid_node_type(value, "unit variant"));
      return name;
    }
    default: return std::unexpected(core::invalid_node_type(node, "string or map"));
  }
}

core::Result<storage::RecordedCapture> read_buffered_capture_identity(const JsonNode& node) {
  auto fields = QV_TRY(record_fields(node, "CaptureIdentity", kCaptureKeys));
  storage::RecordedCapture out;
  out.account_id = QV_TRY(node_i64(*fields[0]));
  out.session_id = QV_TRY(core::node_string(*fields[1]));
  out.recording_generation = QV_TRY(core::node_u64(*fields[2]));
  out.capture_run_id = QV_TRY(core::node_string(*fields[3]));
  return out;
}

core::Result<storage::ArchiveIdentity> read_archive_identity(const JsonNode& node) {
  auto fields = QV_TRY(record_fields(node, "ArchiveIdentity", kArchiveKeys));
  storage::ArchiveIdentity out;
  out.sample_rate = QV_TRY(core::node_u32(*fields[0]));
  out.channels = QV_TRY(node_u16(*fields[1]));
  out.frames = QV_TRY(core::node_u64(*fields[2]));
  out.pcm_sha256 = QV_TRY(core::node_string(*fields[3]));
  return out;
}

// Checks form and number ranges; the ordinal, start and end are kept as read and not compared with
// each other or with other words.
core::Result<storage::WordInterval> read_word_interval(const JsonNode& node) {
  auto fields = QV_TRY(record_fields(node, "WordInterval", kWordKeys));
  storage::WordInterval out;
  out.ordinal = QV_TRY(core::node_u64(*fields[0]));
  out.identity = QV_TRY(read_speaker_identity(*fields[1]));
  out.text = QV_TRY(core::node_string(*fields[2]));
  out.start = QV_TRY(core::node_u64(*fields[3]));
  out.end = QV_TRY(core::node_u64(*fields[4]));
  return out;
}

core::Result<storage::WordTiming> read_word_timing(const JsonNode& node) {
  const std::size_t kind = QV_TRY(read_kind(node, "WordTiming", kTimingKinds, KindPosition::Allowed));
  storage::WordTiming out;
  // Position 1 in kTimingKinds is "unavailable": both ["unavailable", r] and [1, r] come here,
  // with r as the reason.
  if (kind == 1) {
    auto fields = QV_TRY(variant_fields(node, "WordTiming::Unavailable", kReasonField));
    out.reason = QV_TRY(read_unavailable_reason(*fields[0]));
    return out;
  }
  auto fields = QV_TRY(variant_fields(node, "WordTiming::Available", kAvailableFields));
  // Marks the timing as present even when the word list is empty, which keeps "no words" apart
  // from "no timing".
  out.available = true;
  out.unit = QV_TRY(core::node_string(*fields[0]));
  auto words = QV_TRY(core::node_array(*fields[1]));
  out.words.reserve(words.size());
  // One bad word fails the whole timing, and with it the attempt state that contains it.
  for (const auto& word : words) out.words.push_back(QV_TRY(read_word_interval(word)));
  return out;
}

core::Result<storage::ArchiveEvidence> read_archive_evidence(const JsonNode& node) {
  const std::size_t kind = QV_TRY(read_kind(node, "ArchiveEvidence", kEvidenceKinds, KindPosition::Refused));
  storage::ArchiveEvidence out;
  // Fills either the capture or the reason, never both. The kind must be a name here, so [0,
  // capture] is refused although its position would match.
  if (kind == 0) {
    auto fields = QV_TRY(variant_fields(node, "ArchiveEvidence::CapturedUncalibrated", kCaptureField));
    out.capture = QV_TRY(read_buffered_capture_identity(*fields[0]));
    return out;
  }
  auto fields = QV_TRY(variant_fields(node, "ArchiveEvidence::Unavailable", kReasonField));
  out.reason = QV_TRY(read_unavailable_reason(*fields[0]));
  return out;
}

core::Result<AttemptState> read_attempt_state(const JsonNode& node) {
  const std::size_t kind = QV_TRY(read_kind(node, "AttemptState", kStateKinds, KindPosition::Refused));
  AttemptState out;
  switch (kind) {
    // These two kinds return without calling variant_fields, so further elements of an array are
    // ignored just like further keys of an object.
    case 0: out.kind = AttemptState::Kind::Pending; return out;
    case 1: out.kind = AttemptState::Kind::NoAudio; return out;
    case 2: {
      auto fields = QV_TRY(variant_fields(node, "AttemptState::Succeeded", kWordTimingField));
      out.kind = AttemptState::Kind::Succeeded;
      out.word_timing = QV_TRY(read_word_timing(*fields[0]));
      return out;
    }
    // Stands for position 3, "failed", as read_kind returns only 0 to 3 here. A kind added to
    // kStateKinds needs its own case, or it would be read as a failure.
    default: {
      auto fields = QV_TRY(variant_fields(node, "AttemptState::Failed", kFailedChunksField));
      out.kind = AttemptState::Kind::Failed;
      out.failed_chunks = QV_TRY(core::node_u64(*fields[0]));
      return out;
    }
  }
}

core::Result<storage::ArchiveIdentity> read_archive_identity_text(std::string_view text) {
  // The tree is a local that lives until the reader returns, as the field pointers taken from it
  // require.
  auto node = QV_TRY(core::parse_json_tree(text));
  return read_archive_identity(node);
}

core::Result<storage::ArchiveEvidence> read_archive_evidence_text(std::string_view text) {
  auto node = QV_TRY(core::parse_json_tree(text));
  return read_archive_evidence(node);
}

core::Result<AttemptState> read_attempt_state_text(std::string_view text) {
  auto node = QV_TRY(core::parse_json_tree(text));
  return read_attempt_state(node);
}

}  // namespace quorvil::observation
