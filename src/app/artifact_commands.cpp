#include "app/artifact_commands.h"

#include <nlohmann/json.hpp>

#include "artifacts/artifact_events.h"
#include "core/json_write.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"

namespace quorvil::app {
namespace {

// An id names one folder of the artifacts folder, never a way out of it.
std::optional<std::string> refused_id(const std::string& id) {
  if (storage::is_plain_path_component(id)) return std::nullopt;
  return artifacts::ArtifactStoreError{artifacts::ArtifactStoreError::Kind::NotFound, id}.display();
}

core::Json unreadable_to_json(const artifacts::UnreadableArtifact& entry) {
  core::Json out = core::Json::object();
  out["artifactId"] = entry.artifact_id;
  if (entry.workspace_id) out["workspaceId"] = *entry.workspace_id;
  if (entry.type) out["type"] = core::to_json_value(*entry.type);
  return out;
}

}  // namespace

core::Result<core::Json> ipc_get_artifact(std::string id, std::optional<std::uint32_t> version) {
  if (auto refusal = refused_id(id)) return core::fail(std::move(*refusal));
  auto artifact = artifacts::get_artifact(storage::account_artifacts_dir(), id, version);
  if (!artifact) return core::fail(artifact.error().display());
  return artifacts::artifact_to_json(*artifact);
}

core::Result<core::Json> ipc_list_artifacts() {
  auto listing = artifacts::list_artifacts(storage::account_artifacts_dir());
  if (!listing) return core::fail(listing.error().display());
  core::Json out = core::Json::object();
  out["artifacts"] = core::Json::array();
  for (const auto& artifact : listing->artifacts) out["artifacts"].push_back(artifacts::artifact_to_json(artifact));
  out["unreadable"] = core::Json::array();
  for (const auto& entry : listing->unreadable) out["unreadable"].push_back(unreadable_to_json(entry));
  return out;
}

core::Result<core::Json> ipc_supersede_artifact(artifacts::SupersedeArtifactRequest request,
                                                host::AppHandle app) {
  if (auto refusal = refused_id(request.id)) return core::fail(std::move(*refusal));
  auto next = artifacts::supersede_artifact(storage::account_artifacts_dir(), request);
  if (!next) return core::fail(next.error().display());
  (void)artifacts::emit_artifact_event(app, artifacts::kArtifactCreatedEvent, *next);
  return artifacts::artifact_to_json(*next);
}

}  // namespace quorvil::app
