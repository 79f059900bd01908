// Who owns the fixture scene. The harness that starts the fixture program leaves the scene
// proof "fixture-owned.json" beside the fixture directory: the fixture's label, the digests of
// its executable and of the fixture source this program carries, and the manifest the fixture
// published. The scene owner binds that proof, the manifest's bytes and the running process
// together; a capture attempt establishes it once and re-checks all of it at every later stage.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/record.h"
#include "sealed_case/foreign_fixture.h"
#include "selfcheck/whole_monitor/code_identity.h"

namespace quorvil::selfcheck {

// The label's fixed part; 32 lower-case hexadecimal digits follow it.
inline constexpr std::string_view kFixtureLabelPrefix = "org.quorvil.whole-monitor-fixture.";

// The fixture program's source text, compiled into this program from the fixture's folder.
extern const std::string_view kWholeMonitorFixtureSource;

struct SceneProof {
  std::string label;
  std::string executable_sha256;
  std::string source_sha256;
  sealed_case::Foreign manifest;

  bool operator==(const SceneProof&) const = default;
  static constexpr auto fields() {
    using R = SceneProof;
    return core::record<R>("SceneProof", core::field("label", &R::label),
                           core::field("executableSha256", &R::executable_sha256),
                           core::field("sourceSha256", &R::source_sha256), core::field("manifest", &R::manifest))
        .deny_unknown_fields()
        .or_sequence();
  }
};

struct SceneOwner {
  std::filesystem::path fixture_dir;
  std::filesystem::path executable;
  std::string proof_bytes;
  std::string manifest_bytes;
  CodeIdentity identity;
  std::uint32_t pid = 0;
};

// The proof, read strictly, vouches for exactly this manifest of process `pid` and for the
// fixture source this program carries. Code: "whole_monitor_scene_owner_invalid".
core::Result<SceneProof> verify_scene_proof(std::string_view proof_bytes, std::string_view manifest_bytes,
                                            pid_t pid);

// The proof and manifest of `fixture_dir`, the executable whose digest the proof names, and the
// running process of it, checked again before they are handed out.
core::Result<SceneOwner> establish_scene_owner(const std::filesystem::path& fixture_dir, pid_t pid);

// The same executable, the same bytes of both files, the same process; failures of the reads
// and of the identity pass through.
core::Status recheck_scene_owner(const SceneOwner& owner);

}  // namespace quorvil::selfcheck
