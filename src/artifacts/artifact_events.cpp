/*
 * Sends an artifact's JSON form to every web view through the shell, and fails without sending
 * when there is no shell.
 */
#include "artifacts/artifact_events.h"

#include <nlohmann/json.hpp>

namespace quorvil::artifacts {

core::Status emit_artifact_event(const host::AppHandle& app, std::string_view event, const Artifact& artifact) {
  if (!app.shell) return core::fail("no shell to emit to");
  return app.shell->emit_all(event, artifact_to_json(artifact));
}

}  // namespace quorvil::artifacts
