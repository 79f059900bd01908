// The events that tell every web view of a new artifact record: "artifact:created" and
// "artifact:updated", each with the record as its version file holds it.
#pragma once

#include <string_view>

#include "artifacts/artifact.h"
#include "core/error.h"
#include "host/app_handle.h"

namespace quorvil::artifacts {

inline constexpr std::string_view kArtifactCreatedEvent = "artifact:created";
inline constexpr std::string_view kArtifactUpdatedEvent = "artifact:updated";

// A failure to deliver is returned; callers may ignore it.
core::Status emit_artifact_event(const host::AppHandle& app, std::string_view event, const Artifact& artifact);

}  // namespace quorvil::artifacts
