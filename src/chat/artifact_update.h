// The retired artifact_update block that agents of older prompts may still write: found in a
// reply so that the chat can ask the agent for a to-do block instead. The update itself is
// never applied.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvil::chat {

struct ArtifactUpdate {
  std::string json;                            // the update's JSON text, trimmed
  std::optional<std::string> remaining_reply;  // the reply without the block, when it was fenced
};

// A fenced block (three backticks and artifact_update, up to the next three backticks; never
// closed: none), else a bare JSON object around the first artifactType (its braces counted
// outside JSON strings; never closed: none).
std::optional<ArtifactUpdate> extract_artifact_update(std::string_view reply);

}  // namespace quorvil::chat
