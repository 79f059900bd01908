// The front end's artifact commands over the signed-in account's artifacts folder: read one
// version, list the latest versions, write the next version of one artifact.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "artifacts/artifact_store.h"
#include "core/error.h"
#include "core/json.h"
#include "host/app_handle.h"

namespace quorvil::app {

// The record as its version file holds it (the latest version when none is given), or the
// store error's text.
core::Result<core::Json> ipc_get_artifact(std::string id, std::optional<std::uint32_t> version);
// {"artifacts": [...], "unreadable": [{"artifactId", "workspaceId"?, "type"?}]}.
core::Result<core::Json> ipc_list_artifacts();
// The new version, announced as "artifact:created".
core::Result<core::Json> ipc_supersede_artifact(artifacts::SupersedeArtifactRequest request,
                                                host::AppHandle app);

}  // namespace quorvil::app
