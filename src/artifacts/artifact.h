// An artifact: one version of a versioned JSON record of something the program made for a
// meeting (its transcript, summary, to-do list, a chat instruction, a file change, the result
// of an executed to-do), and the text form of its version files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/record.h"

namespace quorvil::artifacts {

enum class ArtifactType { Transcript, MeetingSummary, TodoList, UserInstruction, FileDiff, FileSnapshot, ExecutionResult, Legacy };
constexpr auto json_variants(ArtifactType) {
  return core::variants<ArtifactType>(
      "ArtifactType", {{ArtifactType::Transcript, "transcript"},
                       {ArtifactType::MeetingSummary, "meetingSummary"},
                       {ArtifactType::TodoList, "todoList"},
                       {ArtifactType::UserInstruction, "userInstruction"},
                       {ArtifactType::FileDiff, "fileDiff"},
                       {ArtifactType::FileSnapshot, "fileSnapshot"},
                       {ArtifactType::ExecutionResult, "executionResult"},
                       {ArtifactType::Legacy, "legacy"}});
}

enum class ArtifactCreator { User, System, Agent };
constexpr auto json_variants(ArtifactCreator) {
  return core::variants<ArtifactCreator>("ArtifactCreator", {{ArtifactCreator::User, "user"},
                                                             {ArtifactCreator::System, "system"},
                                                             {ArtifactCreator::Agent, "agent"}});
}

enum class ArtifactStatus { Valid, Legacy };
constexpr auto json_variants(ArtifactStatus) {
  return core::variants<ArtifactStatus>("ArtifactStatus",
                                        {{ArtifactStatus::Valid, "valid"}, {ArtifactStatus::Legacy, "legacy"}});
}

// Every text outside the first seven names (including "legacy") is Legacy.
ArtifactType artifact_type_from_name(std::string_view name);
std::optional<ArtifactCreator> artifact_creator_from_name(std::string_view name);

// What a referenced version is to the version that refers to it.
struct ArtifactRef {
  std::string artifact_id;
  std::uint32_t artifact_version = 0;
  std::string role;

  friend bool operator==(const ArtifactRef&, const ArtifactRef&) = default;
  static constexpr auto fields() {
    return core::record<ArtifactRef>("ArtifactRef", core::field("artifactId", &ArtifactRef::artifact_id),
                                     core::field("artifactVersion", &ArtifactRef::artifact_version),
                                     core::field("role", &ArtifactRef::role));
  }
};

struct Artifact {
  std::string id;
  std::string workspace_id;  // the meeting's session id
  ArtifactType type = ArtifactType::Legacy;
  std::uint32_t version = 1;
  std::optional<std::string> parent_id;
  ArtifactCreator created_by = ArtifactCreator::System;
  std::string created_at;  // Unix milliseconds in decimal digits
  ArtifactStatus status = ArtifactStatus::Valid;
  bool frozen = false;
  std::vector<ArtifactRef> inputs;
  std::vector<ArtifactRef> outputs;
  core::Json payload;
  core::Json metadata;  // null when there is none

  friend bool operator==(const Artifact&, const Artifact&) = default;
  static constexpr auto fields() {
    return core::record<Artifact>(
        "Artifact", core::field("id", &Artifact::id), core::field("workspaceId", &Artifact::workspace_id),
        core::field("type", &Artifact::type), core::field("version", &Artifact::version),
        core::field("parentId", &Artifact::parent_id), core::field("createdBy", &Artifact::created_by),
        core::field("createdAt", &Artifact::created_at), core::field("status", &Artifact::status),
        core::field("frozen", &Artifact::frozen), core::field("inputs", &Artifact::inputs),
        core::field("outputs", &Artifact::outputs), core::field("payload", &Artifact::payload),
        core::field("metadata", &Artifact::metadata));
  }
};

// All thirteen keys, in the order of the fields above.
core::Json artifact_to_json(const Artifact& artifact);

// One artifact object with only JSON white space around it. Missing `parentId`, `frozen`,
// `inputs`, `outputs` and `metadata` read as null, false, empty, empty and null; any other
// missing key, a key given twice, an unknown creator or a wrong type fails; unknown keys are
// skipped; nesting is bounded.
core::Result<Artifact> parse_artifact(std::string_view text);

}  // namespace quorvil::artifacts
