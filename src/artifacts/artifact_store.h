// The artifact store: under one root folder, one folder per artifact named by its id, and in
// it one file per version ("v1.json", "v2.json", ...) that is never changed or removed.
// Stateless operations over the root the caller passes (the account's artifacts folder);
// the only process-wide state is the counter in new ids. Blocking; no locks are taken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "artifacts/artifact.h"
#include "core/json.h"
#include "core/record.h"

namespace quorvil::artifacts {

struct ArtifactStoreError {
  enum class Kind { Io, Json, NotFound, AlreadyExists };
  Kind kind = Kind::Io;
  std::string detail;  // the error's description, or the path or id concerned

  // "Io(No such file or directory (os error 2))", "NotFound(\"/a/b/v1.json\")", ...
  std::string display() const;
};

template <class T>
using ArtifactResult = std::expected<T, ArtifactStoreError>;

struct NewArtifact {
  std::string workspace_id;
  ArtifactType type = ArtifactType::Legacy;
  ArtifactCreator created_by = ArtifactCreator::System;
  std::vector<ArtifactRef> inputs;
  core::Json payload;
  core::Json metadata;  // null for none
};

// The next version of an existing artifact: its content and author; the inputs of the latest
// version are kept when none are given.
struct SupersedeArtifactRequest {
  std::string id;
  core::Json payload;
  ArtifactCreator created_by = ArtifactCreator::System;
  std::optional<std::vector<ArtifactRef>> inputs;
  core::Json metadata;  // null for none

  static constexpr auto fields() {
    return core::record<SupersedeArtifactRequest>(
        "SupersedeArtifactRequest", core::field("id", &SupersedeArtifactRequest::id),
        core::field("payload", &SupersedeArtifactRequest::payload),
        core::field("createdBy", &SupersedeArtifactRequest::created_by),
        core::field("inputs", &SupersedeArtifactRequest::inputs),
        core::field("metadata", &SupersedeArtifactRequest::metadata).or_default());
  }
};

struct UnreadableArtifact {
  std::string artifact_id;
  std::optional<std::string> workspace_id;  // from the newest older version that reads
  std::optional<ArtifactType> type;
};

struct ArtifactListing {
  std::vector<Artifact> artifacts;  // the latest version of each artifact whose latest reads
  std::vector<UnreadableArtifact> unreadable;
};

// root / id / ("v" + version + ".json").
std::filesystem::path artifact_version_path(const std::filesystem::path& root, std::string_view id,
                                            std::uint32_t version);

// The current time as Unix milliseconds in decimal; "0" before 1970.
std::string unix_millis_string();

// Version 1 of a new artifact, id "artifact-<unix millis>-<process counter>". The request's
// payload moves into the artifact: a caller done with it passes it as a temporary.
ArtifactResult<Artifact> create_artifact(const std::filesystem::path& root, NewArtifact request);

// Stores one version under its id and version, pretty-printed. The file appears complete or
// not at all, and never replaces one that is there: AlreadyExists then, and the file there
// is left as it was, so two writers of the same version cannot replace each other's.
ArtifactResult<void> write_artifact_version(const std::filesystem::path& root, const Artifact& artifact);

// NotFound when the version file cannot be examined, Io when it cannot be read as UTF-8 text,
// Json when it is not an artifact.
ArtifactResult<Artifact> read_artifact_version(const std::filesystem::path& root, std::string_view id,
                                               std::uint32_t version);

// The highest version number named by an entry of the artifact's folder ("v" + decimal
// digits, a leading "+" and zeros allowed, at most 4294967295, + ".json"); none when the
// folder is missing or names none.
ArtifactResult<std::optional<std::uint32_t>> latest_artifact_version(const std::filesystem::path& root,
                                                                     std::string_view id);

// The given version, or the latest one (NotFound with the id when the artifact has none).
ArtifactResult<Artifact> get_artifact(const std::filesystem::path& root, std::string_view id,
                                      std::optional<std::uint32_t> version = std::nullopt);

// Writes the version after the highest one present: the latest version's id, meeting, type and
// outputs, parent the id, created now, valid and not frozen; the request's payload, metadata,
// creator and inputs (or the latest version's inputs). AlreadyExists when another writer took
// that version first. Sends no event.
ArtifactResult<Artifact> supersede_artifact(const std::filesystem::path& root, const SupersedeArtifactRequest& request);
// The same on the latest version the caller has just read (a listing's current version), so
// that a large payload is not read a second time.
ArtifactResult<Artifact> supersede_artifact(const std::filesystem::path& root, const SupersedeArtifactRequest& request,
                                            Artifact latest);

// The latest version of the newest artifact of the meeting and type among those listed (the
// highest version; the one listed last among equal versions); none when none matches or the
// root cannot be listed.
std::optional<Artifact> find_latest_artifact(const std::filesystem::path& root, std::string_view workspace_id,
                                             ArtifactType type);

// Creates the root when missing. An artifact whose latest version does not read is listed as
// unreadable (with the meeting and type of the newest older version that reads), never
// replaced by that older version.
ArtifactResult<ArtifactListing> list_artifacts(const std::filesystem::path& root);

}  // namespace quorvil::artifacts
