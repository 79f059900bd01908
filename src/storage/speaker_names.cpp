#include "storage/speaker_names.h"

#include <array>
#include <nlohmann/json.hpp>

#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/json_write.h"
#include "storage/automatic_provenance_json.h"
#include "storage/session_record.h"

namespace quorvil::storage {
namespace {


core::Result<SpeakerAssignment> read_speaker_assignment(const core::Json& value) {
  static constexpr std::array<std::string_view, 2> kKeys = {"identity", "decision"};
  static constexpr std::array<std::string_view, 3> kKinds = {"unknown", "manual", "automatic"};
  auto values = QV_TRY(record_values(value, "SpeakerAssignment", kKeys, kKeys.size()));
  SpeakerAssignment assignment;
  assignment.identity = QV_TRY(read_speaker_identity(*values[0]));
  const core::Json& decision = *values[1];
  if (!decision.is_object()) return std::unexpected(core::invalid_type(decision, "internally tagged enum SpeakerDecision"));
  auto kind = decision.find("kind");
  if (kind == decision.end()) return std::unexpected(core::missing_field("kind"));
  auto kind_text = QV_TRY(core::read_json<std::string>(*kind));
  core::Json rest = decision;
  rest.erase("kind");
  if (kind_text == "unknown") {
    assignment.kind = DecisionKind::Unknown;
    (void)QV_TRY(record_values(rest, "Unknown", std::span<const std::string_view>{}, 0));
  } else if (kind_text == "manual") {
    static constexpr std::array<std::string_view, 1> kManual = {"name"};
    assignment.kind = DecisionKind::Manual;
    auto fields = QV_TRY(record_values(rest, "Manual", kManual, kManual.size()));
    assignment.name = QV_TRY(core::read_json<std::string>(*fields[0]));
  } else if (kind_text == "automatic") {
    static constexpr std::array<std::string_view, 2> kAutomatic = {"name", "provenance"};
    assignment.kind = DecisionKind::Automatic;
    auto fields = QV_TRY(record_values(rest, "Automatic", kAutomatic, kAutomatic.size()));
    assignment.name = QV_TRY(core::read_json<std::string>(*fields[0]));
    assignment.provenance = QV_TRY(read_automatic_provenance(*fields[1]));
  } else {
    return std::unexpected(core::unknown_variant(kind_text, kKinds));
  }
  return assignment;
}

}  // namespace

core::Result<SpeakerNames> parse_speaker_names(std::string_view text) {
  static constexpr std::array<std::string_view, 3> kKeys = {"schemaVersion", "revision", "assignments"};
  auto value = QV_TRY(core::parse_json_unique_keys(text));
  auto values = QV_TRY(record_values(value, "SpeakerNames", kKeys, kKeys.size()));
  SpeakerNames names;
  names.schema_version = QV_TRY(core::read_json<std::uint32_t>(*values[0]));
  names.revision = QV_TRY(core::read_json<std::uint64_t>(*values[1]));
  if (!values[2]->is_array()) return std::unexpected(core::invalid_type(*values[2], "a sequence"));
  for (const auto& element : *values[2]) names.assignments.push_back(QV_TRY(read_speaker_assignment(element)));
  return names;
}

std::string serialize_speaker_names(const SpeakerNames& names) {
  return core::to_json_value(names).dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

StorageResult<SpeakerNames> load_speaker_names(const StorageRoot& root,
                                                         std::string_view session_id) {
  auto scoped = storage::scoped_storage_root(root);
  if (!scoped) return std::unexpected(scoped.error());
  auto text = storage::read_utf8_file(*scoped / session_id / "data" / "speaker_names.json");
  if (!text) {
    if (text.error().is_not_found()) return SpeakerNames{};
    return std::unexpected(text.error());
  }
  if (text->size() > kSpeakerNamesMaxBytes) {
    return std::unexpected(SessionStorageError::invalid_path("Speaker names exceed the supported size"));
  }
  auto names = parse_speaker_names(*text);
  if (!names) return std::unexpected(SessionStorageError::json(names.error().message));
  if (names->assignments.size() > kSpeakerNamesMaxAssignments) {
    return std::unexpected(SessionStorageError::invalid_path("Too many speaker identities"));
  }
  if (names->schema_version != 1) {
    return std::unexpected(SessionStorageError::invalid_path("Unsupported speaker names version"));
  }
  return std::move(*names);
}

}  // namespace quorvil::storage

namespace quorvil::core {

Json JsonWrite<storage::SpeakerAssignment>::write(const storage::SpeakerAssignment& assignment) {
  using storage::DecisionKind;
  Json decision = Json::object();
  switch (assignment.kind) {
    case DecisionKind::Unknown:
      decision["kind"] = "unknown";
      break;
    case DecisionKind::Manual:
      decision["kind"] = "manual";
      decision["name"] = assignment.name;
      break;
    case DecisionKind::Automatic:
      decision["kind"] = "automatic";
      decision["name"] = assignment.name;
      // An automatic decision read from the file always has its provenance.
      if (assignment.provenance) decision["provenance"] = to_json_value(*assignment.provenance);
      break;
  }
  Json entry = Json::object();
  entry["identity"] = to_json_value(assignment.identity);
  entry["decision"] = std::move(decision);
  return entry;
}

}  // namespace quorvil::core
