/*
 * Turns stored JSON into an AutomaticProvenance by descending record by record, and writes the
 * AppBuild part back. The record readers pass their key list to record_values, which checks the
 * shape and returns pointers in key order; they then convert those values by position. The first
 * failure ends the whole read, so no half-filled provenance is returned. The pointers refer into
 * the JSON passed in, which must outlive their use.
 */
#include "storage/automatic_provenance_json.h"

#include <array>
#include <nlohmann/json.hpp>

#include "core/json_read.h"

namespace quorvil::storage {
namespace {

using core::Json;

constexpr auto kBuildKinds = core::variant_names<AppBuild::Kind>();
constexpr auto kPlatforms = core::variant_names<AppPlatform>();
constexpr auto kLayouts = core::variant_names<TeamsLayout>();
constexpr auto kSources = core::variant_names<CaptureSource>();
constexpr auto kClockPaths = core::variant_names<ClockPath>();
constexpr auto kBases = core::variant_names<AssignmentBasis>();

// Finds the text in the name table and casts its position to the enum: a match at index 2 becomes
// the enumerator with value 2. This holds as long as the enumerators count up from 0 in the order
// of the table. A text that matches no name is an error, with no fallback value.
template <class E, std::size_t N>
core::Result<E> read_name(const Json& value, const std::array<std::string_view, N>& names) {
  auto text = QV_TRY(core::read_json<std::string>(value));
  for (std::size_t i = 0; i < N; ++i) {
    if (text == names[i]) return static_cast<E>(i);
  }
  return std::unexpected(core::unknown_variant(text, names));
}

// Reads "kind" first, because it decides which other members are allowed. The build itself must be
// an object; the array form that record_values accepts elsewhere is refused here, since the kind
// is looked up by key.
core::Result<AppBuild> read_build(const Json& value) {
  if (!value.is_object()) return std::unexpected(core::invalid_type(value, "internally tagged enum AppBuild"));
  auto kind = value.find("kind");
  if (kind == value.end()) return std::unexpected(core::missing_field("kind"));
  AppBuild build;
  build.kind = QV_TRY(read_name<AppBuild::Kind>(*kind, kBuildKinds));
  // The copy drops "kind" because record_values would otherwise refuse it as an unknown field. The
  // pointers it returns for this kind lead into this local copy, so they must be read before the
  // function returns.
  Json rest = value;
  rest.erase("kind");
  if (build.kind == AppBuild::Kind::MacBundleVersion) {
    static constexpr std::array<std::string_view, 2> kKeys = {"short_version", "bundle_version"};
    // Both keys must be present even though their values are read as optional strings.
    auto values = QV_TRY(record_values(rest, "MacBundleVersion", kKeys, 2));
    build.short_version = QV_TRY(core::read_json<std::optional<std::string>>(*values[0]));
    build.bundle_version = QV_TRY(core::read_json<std::optional<std::string>>(*values[1]));
  } else if (build.kind == AppBuild::Kind::WindowsFileVersion) {
    static constexpr std::array<std::string_view, 1> kKeys = {"version"};
    auto values = QV_TRY(record_values(rest, "WindowsFileVersion", kKeys, 1));
    // The extra parentheses keep the comma in the array type from splitting the macro's argument.
    build.version = QV_TRY((core::read_json<std::array<std::uint16_t, 4>>(*values[0])));
  } else {
    (void)QV_TRY(record_values(rest, "Unavailable", std::span<const std::string_view>{}, 0));
  }
  return build;
}

core::Result<CompatibilityKey> read_compatibility(const Json& value) {
  static constexpr std::array<std::string_view, 8> kKeys = {"platform",       "build",         "adapter",
                                                            "layout",         "selectorLocale", "captureSource",
                                                            "codecPath",      "clockPaths"};
  // The indexes below follow the order of kKeys, so a key inserted in the middle shifts the later
  // ones, and it also changes the array form of the record.
  auto values = QV_TRY(record_values(value, "CompatibilityKey", kKeys, kKeys.size()));
  CompatibilityKey key;
  key.platform = QV_TRY(read_name<AppPlatform>(*values[0], kPlatforms));
  key.build = QV_TRY(read_build(*values[1]));
  key.adapter = QV_TRY(core::read_json<std::string>(*values[2]));
  key.layout = QV_TRY(read_name<TeamsLayout>(*values[3], kLayouts));
  key.selector_locale = QV_TRY(core::read_json<std::string>(*values[4]));
  key.capture_source = QV_TRY(read_name<CaptureSource>(*values[5], kSources));
  key.codec_path = QV_TRY(core::read_json<std::string>(*values[6]));
  // Checked by hand because the elements go through read_name one at a time. An empty array passes
  // and leaves clock_paths empty.
  if (!values[7]->is_array()) return std::unexpected(core::invalid_type(*values[7], "a sequence"));
  for (const auto& path : *values[7]) key.clock_paths.push_back(QV_TRY(read_name<ClockPath>(path, kClockPaths)));
  return key;
}

core::Result<SupportingWord> read_support(const Json& value) {
  static constexpr std::array<std::string_view, 2> kKeys = {"wordOrdinal", "observationOrdinals"};
  auto values = QV_TRY(record_values(value, "SupportingWord", kKeys, 2));
  SupportingWord support;
  support.word_ordinal = QV_TRY(core::read_json<std::uint64_t>(*values[0]));
  support.observation_ordinals = QV_TRY(core::read_json<std::vector<std::uint64_t>>(*values[1]));
  return support;
}

core::Result<AutomaticAssignment> read_assignment(const Json& value) {
  static constexpr std::array<std::string_view, 8> kKeys = {"identity", "name",     "policyId", "policyDigest",
                                                            "compatibility", "supports", "basis",
                                                            "visionJournalSha256"};
  // Seven of the eight keys are required, which leaves "visionJournalSha256" optional. An object
  // without it gives a null values[7]; an array must still hold eight elements, so one with seven
  // fails on its length.
  auto values = QV_TRY(record_values(value, "AutomaticAssignment", kKeys, 7));
  AutomaticAssignment assignment;
  assignment.identity = QV_TRY(read_speaker_identity(*values[0]));
  assignment.name = QV_TRY(core::read_json<std::string>(*values[1]));
  assignment.policy_id = QV_TRY(core::read_json<std::string>(*values[2]));
  assignment.policy_digest = QV_TRY(core::read_json<std::string>(*values[3]));
  assignment.compatibility = QV_TRY(read_compatibility(*values[4]));
  if (!values[5]->is_array()) return std::unexpected(core::invalid_type(*values[5], "a sequence"));
  for (const auto& support : *values[5]) assignment.supports.push_back(QV_TRY(read_support(support)));
  assignment.basis = QV_TRY(read_name<AssignmentBasis>(*values[6], kBases));
  // The pointer is null when an object lacks the key, so it must be tested before it is
  // dereferenced. The field then keeps its default.
  if (values[7]) assignment.vision_journal_sha256 = QV_TRY(core::read_json<std::optional<std::string>>(*values[7]));
  return assignment;
}

core::Result<EvidenceBinding> read_binding(const Json& value) {
  static constexpr std::array<std::string_view, 11> kKeys = {
      "attemptId",  "accountId", "sessionId", "captureRunId",  "recordingGeneration", "sampleRate",
      "channels",   "frames",    "pcmSha256", "journalSha256", "wordsSha256"};
  auto v = QV_TRY(record_values(value, "EvidenceBinding", kKeys, kKeys.size()));
  EvidenceBinding binding;
  binding.attempt_id = QV_TRY(core::read_json<std::string>(*v[0]));
  binding.account_id = QV_TRY(core::read_json<std::int64_t>(*v[1]));
  binding.session_id = QV_TRY(core::read_json<std::string>(*v[2]));
  binding.capture_run_id = QV_TRY(core::read_json<std::string>(*v[3]));
  binding.recording_generation = QV_TRY(core::read_json<std::uint64_t>(*v[4]));
  binding.sample_rate = QV_TRY(core::read_json<std::uint32_t>(*v[5]));
  binding.channels = QV_TRY(core::read_json<std::uint16_t>(*v[6]));
  binding.frames = QV_TRY(core::read_json<std::uint64_t>(*v[7]));
  binding.pcm_sha256 = QV_TRY(core::read_json<std::string>(*v[8]));
  binding.journal_sha256 = QV_TRY(core::read_json<std::string>(*v[9]));
  binding.words_sha256 = QV_TRY(core::read_json<std::string>(*v[10]));
  return binding;
}

}  // namespace

// Returns one slot per key, in the order of `keys` whatever the order in the object. Since the
// first `required` slots are the ones checked, optional keys must come last in the list. The
// pointers are borrowed from `value`, so a caller must not pass a temporary and keep the result.
core::Result<std::vector<const Json*>> record_values(const Json& value, std::string_view name,
                                                     std::span<const std::string_view> keys, std::size_t required) {
  std::vector<const Json*> found(keys.size(), nullptr);
  if (value.is_array()) {
    // An array carries no names, so its length must match the full key list, optional keys
    // included; a shorter one is not padded.
    if (value.size() != keys.size()) {
      return std::unexpected(core::invalid_length(value.size(), "struct " + std::string(name)));
    }
    for (std::size_t i = 0; i < keys.size(); ++i) found[i] = &value[i];
    return found;
  }
  if (!value.is_object()) return std::unexpected(core::invalid_type(value, "struct " + std::string(name)));
  for (auto it = value.begin(); it != value.end(); ++it) {
    bool known = false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (it.key() == keys[i]) {
        found[i] = &it.value();
        known = true;
      }
    }
    // Unknown members are found before missing ones, so an object with a misspelt required key
    // reports the unknown name.
    if (!known) return std::unexpected(core::unknown_field(it.key(), keys));
  }
  for (std::size_t i = 0; i < required; ++i) {
    if (!found[i]) return std::unexpected(core::missing_field(keys[i]));
  }
  return found;
}

core::Result<SpeakerIdentity> read_speaker_identity(const Json& value) {
  static constexpr std::array<std::string_view, 2> kKeys = {"attemptId", "providerSpeakerId"};
  auto values = QV_TRY(record_values(value, "SpeakerIdentity", kKeys, 2));
  SpeakerIdentity identity;
  identity.attempt_id = QV_TRY(core::read_json<std::string>(*values[0]));
  identity.provider_speaker_id = QV_TRY(core::read_json<std::string>(*values[1]));
  return identity;
}

core::Result<AutomaticProvenance> read_automatic_provenance(const Json& value) {
  static constexpr std::array<std::string_view, 2> kKeys = {"binding", "assignment"};
  auto values = QV_TRY(record_values(value, "AutomaticProvenance", kKeys, 2));
  AutomaticProvenance provenance;
  provenance.binding = QV_TRY(read_binding(*values[0]));
  provenance.assignment = QV_TRY(read_assignment(*values[1]));
  return provenance;
}

}  // namespace quorvil::storage

namespace quorvil::core {

// Writes the same member names that read_build looks for. For a kind other than the two below,
// "kind" stands alone, which is the shape that reader demands.
Json JsonWrite<storage::AppBuild>::write(const storage::AppBuild& build) {
  Json out = Json::object();
  out["kind"] = to_json_value(build.kind);
  if (build.kind == storage::AppBuild::Kind::MacBundleVersion) {
    out["short_version"] = to_json_value(build.short_version);
    out["bundle_version"] = to_json_value(build.bundle_version);
  } else if (build.kind == storage::AppBuild::Kind::WindowsFileVersion) {
    out["version"] = to_json_value(build.version);
  }
  return out;
}

}  // namespace quorvil::core
