#include "artifacts/artifact.h"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/json_read.h"
#include "core/json_tree.h"

namespace quorvil::artifacts {
namespace {

using core::JsonNode;

constexpr std::array<std::pair<ArtifactType, std::string_view>, 8> kTypeNames = {{
    {ArtifactType::Transcript, "transcript"},
    {ArtifactType::MeetingSummary, "meetingSummary"},
    {ArtifactType::TodoList, "todoList"},
    {ArtifactType::UserInstruction, "userInstruction"},
    {ArtifactType::FileDiff, "fileDiff"},
    {ArtifactType::FileSnapshot, "fileSnapshot"},
    {ArtifactType::ExecutionResult, "executionResult"},
    {ArtifactType::Legacy, "legacy"},
}};

constexpr std::array<std::pair<ArtifactCreator, std::string_view>, 3> kCreatorNames = {{
    {ArtifactCreator::User, "user"},
    {ArtifactCreator::System, "system"},
    {ArtifactCreator::Agent, "agent"},
}};

core::Json refs_to_json(const std::vector<ArtifactRef>& refs) {
  core::Json array = core::Json::array();
  for (const auto& ref : refs) array.push_back(artifact_ref_to_json(ref));
  return array;
}

core::Result<ArtifactRef> read_artifact_ref(const JsonNode& node) {
  static constexpr std::array<std::string_view, 3> kKeys = {"artifactId", "artifactVersion", "role"};
  auto found = QV_TRY(core::record_members(node, "ArtifactRef", kKeys, core::UnknownMembers::Skipped));
  QV_TRY(core::require_members(found, kKeys, 3));
  ArtifactRef ref;
  ref.artifact_id = QV_TRY(core::node_string(*found[0]));
  ref.artifact_version = QV_TRY(core::node_u32(*found[1]));
  ref.role = QV_TRY(core::node_string(*found[2]));
  return ref;
}

core::Result<std::vector<ArtifactRef>> read_artifact_refs(const JsonNode* node) {
  std::vector<ArtifactRef> refs;
  if (!node) return refs;
  for (const auto& element : QV_TRY(core::node_array(*node))) refs.push_back(QV_TRY(read_artifact_ref(element)));
  return refs;
}

}  // namespace

std::string_view artifact_type_name(ArtifactType type) {
  for (const auto& [value, name] : kTypeNames) {
    if (value == type) return name;
  }
  return "legacy";
}

ArtifactType artifact_type_from_name(std::string_view name) {
  for (const auto& [value, known] : kTypeNames) {
    if (known == name) return value;
  }
  return ArtifactType::Legacy;
}

std::string_view artifact_creator_name(ArtifactCreator creator) {
  for (const auto& [value, name] : kCreatorNames) {
    if (value == creator) return name;
  }
  return "system";
}

std::optional<ArtifactCreator> artifact_creator_from_name(std::string_view name) {
  for (const auto& [value, known] : kCreatorNames) {
    if (known == name) return value;
  }
  return std::nullopt;
}

core::Json artifact_ref_to_json(const ArtifactRef& ref) {
  core::Json object = core::Json::object();
  object["artifactId"] = ref.artifact_id;
  object["artifactVersion"] = ref.artifact_version;
  object["role"] = ref.role;
  return object;
}

core::Json artifact_to_json(const Artifact& artifact) {
  core::Json object = core::Json::object();
  object["id"] = artifact.id;
  object["workspaceId"] = artifact.workspace_id;
  object["type"] = artifact_type_name(artifact.type);
  object["version"] = artifact.version;
  object["parentId"] = artifact.parent_id ? core::Json(*artifact.parent_id) : core::Json(nullptr);
  object["createdBy"] = artifact_creator_name(artifact.created_by);
  object["createdAt"] = artifact.created_at;
  object["status"] = artifact.status == ArtifactStatus::Valid ? "valid" : "legacy";
  object["frozen"] = artifact.frozen;
  object["inputs"] = refs_to_json(artifact.inputs);
  object["outputs"] = refs_to_json(artifact.outputs);
  object["payload"] = artifact.payload;
  object["metadata"] = artifact.metadata;
  return object;
}

core::Result<Artifact> parse_artifact(std::string_view text) {
  static constexpr std::array<std::string_view, 13> kKeys = {
      "id",     "workspaceId", "type",   "version", "createdBy", "createdAt", "status",
      "payload", "parentId",   "frozen", "inputs",  "outputs",   "metadata"};
  auto root = QV_TRY(core::parse_json_tree(text));
  auto found = QV_TRY(core::record_members(root, "Artifact", kKeys, core::UnknownMembers::Skipped));
  QV_TRY(core::require_members(found, kKeys, 8));
  Artifact artifact;
  artifact.id = QV_TRY(core::node_string(*found[0]));
  artifact.workspace_id = QV_TRY(core::node_string(*found[1]));
  artifact.type = artifact_type_from_name(QV_TRY(core::node_string(*found[2])));
  artifact.version = QV_TRY(core::node_u32(*found[3]));
  auto creator_name = QV_TRY(core::node_string(*found[4]));
  auto creator = artifact_creator_from_name(creator_name);
  if (!creator) {
    static constexpr std::array<std::string_view, 3> kCreators = {"user", "system", "agent"};
    return std::unexpected(core::unknown_variant(creator_name, kCreators));
  }
  artifact.created_by = *creator;
  artifact.created_at = QV_TRY(core::node_string(*found[5]));
  artifact.status = QV_TRY(core::node_string(*found[6])) == "valid" ? ArtifactStatus::Valid : ArtifactStatus::Legacy;
  artifact.payload = QV_TRY(core::node_to_json(*found[7]));
  if (found[8] && found[8]->kind != JsonNode::Kind::Null) artifact.parent_id = QV_TRY(core::node_string(*found[8]));
  if (found[9]) artifact.frozen = QV_TRY(core::node_bool(*found[9]));
  artifact.inputs = QV_TRY(read_artifact_refs(found[10]));
  artifact.outputs = QV_TRY(read_artifact_refs(found[11]));
  if (found[12]) artifact.metadata = QV_TRY(core::node_to_json(*found[12]));
  return artifact;
}

}  // namespace quorvil::artifacts
