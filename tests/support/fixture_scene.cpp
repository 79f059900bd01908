/*
 * Builds the fixture's folder layout in a temporary directory, then makes manifests and the proofs
 * that match them. The constructor must have copied the executable before a proof can hash it.
 */
#include "support/fixture_scene.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/sha256.h"
#include "selfcheck/whole_monitor/scene_proof.h"
#include "sealed_case/ui_check_root_marker.h"

namespace quorvil::testing {

namespace fs = std::filesystem;

// Both paths derive from m_parent, which has to stay declared before them.
FixtureScene::FixtureScene(const fs::path& program)
    : m_root(m_parent.path() / "root"),
      m_executable(m_parent.path() / "Whole Monitor Fixture.app" / "Contents" / "MacOS" / "WholeMonitorFixture") {
  fs::create_directory(m_root);
  write_file(m_root / std::string(sealed_case::kStandaloneUiMarker), std::string(sealed_case::kStandaloneUiMarkerContent));
  fs::create_directories(m_executable.parent_path());
  fs::copy_file(program, m_executable);
  fs::permissions(m_executable, fs::perms::owner_all);
}

// Doubled braces print as single ones. Point size repeats pixel size, so 1280 by 720 describes a
// display at scale 1.
std::string FixtureScene::manifest(std::uint32_t pid, std::uint32_t width, std::uint32_t height) {
  return fmt::format(R"({{"version":1,"pid":{},"windowId":4194305,"foregroundWindowId":4194306,"displayId":530,)"
                     R"("width":{},"height":{},"pointX":0,"pointY":0,"pointWidth":{},"pointHeight":{},"generation":1}})",
                     pid, width, height, width, height);
}

// The ordered JSON type keeps members as inserted, the embedded manifest's too. `manifest_text`
// must be valid JSON, or parse throws.
std::string FixtureScene::proof(const std::string& manifest_text) const {
  nlohmann::ordered_json proof;
  proof["label"] = std::string(selfcheck::kFixtureLabelPrefix) + "0123456789abcdef0123456789abcdef";
  proof["executableSha256"] = core::sha256_hex(read_file(m_executable));
  proof["sourceSha256"] = core::sha256_hex(selfcheck::kWholeMonitorFixtureSource);
  proof["manifest"] = nlohmann::ordered_json::parse(manifest_text);
  return proof.dump();
}

void FixtureScene::publish(const std::string& manifest_text) const {
  write_file(m_root / "whole-monitor-fixture.json", manifest_text);
  write_file(m_parent.path() / "fixture-owned.json", proof(manifest_text));
}

}  // namespace quorvil::testing
