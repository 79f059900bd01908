// The scene proof read strictly, and the scene owner established and re-checked against a
// running process of the fixture executable (here a copy of sleep at the fixture's place).
#include "selfcheck/whole_monitor/scene_proof.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "core/process.h"
#include "selfcheck/whole_monitor/fixture_files.h"
#include "support/fixture_scene.h"
#include "support/wait.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using testing::FixtureScene;

// The tests build a manifest text for a process, have the scene make a proof of that text, and
// check the pair either directly or after publishing it under the scene's root. The first two use
// a made-up process number and look only at the texts. The last two start a real child process,
// since the owner's identity comes from the running process and its executable file. Publishing
// must come before establishing or rechecking an owner, because both judge what stands under the
// root at that moment.
constexpr pid_t kFixturePid = 4242;

// A success and an error with some other message both fail this check. The refusals share one
// message, so a test cannot tell their reasons apart, and a case proves something only if it
// carries a single fault.
bool refused(const auto& result) { return !result && result.error().message == kSceneOwnerInvalid; }

class ScenePolicyTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so an executable that one test replaces
  // or moves does not reach the next.
  FixtureScene m_scene{"/bin/sleep"};
};

TEST_F(ScenePolicyTest, AcceptsTheProofOfItsManifestInBothForms) {
  const auto manifest = FixtureScene::manifest(kFixturePid);
  auto proof = verify_scene_proof(m_scene.proof(manifest), manifest, kFixturePid);
  ASSERT_TRUE(proof) << proof.error().message;
  // The pid comes back as an unsigned 32-bit field while the constant is a signed pid_t, hence the
  // cast.
  EXPECT_EQ(proof->manifest.pid, static_cast<std::uint32_t>(kFixturePid));
  auto object = nlohmann::ordered_json::parse(m_scene.proof(manifest));
  // The array form has no keys, so position carries the meaning: label, executable digest, source
  // digest, manifest.
  const auto array = nlohmann::json::array({object["label"], object["executableSha256"], object["sourceSha256"],
                                            object["manifest"]});
  // Whitespace after the closing bracket is accepted here, whereas the table below has other
  // trailing text refused.
  EXPECT_TRUE(verify_scene_proof(array.dump() + "\n ", manifest, kFixturePid));
}

TEST_F(ScenePolicyTest, RefusesEveryFaultOfTheProofOrTheManifest) {
  const auto manifest = FixtureScene::manifest(kFixturePid);
  const auto good = m_scene.proof(manifest);
  // Changes or adds one key of the good proof and leaves the manifest alone, so the two may no
  // longer agree.
  auto with = [&](const char* key, const nlohmann::json& value) {
    auto proof = nlohmann::ordered_json::parse(good);
    proof[key] = value;
    return proof.dump();
  };
  // Changes the manifest text only. A case that aims at a manifest value must also pass the result
  // through m_scene.proof(), or the case would be refused for the mismatch and say nothing about
  // the value.
  auto with_manifest = [&](const char* key, const nlohmann::json& value) {
    auto changed = nlohmann::ordered_json::parse(manifest);
    changed[key] = value;
    return changed.dump();
  };
  const std::string hex32 = "0123456789abcdef0123456789abcdef";
  const std::string prefix(kFixtureLabelPrefix);
  struct Case {
    const char* name;
    std::string proof;
    std::string manifest;
  };
  // The rows differ from the good pair in one respect. The repeated key is spliced in as text,
  // because a JSON object in memory cannot hold a key twice. The two label lengths come from 31
  // and 33 hex digits after the prefix instead of 32. The other source digest is well formed, 64
  // lower-case digits, and is still refused, so form alone does not suffice. The pixel row asks
  // for 4097 × 4096 = 16,781,312 pixels.
  const std::vector<Case> cases = {
      {"extra key", with("signer", "x"), manifest},
      {"repeated key", good.substr(0, good.size() - 1) + R"(,"label":"x"})", manifest},
      {"missing key", [&] { auto p = nlohmann::ordered_json::parse(good); p.erase("sourceSha256"); return p.dump(); }(),
       manifest},
      {"trailing text", good + " x", manifest},
      {"upper-case label", with("label", prefix + "0123456789ABCDEF0123456789abcdef"), manifest},
      {"label of 65", with("label", prefix + hex32.substr(1)), manifest},
      {"label of 67", with("label", prefix + hex32 + "0"), manifest},
      {"executable digest of 63", with("executableSha256", std::string(63, 'a')), manifest},
      {"executable digest upper-case", with("executableSha256", std::string(64, 'A')), manifest},
      {"another fixture source", with("sourceSha256", std::string(64, 'a')), manifest},
      {"another manifest vouched for", m_scene.proof(with_manifest("windowId", 7)), manifest},
      {"manifest of this process", m_scene.proof(FixtureScene::manifest(static_cast<std::uint32_t>(::getpid()))),
       FixtureScene::manifest(static_cast<std::uint32_t>(::getpid()))},
      {"same window twice", m_scene.proof(with_manifest("foregroundWindowId", 4194305)),
       with_manifest("foregroundWindowId", 4194305)},
      {"display 0", m_scene.proof(with_manifest("displayId", 0)), with_manifest("displayId", 0)},
      {"generation 2", m_scene.proof(with_manifest("generation", 2)), with_manifest("generation", 2)},
      {"too many pixels", m_scene.proof(FixtureScene::manifest(kFixturePid, 4097, 4096)),
       FixtureScene::manifest(kFixturePid, 4097, 4096)},
      {"no point height", m_scene.proof(with_manifest("pointHeight", 0)), with_manifest("pointHeight", 0)},
      {"manifest with trailing text", good, manifest + "}"},
  };
  for (const auto& c : cases) EXPECT_TRUE(refused(verify_scene_proof(c.proof, c.manifest, kFixturePid))) << c.name;
  // Proof and manifest are the good pair here; only the process asked about differs, 4243 instead
  // of 4242.
  EXPECT_TRUE(refused(verify_scene_proof(good, manifest, kFixturePid + 1))) << "another process";
}

// A process of the fixture's executable, running until the test ends.
core::ChildProcess start_fixture(const FixtureScene& scene) {
  // The 600 seconds outlast the test's steps, so the process does not end by itself while its
  // identity is being read.
  auto child = core::ChildProcess::spawn({.argv = {scene.executable().native(), "600"}, .null_stdio = true});
  EXPECT_TRUE(child) << child.error().message;
  // Between fork and exec a child's exe link still names the parent's program. Waiting for the
  // link to name the fixture keeps a caller from examining the process too early.
  const auto exe = fs::path("/proc") / std::to_string(child->pid()) / "exe";
  EXPECT_TRUE(testing::wait_until([&] {
    // With the error_code overload a failed read yields an empty path, which compares unequal and
    // leads to another try, instead of an exception.
    std::error_code error;
    return fs::read_symlink(exe, error) == scene.executable();
  }));
  return std::move(*child);
}

TEST_F(ScenePolicyTest, EstablishesTheOwnerAndNoticesWhatMovedSince) {
  auto fixture = start_fixture(m_scene);
  const auto manifest = FixtureScene::manifest(static_cast<std::uint32_t>(fixture.pid()));
  m_scene.publish(manifest);
  auto owner = establish_scene_owner(m_scene.root(), fixture.pid());
  ASSERT_TRUE(owner) << owner.error().message;
  // The digest in the identity is taken over the whole executable file, so the test can compute it
  // again from the bytes on disk.
  EXPECT_EQ(owner->identity.code_digest, core::sha256_hex(testing::read_file(m_scene.executable())));
  EXPECT_EQ(owner->identity.uid, ::geteuid());
  EXPECT_TRUE(recheck_scene_owner(*owner));

  // The same values written otherwise: a fresh look accepts them, the owner does not.
  const auto reformatted = nlohmann::ordered_json::parse(manifest).dump(1);
  EXPECT_TRUE(verify_scene_proof(m_scene.proof(reformatted), reformatted, fixture.pid()));
  m_scene.publish(reformatted);
  // The owner is tied to the manifest's exact text. Indentation alone, with the values equal and a
  // matching proof published, is enough to refuse it.
  EXPECT_TRUE(refused(recheck_scene_owner(*owner)));
  m_scene.publish(manifest);
  // A refused recheck does not spoil the owner: once the first text is back in place, the same
  // object passes again.
  EXPECT_TRUE(recheck_scene_owner(*owner));

  // The fixture started again: another process, whose manifest and proof are in place.
  fixture.terminate(std::chrono::seconds(5));
  auto again = start_fixture(m_scene);
  m_scene.publish(FixtureScene::manifest(static_cast<std::uint32_t>(again.pid())));
  // What is published now is right for the new process, but the first owner stays bound to the
  // process it was established for.
  EXPECT_TRUE(refused(recheck_scene_owner(*owner)));
  auto second = establish_scene_owner(m_scene.root(), again.pid());
  ASSERT_TRUE(second) << second.error().message;

  // The executable's bytes replaced under the running process (a new file in its place: the
  // running one is busy), the proof brought up to date.
  const auto replacement = m_scene.parent() / "replacement";
  testing::write_file(replacement, testing::read_file("/bin/true"));
  // The replacement gets its execute permission before the rename, so the path never holds a file
  // that could not be run.
  fs::permissions(replacement, fs::perms::owner_all);
  fs::rename(replacement, m_scene.executable());
  m_scene.publish(FixtureScene::manifest(static_cast<std::uint32_t>(again.pid())));
  EXPECT_TRUE(refused(recheck_scene_owner(*second)));
  // Even a fresh look is refused. The running process still has the old file open as its program,
  // so a proof that matches the new file at the path does not describe what is running.
  EXPECT_TRUE(refused(establish_scene_owner(m_scene.root(), again.pid())));
}

TEST_F(ScenePolicyTest, TheIdentityIsThatOfTheProcessAtThatPath) {
  auto fixture = start_fixture(m_scene);
  EXPECT_TRUE(code_identity(fixture.pid(), m_scene.executable()));
  // Started through a link: the process names the link's target, not the path asked about.
  const auto link = m_scene.parent() / "alias";
  fs::create_symlink(m_scene.executable(), link);
  // The kernel resolves the link at exec, so the exe entry holds the target's path and a
  // comparison with the alias fails.
  EXPECT_TRUE(refused(code_identity(fixture.pid(), link)));
  // The contents are those of /bin/sleep, yet the process was started from the copy, so the path
  // has to match as well as the bytes.
  EXPECT_TRUE(refused(snapshot_process(fixture.pid(), "/bin/sleep")));
  // Process number 0 has no entry under /proc, so there is nothing to identify.
  EXPECT_TRUE(refused(code_identity(0, m_scene.executable())));
  // The file removed: the process runs a deleted file.
  fs::rename(m_scene.executable(), m_scene.parent() / "moved");
  // The exe link follows the renamed file to its new name, while a fresh copy with the same bytes
  // stands at the old path. Equal contents at the expected path are therefore not enough.
  testing::write_file(m_scene.executable(), testing::read_file(m_scene.parent() / "moved"));
  EXPECT_TRUE(refused(code_identity(fixture.pid(), m_scene.executable())));
}

}  // namespace
}  // namespace quorvil::selfcheck
