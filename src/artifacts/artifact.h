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

namespace quorvil::artifacts {

enum class ArtifactType { Transcript, MeetingSummary, TodoList, UserInstruction, FileDiff, FileSnapshot, ExecutionResult, Legacy };
enum class ArtifactCreator { User, System, Agent };
enum class ArtifactStatus { Valid, Legacy };

std::string_view artifact_type_name(ArtifactType type);
// Every text outside the first seven names (including "legacy") is Legacy.
ArtifactType artifact_type_from_name(std::string_view name);
std::string_view artifact_creator_name(ArtifactCreator creator);
std::optional<ArtifactCreator> artifact_creator_from_name(std::string_view name);

// What a referenced version is to the version that refers to it.
struct ArtifactRef {
  std::string artifact_id;
  std::uint32_t artifact_version = 0;
  std::string role;

  friend bool operator==(const ArtifactRef&, const ArtifactRef&) = default;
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
};

// All thirteen keys, in the order of the fields above.
core::Json artifact_to_json(const Artifact& artifact);
core::Json artifact_ref_to_json(const ArtifactRef& ref);

// One artifact object with only JSON white space around it. Missing `parentId`, `frozen`,
// `inputs`, `outputs` and `metadata` read as null, false, empty, empty and null; any other
// missing key, a key given twice, an unknown creator or a wrong type fails; unknown keys are
// skipped; nesting is bounded.
core::Result<Artifact> parse_artifact(std::string_view text);

}  // namespace quorvil::artifacts
