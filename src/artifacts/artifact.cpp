/*
 * Reads artifact records from JSON text strictly by key, and maps type and creator names to their
 * enums. The parser first collects the members into slots that follow the order of a key list,
 * then converts slot by slot, and the first failure ends the parse with its error. Writing goes
 * through the record's field table instead, so a new field has to be added to both that table and
 * the parser.
 */
#include "artifacts/artifact.h"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/json_read.h"
#include "core/json_tree.h"
#include "core/json_write.h"

namespace quorvil::artifacts {
namespace {

using core::JsonNode;

// The three keys are required, which is why the slots are dereferenced without a check once
// `require_members` has passed.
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

// A null pointer stands for a missing key and gives an empty list; one bad element fails the whole
// list.
core::Result<std::vector<ArtifactRef>> read_artifact_refs(const JsonNode* node) {
  std::vector<ArtifactRef> refs;
  if (!node) return refs;
  for (const auto& element : QV_TRY(core::node_array(*node))) refs.push_back(QV_TRY(read_artifact_ref(element)));
  return refs;
}

}  // namespace

// The fallback lets a record with an unfamiliar type still load: "note" matches no variant and
// reads as Legacy.
ArtifactType artifact_type_from_name(std::string_view name) {
  for (const auto& variant : json_variants(ArtifactType{}).variants) {
    if (variant.name == name) return variant.value;
  }
  return ArtifactType::Legacy;
}

std::optional<ArtifactCreator> artifact_creator_from_name(std::string_view name) {
  for (const auto& variant : json_variants(ArtifactCreator{}).variants) {
    if (variant.name == name) return variant.value;
  }
  return std::nullopt;
}

core::Json artifact_to_json(const Artifact& artifact) { return core::to_json_value(artifact); }

core::Result<Artifact> parse_artifact(std::string_view text) {
  // The order matters: `found[i]` belongs to `kKeys[i]`, and the first eight keys are the required
  // ones. Slots 8 to 12 may be null pointers and are tested before use. Moving or inserting a key
  // means renumbering the reads below and the count passed to `require_members`.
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
  // Unlike an unknown type, an unknown creator is an error, and it names the accepted values.
  if (!creator) {
    static constexpr std::array<std::string_view, 3> kCreators = {"user", "system", "agent"};
    return std::unexpected(core::unknown_variant(creator_name, kCreators));
  }
  artifact.created_by = *creator;
  artifact.created_at = QV_TRY(core::node_string(*found[5]));
  // Any status other than "valid" becomes Legacy, so "draft" does not fail the parse.
  artifact.status = QV_TRY(core::node_string(*found[6])) == "valid" ? ArtifactStatus::Valid : ArtifactStatus::Legacy;
  artifact.payload = QV_TRY(core::node_to_json(*found[7]));
  // An explicit null counts as no parent, the same as a missing key. The optional keys below get
  // no such test, so their null goes on to the reader.
  if (found[8] && found[8]->kind != JsonNode::Kind::Null) artifact.parent_id = QV_TRY(core::node_string(*found[8]));
  if (found[9]) artifact.frozen = QV_TRY(core::node_bool(*found[9]));
  artifact.inputs = QV_TRY(read_artifact_refs(found[10]));
  artifact.outputs = QV_TRY(read_artifact_refs(found[11]));
  if (found[12]) artifact.metadata = QV_TRY(core::node_to_json(*found[12]));
  return artifact;
}

}  // namespace quorvil::artifacts
