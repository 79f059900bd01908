/*
 * Turns a parsed JSON tree into speaker identities, assignments and the whole names record,
 * checking the shape of the values on the way. A record reader gives its key list to
 * record_fields, gets back node pointers in key order, and converts them slot by slot with the
 * scalar, enumeration or nested readers. Decisions and builds go through find_tag first, since the
 * tag decides which fields are expected. The first refusal ends the read and is handed up through
 * the callers, so no partly filled record is returned. The pointers and spans refer into the tree,
 * which must stay alive and unchanged meanwhile.
 */
#include "storage/speaker_assignment_reading.h"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_read.h"

namespace quorvil::storage {
namespace {

using core::JsonNode;
using Kind = JsonNode::Kind;
using Keys = std::span<const std::string_view>;
template <class T>
using Result = core::Result<T>;

// The node passed in decides which position the message carries: the member itself for an unknown
// or repeated key, the enclosing object for a missing one. Returning std::unexpected rather than a
// Result lets one helper serve readers of every value type.
std::unexpected<core::Error> refuse(const JsonNode& node, core::Error error) {
  return std::unexpected(core::error_at(node, std::move(error)));
}

// The expectation half of a length error; "Manual" with 1 field gives "struct Manual with 1
// element", and 2 fields give "elements".
std::string record_length_text(std::string_view record, std::size_t fields) {
  return fmt::format("struct {} with {} element{}", record, fields, fields == 1 ? "" : "s");
}

// One stored enumeration: its values by index, each with the value in memory.
template <class E, std::size_t N>
struct Names {
  // The text at an index belongs to the value at the same index, so both arrays must be edited
  // together. A list with too few entries still compiles, and its tail is value-initialized.
  std::array<std::string_view, N> texts;
  std::array<E, N> values;
};

constexpr Names<AppPlatform, 3> kPlatforms{{"windows", "macos", "linux"},
                                           {AppPlatform::Windows, AppPlatform::Macos, AppPlatform::Linux}};
constexpr Names<TeamsLayout, 3> kLayouts{{"gallery", "compact", "roster"},
                                         {TeamsLayout::Gallery, TeamsLayout::Compact, TeamsLayout::Roster}};
constexpr Names<CaptureSource, 3> kSources{{"system", "microphone", "mix"},
                                           {CaptureSource::System, CaptureSource::Microphone, CaptureSource::Mix}};
constexpr Names<ClockPath, 4> kClockPaths{
    {"callback", "resampled", "mixed", "unavailable"},
    {ClockPath::Callback, ClockPath::Resampled, ClockPath::Mixed, ClockPath::Unavailable}};
constexpr Names<AssignmentBasis, 8> kBases{
    {"measured", "teams_source_inference_v1", "teams_source_inference_v2", "teams_source_inference_v3",
     "teams_batch_timeline_v1", "teams_batch_timeline_v2", "teams_batch_timeline_v3", "teams_batch_model_v1"},
    {AssignmentBasis::Measured, AssignmentBasis::TeamsSourceInferenceV1, AssignmentBasis::TeamsSourceInferenceV2,
     AssignmentBasis::TeamsSourceInferenceV3, AssignmentBasis::TeamsBatchTimelineV1,
     AssignmentBasis::TeamsBatchTimelineV2, AssignmentBasis::TeamsBatchTimelineV3,
     AssignmentBasis::TeamsBatchModelV1}};
// There is no value array here: read_decision_tag casts the index to DecisionKind, so this order
// must follow the enumerators' numeric values.
constexpr std::array<std::string_view, 3> kDecisionKinds = {"unknown", "manual", "automatic"};
// The order matters beyond pairing text with value, because read_build_tag also accepts the index
// itself as a tag. Moving an entry changes what a stored number means.
constexpr Names<AppBuild::Kind, 4> kBuildKinds{
    {"windows_file_version", "mac_bundle_version", "unavailable", "linux_reader_version"},
    {AppBuild::Kind::WindowsFileVersion, AppBuild::Kind::MacBundleVersion, AppBuild::Kind::Unavailable,
     AppBuild::Kind::LinuxReaderVersion}};

// Exact, case-sensitive match by linear search. The position for the error comes separately from
// the text, because the text may be an object's key while the error is placed at the object.
template <class E, std::size_t N>
Result<E> named_value(const JsonNode& at, std::string_view text, const Names<E, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (text == names.texts[i]) return names.values[i];
  }
  return refuse(at, core::unknown_variant(text, names.texts));
}

// A value as its string, or as an object whose one key is the value with a null member.
template <class E, std::size_t N>
Result<E> read_enum(const JsonNode& node, const Names<E, N>& names) {
  // Both "gallery" and {"gallery": null} give TeamsLayout::Gallery.
  if (node.kind == Kind::String) return named_value(node, node.text, names);
  if (node.kind != Kind::Object) return refuse(node, core::invalid_node_type(node, "string or map"));
  if (node.members.size() != 1) return refuse(node, core::invalid_value("map", "map with a single key"));
  const auto& [key, member] = node.members.front();
  // The key is looked up before its member is checked, so {"other": 1} is reported as an unknown
  // variant and not as a wrong member type.
  auto value = QV_TRY(named_value(node, key, names));
  if (member.kind != Kind::Null) return refuse(member, core::invalid_node_type(member, "unit variant"));
  return value;
}

Result<std::string> read_string(const JsonNode& node) {
  if (node.kind != Kind::String) return refuse(node, core::invalid_node_type(node, "a string"));
  return node.text;
}

// An absent key (null pointer) and a stored null both mean no value; a value of another type is
// still refused rather than treated as absent.
Result<std::optional<std::string>> read_optional_string(const JsonNode* node) {
  if (!node || node->kind == Kind::Null) return std::nullopt;
  return QV_TRY(read_string(*node));
}

template <class T>
Result<T> read_unsigned(const JsonNode& node, std::string_view width) {
  // The limit is compared in 64 bits before the cast, so nothing is cut off: for u16, 65535 passes
  // and 65536 is refused instead of becoming 0.
  if (node.kind == Kind::Unsigned && node.unsigned_value <= std::numeric_limits<T>::max()) {
    return static_cast<T>(node.unsigned_value);
  }
  // A whole number that does not fit is reported as a bad value, other kinds as a bad type. An
  // Integer node is refused whatever it holds, so acceptable numbers have to arrive as Unsigned.
  if (node.kind == Kind::Unsigned || node.kind == Kind::Integer) {
    return refuse(node, core::invalid_value(core::describe_json_node(node), width));
  }
  return refuse(node, core::invalid_node_type(node, width));
}

Result<std::int64_t> read_signed(const JsonNode& node) {
  if (node.kind == Kind::Integer) return node.integer;
  // A number can fit i64 and still be stored as Unsigned, so it is accepted up to
  // 9223372036854775807. Comparing as unsigned before the cast keeps larger values from turning
  // negative.
  if (node.kind == Kind::Unsigned && node.unsigned_value <= std::uint64_t{std::numeric_limits<std::int64_t>::max()}) {
    return static_cast<std::int64_t>(node.unsigned_value);
  }
  if (node.kind == Kind::Unsigned) return refuse(node, core::invalid_value(core::describe_json_node(node), "i64"));
  return refuse(node, core::invalid_node_type(node, "i64"));
}

// The span is a view of the node's own elements, not a copy; an empty array gives an empty span,
// so callers' loops simply add nothing.
Result<std::span<const JsonNode>> read_sequence(const JsonNode& node) {
  if (node.kind != Kind::Array) return refuse(node, core::invalid_node_type(node, "a sequence"));
  return std::span<const JsonNode>(node.elements);
}

// The members of a record's object by `keys` (the first `required` of them required), with
// `skipped` (a tag already read) passed over; or the elements of its array form, exactly one
// per key.
Result<std::vector<const JsonNode*>> record_fields(const JsonNode& node, std::string_view record, Keys keys,
                                                   std::size_t required, std::string_view skipped = {}) {
  // Slots follow the order of keys, not of the file, which is why callers can use fixed indexes.
  // For keys {"identity", "decision"}, an object that stores "decision" first still yields
  // identity in slot 0.
  std::vector<const JsonNode*> found(keys.size(), nullptr);
  if (node.kind == Kind::Array) {
    // The array form has no way to leave out an optional field, so its length must equal the full
    // key count and every slot is filled.
    if (node.elements.size() != keys.size()) {
      return refuse(node, core::invalid_length(node.elements.size(), record_length_text(record, keys.size())));
    }
    for (std::size_t i = 0; i < keys.size(); ++i) found[i] = &node.elements[i];
    return found;
  }
  if (node.kind != Kind::Object) return refuse(node, core::invalid_node_type(node, fmt::format("struct {}", record)));
  for (const auto& [key, member] : node.members) {
    // The tag is not among the variant's keys and would otherwise be refused as an unknown field.
    // find_tag has already made sure it occurs once.
    if (!skipped.empty() && key == skipped) continue;
    std::size_t i = 0;
    while (i < keys.size() && keys[i] != key) ++i;
    if (i == keys.size()) return refuse(member, core::unknown_field(key, keys));
    if (found[i]) return refuse(member, core::duplicate_field(key));
    found[i] = &member;
  }
  // Runs after all members were seen, so an unknown or repeated key is reported before a missing
  // one. Slots from required onward may stay null, and callers must test them before
  // dereferencing.
  for (std::size_t i = 0; i < required; ++i) {
    if (!found[i]) return refuse(node, core::missing_field(keys[i]));
  }
  return found;
}

// The tag of a decision or build given whole: "kind" anywhere in its object (once), or the
// first element of its array form. The tag node is returned with the rest of an array form.
struct Tagged {
  const JsonNode* tag = nullptr;
  std::span<const JsonNode> rest;  // array form only
};

Result<Tagged> find_tag(const JsonNode& node, std::string_view expected) {
  Tagged tagged;
  if (node.kind == Kind::Array) {
    // Without this check front() would be called on an empty array, which is undefined.
    if (node.elements.empty()) return refuse(node, core::invalid_length(0, fmt::format("{} with its tag first", expected)));
    tagged.tag = &node.elements.front();
    // For ["manual", "Ann"] the tag is "manual" and the rest is the one element "Ann".
    tagged.rest = std::span<const JsonNode>(node.elements).subspan(1);
    return tagged;
  }
  if (node.kind != Kind::Object) return refuse(node, core::invalid_node_type(node, expected));
  for (const auto& [key, member] : node.members) {
    if (key != "kind") continue;
    // Repeats have to be caught here, because record_fields later passes over each "kind" member
    // without counting it.
    if (tagged.tag) return refuse(member, core::duplicate_field("kind"));
    tagged.tag = &member;
  }
  if (!tagged.tag) return refuse(node, core::missing_field("kind"));
  return tagged;
}

// A variant's fields: the object's members but the tag, or the array form's further elements.
Result<std::vector<const JsonNode*>> variant_fields(const JsonNode& node, const Tagged& tagged,
                                                    std::string_view variant, Keys keys, std::size_t required) {
  if (node.kind != Kind::Array) return record_fields(node, variant, keys, required, "kind");
  // The count leaves out the tag, and optional fields need their place too: ["mac_bundle_version",
  // null, null] has two further elements and is accepted, while ["mac_bundle_version"] has none
  // and is refused.
  if (tagged.rest.size() != keys.size()) {
    return refuse(node, core::invalid_length(tagged.rest.size(), record_length_text(variant, keys.size())));
  }
  std::vector<const JsonNode*> found;
  for (const auto& element : tagged.rest) found.push_back(&element);
  return found;
}

Result<AppBuild::Kind> read_build_tag(const JsonNode& tag) {
  if (tag.kind == Kind::String) return named_value(tag, tag.text, kBuildKinds);
  // A build's tag may also be an index into kBuildKinds: 1 means mac_bundle_version, 3
  // linux_reader_version, and 4 is refused. The bound check must come before the array access.
  // Decision tags have no such form.
  if (tag.kind == Kind::Unsigned && tag.unsigned_value < kBuildKinds.values.size()) {
    return kBuildKinds.values[tag.unsigned_value];
  }
  if (tag.kind == Kind::Unsigned || tag.kind == Kind::Integer) {
    return refuse(tag, core::invalid_value(core::describe_json_node(tag), "variant index 0 <= i < 4"));
  }
  return refuse(tag, core::invalid_node_type(tag, "variant identifier"));
}

Result<std::array<std::uint16_t, 4>> read_windows_version(const JsonNode& node) {
  if (node.kind != Kind::Array) return refuse(node, core::invalid_node_type(node, "an array of length 4"));
  // The length is checked first, so the loop can index four elements; each part must then fit 16
  // bits, as in [1, 2, 3, 65535].
  if (node.elements.size() != 4) return refuse(node, core::invalid_length(node.elements.size(), "an array of length 4"));
  std::array<std::uint16_t, 4> version{};
  for (std::size_t i = 0; i < 4; ++i) version[i] = QV_TRY(read_unsigned<std::uint16_t>(node.elements[i], "u16"));
  return version;
}

// The tag picks both the key list and the members of AppBuild that get filled; the others keep
// their defaults. The Mac and Linux fields are optional in the object form, so a missing version
// string is not an error there, whereas a Windows build must have its version.
Result<AppBuild> read_build(const JsonNode& node) {
  auto tagged = QV_TRY(find_tag(node, "internally tagged enum AppBuild"));
  AppBuild build;
  build.kind = QV_TRY(read_build_tag(*tagged.tag));
  if (build.kind == AppBuild::Kind::WindowsFileVersion) {
    static constexpr std::array<std::string_view, 1> kKeys = {"version"};
    auto fields = QV_TRY(variant_fields(node, tagged, "WindowsFileVersion", kKeys, 1));
    build.version = QV_TRY(read_windows_version(*fields[0]));
  } else if (build.kind == AppBuild::Kind::MacBundleVersion) {
    static constexpr std::array<std::string_view, 2> kKeys = {"short_version", "bundle_version"};
    auto fields = QV_TRY(variant_fields(node, tagged, "MacBundleVersion", kKeys, 0));
    build.short_version = QV_TRY(read_optional_string(fields[0]));
    build.bundle_version = QV_TRY(read_optional_string(fields[1]));
  } else if (build.kind == AppBuild::Kind::LinuxReaderVersion) {
    static constexpr std::array<std::string_view, 2> kKeys = {"name", "version"};
    auto fields = QV_TRY(variant_fields(node, tagged, "LinuxReaderVersion", kKeys, 0));
    build.reader_name = QV_TRY(read_optional_string(fields[0]));
    build.reader_version = QV_TRY(read_optional_string(fields[1]));
  }
  return build;  // an unavailable build ignores whatever else it holds
}

// All eight keys are required. The indexes into v are positions in kKeys, so a key added or moved
// there means renumbering the reads below; the same holds for the other record readers.
Result<CompatibilityKey> read_compatibility(const JsonNode& node) {
  static constexpr std::array<std::string_view, 8> kKeys = {"platform",       "build",         "adapter",
                                                            "layout",         "selectorLocale", "captureSource",
                                                            "codecPath",      "clockPaths"};
  auto v = QV_TRY(record_fields(node, "CompatibilityKey", kKeys, kKeys.size()));
  CompatibilityKey key;
  key.platform = QV_TRY(read_enum(*v[0], kPlatforms));
  key.build = QV_TRY(read_build(*v[1]));
  key.adapter = QV_TRY(read_string(*v[2]));
  key.layout = QV_TRY(read_enum(*v[3], kLayouts));
  key.selector_locale = QV_TRY(read_string(*v[4]));
  key.capture_source = QV_TRY(read_enum(*v[5], kSources));
  key.codec_path = QV_TRY(read_string(*v[6]));
  for (const auto& path : QV_TRY(read_sequence(*v[7]))) key.clock_paths.push_back(QV_TRY(read_enum(path, kClockPaths)));
  return key;
}

Result<SupportingWord> read_support(const JsonNode& node) {
  static constexpr std::array<std::string_view, 2> kKeys = {"wordOrdinal", "observationOrdinals"};
  auto v = QV_TRY(record_fields(node, "SupportingWord", kKeys, 2));
  SupportingWord support;
  support.word_ordinal = QV_TRY(read_unsigned<std::uint64_t>(*v[0], "u64"));
  // The order of the ordinals is kept, and neither sorting nor uniqueness is checked here.
  for (const auto& ordinal : QV_TRY(read_sequence(*v[1]))) {
    support.observation_ordinals.push_back(QV_TRY(read_unsigned<std::uint64_t>(ordinal, "u64")));
  }
  return support;
}

Result<AutomaticAssignment> read_automatic_assignment(const JsonNode& node) {
  static constexpr std::array<std::string_view, 8> kKeys = {"identity",      "name",     "policyId", "policyDigest",
                                                            "compatibility", "supports", "basis",
                                                            "visionJournalSha256"};
  // Six keys are required; "basis" and "visionJournalSha256", last in the list, may be missing
  // from an object. New optional keys must go after the required ones, since record_fields counts
  // required keys from the front.
  auto v = QV_TRY(record_fields(node, "AutomaticAssignment", kKeys, 6));
  AutomaticAssignment assignment;
  assignment.identity = QV_TRY(read_speaker_identity(*v[0]));
  assignment.name = QV_TRY(read_string(*v[1]));
  assignment.policy_id = QV_TRY(read_string(*v[2]));
  assignment.policy_digest = QV_TRY(read_string(*v[3]));
  assignment.compatibility = QV_TRY(read_compatibility(*v[4]));
  for (const auto& support : QV_TRY(read_sequence(*v[5]))) assignment.supports.push_back(QV_TRY(read_support(support)));
  // A missing basis leaves the default of AutomaticAssignment in place. A stored null is not the
  // same as a missing key: it reaches read_enum and is refused, while a null journal hash on the
  // next line means none.
  if (v[6]) assignment.basis = QV_TRY(read_enum(*v[6], kBases));
  assignment.vision_journal_sha256 = QV_TRY(read_optional_string(v[7]));
  return assignment;
}

// Each number is held to the width of its field, so a sample rate above 4294967295 or a channel
// count above 65535 is refused. The hashes are taken as plain strings, with no check of length or
// digits.
Result<EvidenceBinding> read_binding(const JsonNode& node) {
  static constexpr std::array<std::string_view, 11> kKeys = {
      "attemptId", "accountId", "sessionId", "captureRunId",  "recordingGeneration", "sampleRate",
      "channels",  "frames",    "pcmSha256", "journalSha256", "wordsSha256"};
  auto v = QV_TRY(record_fields(node, "EvidenceBinding", kKeys, kKeys.size()));
  EvidenceBinding binding;
  binding.attempt_id = QV_TRY(read_string(*v[0]));
  binding.account_id = QV_TRY(read_signed(*v[1]));
  binding.session_id = QV_TRY(read_string(*v[2]));
  binding.capture_run_id = QV_TRY(read_string(*v[3]));
  binding.recording_generation = QV_TRY(read_unsigned<std::uint64_t>(*v[4], "u64"));
  binding.sample_rate = QV_TRY(read_unsigned<std::uint32_t>(*v[5], "u32"));
  binding.channels = QV_TRY(read_unsigned<std::uint16_t>(*v[6], "u16"));
  binding.frames = QV_TRY(read_unsigned<std::uint64_t>(*v[7], "u64"));
  binding.pcm_sha256 = QV_TRY(read_string(*v[8]));
  binding.journal_sha256 = QV_TRY(read_string(*v[9]));
  binding.words_sha256 = QV_TRY(read_string(*v[10]));
  return binding;
}

Result<AutomaticProvenance> read_provenance(const JsonNode& node) {
  static constexpr std::array<std::string_view, 2> kKeys = {"binding", "assignment"};
  auto v = QV_TRY(record_fields(node, "AutomaticProvenance", kKeys, 2));
  AutomaticProvenance provenance;
  provenance.binding = QV_TRY(read_binding(*v[0]));
  provenance.assignment = QV_TRY(read_automatic_assignment(*v[1]));
  return provenance;
}

Result<DecisionKind> read_decision_tag(const JsonNode& tag) {
  if (tag.kind != Kind::String) return refuse(tag, core::invalid_node_type(tag, "variant identifier"));
  for (std::size_t i = 0; i < kDecisionKinds.size(); ++i) {
    // The index becomes the enumerator, so "manual" at index 1 gives the DecisionKind whose value
    // is 1.
    if (tag.text == kDecisionKinds[i]) return static_cast<DecisionKind>(i);
  }
  return refuse(tag, core::unknown_variant(tag.text, kDecisionKinds));
}

// Fills out in place and may leave its kind or name set when a later field fails, so the caller
// must drop the object on error, as read_speaker_assignment does.
core::Status read_decision(const JsonNode& node, SpeakerAssignment& out) {
  auto tagged = QV_TRY(find_tag(node, "internally tagged enum SpeakerDecision"));
  out.kind = QV_TRY(read_decision_tag(*tagged.tag));
  if (out.kind == DecisionKind::Manual) {
    static constexpr std::array<std::string_view, 1> kKeys = {"name"};
    auto fields = QV_TRY(variant_fields(node, tagged, "Manual", kKeys, 1));
    out.name = QV_TRY(read_string(*fields[0]));
  } else if (out.kind == DecisionKind::Automatic) {
    static constexpr std::array<std::string_view, 2> kKeys = {"name", "provenance"};
    auto fields = QV_TRY(variant_fields(node, tagged, "Automatic", kKeys, 2));
    out.name = QV_TRY(read_string(*fields[0]));
    // Only the binding and the assignment come from the file; evidence_verified has no key and
    // keeps its default.
    out.provenance = QV_TRY(read_provenance(*fields[1]));
  }
  return core::ok();  // an unknown decision ignores whatever else it holds
}

}  // namespace

Result<SpeakerIdentity> read_speaker_identity(const JsonNode& node) {
  static constexpr std::array<std::string_view, 2> kKeys = {"attemptId", "providerSpeakerId"};
  auto v = QV_TRY(record_fields(node, "SpeakerIdentity", kKeys, 2));
  SpeakerIdentity identity;
  identity.attempt_id = QV_TRY(read_string(*v[0]));
  identity.provider_speaker_id = QV_TRY(read_string(*v[1]));
  return identity;
}

Result<SpeakerAssignment> read_speaker_assignment(const JsonNode& node) {
  static constexpr std::array<std::string_view, 2> kKeys = {"identity", "decision"};
  auto v = QV_TRY(record_fields(node, "SpeakerAssignment", kKeys, 2));
  SpeakerAssignment assignment;
  assignment.identity = QV_TRY(read_speaker_identity(*v[0]));
  // read_decision returns a Status and fills its argument, so there is no value to take; its error
  // is moved into this function's own result type.
  if (auto read = read_decision(*v[1], assignment); !read) return std::unexpected(std::move(read).error());
  return assignment;
}

// Checks shape and number widths only. Any u32 is accepted as schema version, and repeated
// identities are not looked for, so a caller that depends on either must check it.
Result<SpeakerNames> read_speaker_names(const JsonNode& node) {
  static constexpr std::array<std::string_view, 3> kKeys = {"schemaVersion", "revision", "assignments"};
  auto v = QV_TRY(record_fields(node, "SpeakerNames", kKeys, kKeys.size()));
  SpeakerNames names;
  names.schema_version = QV_TRY(read_unsigned<std::uint32_t>(*v[0], "u32"));
  names.revision = QV_TRY(read_unsigned<std::uint64_t>(*v[1], "u64"));
  for (const auto& element : QV_TRY(read_sequence(*v[2]))) names.assignments.push_back(QV_TRY(read_speaker_assignment(element)));
  return names;
}

}  // namespace quorvil::storage
