// The proofs that a guarded UI self-check stage still runs in its root, for its account, on its
// fixture meeting.
#include "sealed_case/check_stage_verifiers.h"

#include <gtest/gtest.h>

#include <functional>

#include "sealed_case/stage_guards.h"
#include "sealed_case/ui_check_case.h"
#include "storage/account_scope.h"
#include "support/check_stage_root.h"

namespace quorvil::sealed_case {
namespace {

namespace fs = std::filesystem;

constexpr storage::UserId kAccount = 41;
constexpr const char* kMeeting = "2026-01-02_030405_Fixture";

// A marked root run as the stages run (support/check_stage_root.h).
class StageVerifiersTest : public ::testing::Test {
 protected:
  // The body runs before the members are destroyed, so both process-wide records are cleared while
  // the temporary root and its environment still exist. Without this, the next test would begin
  // with this one's check case and stage installed.
  ~StageVerifiersTest() override {
    sealed_case::clear_ui_check_case();
    sealed_case::clear_check_stages();
  }

  fs::path fixture() const { return m_stage.fixture(); }

  // A row alters one thing only, so the code in `expected` shows which rule refused it; "ok"
  // stands for a verifier that returned no error.
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string expected;
  };

  // Each case from the same start: the change made, the verifier's answer, the change undone.
  template <class Verify>
  void run_cases(const std::vector<Case>& cases, Verify verify) {
    for (const auto& c : cases) {
      c.change();
      // The answer is taken before `restore` runs, and `restore` follows each row, so no row can
      // pass or fail because of the one before it.
      auto answer = verify();
      EXPECT_EQ(answer ? std::string("ok") : answer.error().message, c.expected) << c.name;
      restore();
    }
  }

  // Puts back just what the rows disturb: account, environment, working directory and fixture
  // folder. It does not touch the installed stage record, so a verifier whose rows edit that
  // record has to undo the edit itself.
  void restore() {
    storage::set_active_account_scope(kAccount);
    m_env.set("HOME", (m_root / "home").string()).set("QUORVIL_SESSIONS_DIR", (m_root / "sessions").string());
    fs::current_path(m_root);
    // `symlink_status` looks at the link rather than its target, and `remove` deletes only the
    // link. This must come before `create_directories`, which would accept a link to a folder as
    // an existing folder and leave it in place.
    if (fs::is_symlink(fs::symlink_status(fixture()))) fs::remove(fixture());
    fs::create_directories(fixture());
  }

  void fixture_becomes_link() {
    fs::create_directories(m_root / "elsewhere");
    fs::remove_all(fixture());
    // The target is a real folder, so a check that followed links would be satisfied; the row is
    // refused only if the link itself is noticed. The old folder has to go first, because a link
    // cannot be made over an existing path.
    fs::create_directory_symlink(m_root / "elsewhere", fixture());
  }

  // Must stay the first member: `m_root` and `m_env` are references obtained from it, and members
  // are initialised in the order they are declared.
  testing::CheckStageRoot m_stage{kAccount, kMeeting};
  const fs::path& m_root = m_stage.root();
  testing::ScopedEnv& m_env = m_stage.env();
};

TEST_F(StageVerifiersTest, TheWorkflowsStageIsHeldToItsRootAccountAndFixture) {
  // The link leads to the very same folder, so the row that uses it differs from the accepted one
  // only in how the path is spelt.
  fs::create_directory_symlink(m_root, m_root.parent_path() / "linked");
  ASSERT_TRUE(sealed_case::install_session_workflows_state(
      sealed_case::SessionWorkflowsState{.root = m_root, .session_id = kMeeting, .account = kAccount}));
  // The closure keeps its own copy of the path. The lock is a temporary that ends with the
  // statement, so the verifier can take it again afterwards.
  auto with_root = [](fs::path root) {
    return [root] { (*sealed_case::lock_session_workflows_state())->root = root; };
  };
  const std::vector<Case> cases = {
      {"unchanged", [] {}, "ok"},
      {"the root through a link", with_root(m_root.parent_path() / "linked"), "workflows_isolation_changed"},
      {"another working directory", [this] { fs::current_path(m_root / "home"); }, "workflows_isolation_changed"},
      {"the sessions root elsewhere", [this] { m_env.set("QUORVIL_SESSIONS_DIR", (m_root / "home").string()); },
       "workflows_isolation_changed"},
      {"the fixture folder a link", [this] { fixture_becomes_link(); }, "workflows_fixture_not_owned"},
      {"the fixture folder gone", [this] { fs::remove_all(fixture()); }, "workflows_fixture_not_owned"},
      {"another account", [] { storage::set_active_account_scope(kAccount + 1); }, "workflows_account_changed"},
      {"signed out", [] { storage::set_active_account_scope(std::nullopt); }, "workflows_account_changed"},
  };
  run_cases(cases, [this] {
    auto locked = sealed_case::lock_session_workflows_state();
    // The answer is stored first and the record's root reset afterwards, under the same lock. The
    // "root through a link" row is undone here, since otherwise every later row would report the
    // isolation code.
    core::Status answer = verify_workflows_isolation(*locked);
    (*locked)->root = m_root;
    return answer;
  });
}

TEST_F(StageVerifiersTest, TheSettingsStageIsHeldToItsRootAccountPrivateHomeAndFixture) {
  ASSERT_TRUE(sealed_case::install_settings_recovery_state(
      sealed_case::SettingsRecoveryState{.root = m_root, .session_id = kMeeting, .account = kAccount}));
  auto verify = [] { return verify_settings_recovery_fixture(*sealed_case::lock_settings_recovery_state()); };
  // Outside its stage the record proves nothing.
  EXPECT_EQ(verify().error().message, "settings_account_or_root_changed");
  // The stage record is already installed, and only the check case is added here. The first row
  // then expects "ok" from the same verifier, so the refusal above can come only from the absent
  // case.
  sealed_case::UiCheckCase record;
  record.which = sealed_case::kSettingsRecoveryMode;
  ASSERT_TRUE(sealed_case::init_capture_check_state(record));
  const std::vector<Case> cases = {
      {"unchanged", [] {}, "ok"},
      {"another account", [] { storage::set_active_account_scope(kAccount + 1); }, "settings_account_or_root_changed"},
      {"signed out", [] { storage::set_active_account_scope(std::nullopt); }, "settings_account_or_root_changed"},
      {"the sessions root elsewhere", [this] { m_env.set("QUORVIL_SESSIONS_DIR", (m_root / "home").string()); },
       "settings_account_or_root_changed"},
      {"HOME elsewhere", [this] { m_env.set("HOME", (m_root / "data").string()); }, "settings_private_home_required"},
      {"the fixture folder a link", [this] { fixture_becomes_link(); }, "settings_fixture_not_owned"},
  };
  run_cases(cases, verify);
}

}  // namespace
}  // namespace quorvil::sealed_case
