/*
 * Ties a running fixture process to the files that describe it. Establishing an owner reads the
 * proof and manifest, verifies them against each other and the given pid, matches the executable's
 * hash and takes the process's code identity. Rechecking repeats this from disk and compares the
 * results with the values kept in the owner, so an owner is handed out only after one full recheck
 * and can be tested again later.
 */
#include "selfcheck/whole_monitor/scene_proof.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/path_components.h"
#include "core/sha256.h"
#include "selfcheck/check_code.h"
#include "selfcheck/whole_monitor/fixture_files.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMostManifestPixels = 16'777'216;

// Empty text passes, so callers check the length themselves.
bool lower_hex(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

template <class Record>
core::Result<Record> parse_scene_record(std::string_view bytes) {
  auto json = core::parse_json_unique_keys(bytes);
  if (!json) return check_failure(kSceneOwnerInvalid);
  auto record = core::read_json<Record>(*json);
  if (!record) return check_failure(kSceneOwnerInvalid);
  return std::move(*record);
}

bool valid_label(std::string_view label) {
  return label.size() == kFixtureLabelPrefix.size() + 32 && label.starts_with(kFixtureLabelPrefix) &&
         lower_hex(label.substr(kFixtureLabelPrefix.size()));
}

// The area is multiplied in 64 bits, as 65536 × 65536 would wrap to 0 in 32 bits and pass the
// limit. The finite tests matter for the sizes too, since infinity is greater than 0. The checking
// process's own pid is refused.
bool valid_manifest(const sealed_case::Foreign& m, pid_t pid) {
  return m.pid != 0 && m.pid == static_cast<std::uint32_t>(pid) && m.version == 1 && m.generation == 1 &&
         pid != ::getpid() && m.window_id != 0 && m.foreground_window_id != 0 &&
         m.window_id != m.foreground_window_id && m.display_id != 0 && m.width != 0 && m.height != 0 &&
         std::uint64_t{m.width} * m.height <= kMostManifestPixels && std::isfinite(m.point_x) &&
         std::isfinite(m.point_y) && std::isfinite(m.point_width) && std::isfinite(m.point_height) &&
         m.point_width > 0 && m.point_height > 0;
}

struct FixtureFiles {
  std::string proof;
  std::string manifest;
};

// The two files have different base paths: the proof is read from the fixture directory's parent,
// the manifest from the directory itself.
core::Result<FixtureFiles> read_fixture_files(const fs::path& fixture_dir) {
  const auto parent = fixture_parent(fixture_dir);
  if (!parent) return check_failure(kSceneOwnerInvalid);
  auto proof = QV_TRY(read_owned_fixture_file(*parent / kSceneProofFile, kSceneProofLimit));
  auto manifest = QV_TRY(read_owned_fixture_file(fixture_dir / sealed_case::kForeignFixtureFile,
                                                 sealed_case::kForeignFixtureLimit));
  return FixtureFiles{std::move(proof), std::move(manifest)};
}

core::Status executable_matches(const fs::path& executable, const SceneProof& proof) {
  const auto bytes = QV_TRY(read_owned_fixture_file(executable, kFixtureExecutableLimit));
  if (core::sha256_hex(bytes) != proof.executable_sha256) return check_failure(kSceneOwnerInvalid);
  return core::ok();
}

}  // namespace

core::Result<SceneProof> verify_scene_proof(std::string_view proof_bytes, std::string_view manifest_bytes,
                                            pid_t pid) {
  const auto proof = QV_TRY(parse_scene_record<SceneProof>(proof_bytes));
  const auto manifest = QV_TRY(parse_scene_record<sealed_case::Foreign>(manifest_bytes));
  // The proof carries its own copy of the manifest, so equality ties the two files together, and
  // the pid test on one then holds for both.
  if (!valid_label(proof.label) || proof.executable_sha256.size() != 64 || !lower_hex(proof.executable_sha256) ||
      core::sha256_hex(kWholeMonitorFixtureSource) != proof.source_sha256 || proof.manifest != manifest ||
      !valid_manifest(manifest, pid)) {
    return check_failure(kSceneOwnerInvalid);
  }
  return proof;
}

core::Result<SceneOwner> establish_scene_owner(const std::filesystem::path& fixture_dir, pid_t pid) {
  auto executable = QV_TRY(resolve_fixture_executable(fixture_dir));
  auto files = QV_TRY(read_fixture_files(fixture_dir));
  const auto proof = QV_TRY(verify_scene_proof(files.proof, files.manifest, pid));
  // This must follow the proof check, because the expected hash comes from the proof.
  QV_TRY(executable_matches(executable, proof));
  auto identity = QV_TRY(code_identity(pid, executable));
  SceneOwner owner{fixture_dir, std::move(executable), std::move(files.proof), std::move(files.manifest),
                   std::move(identity), static_cast<std::uint32_t>(pid)};
  // Everything is read again, so a file or identity found changed since the first reads is
  // refused.
  QV_TRY(recheck_scene_owner(owner));
  return owner;
}

core::Status recheck_scene_owner(const SceneOwner& owner) {
  const auto executable = QV_TRY(resolve_fixture_executable(owner.fixture_dir));
  if (!core::same_components(executable, owner.executable)) return check_failure(kSceneOwnerInvalid);
  const auto files = QV_TRY(read_fixture_files(owner.fixture_dir));
  // Whole bytes are compared, so even a file rewritten with the same values in another layout is
  // refused.
  if (files.proof != owner.proof_bytes || files.manifest != owner.manifest_bytes) {
    return check_failure(kSceneOwnerInvalid);
  }
  const auto pid = static_cast<pid_t>(owner.pid);
  const auto proof = QV_TRY(verify_scene_proof(owner.proof_bytes, owner.manifest_bytes, pid));
  // The identity is compared both before and after the executable is read and hashed, so a change
  // found once the hashing is done is refused as well.
  if (QV_TRY(code_identity(pid, owner.executable)) != owner.identity) return check_failure(kSceneOwnerInvalid);
  QV_TRY(executable_matches(owner.executable, proof));
  if (QV_TRY(code_identity(pid, owner.executable)) != owner.identity) return check_failure(kSceneOwnerInvalid);
  return core::ok();
}

}  // namespace quorvil::selfcheck
