// The interrupted meeting of the settings-recovery case: seeded as a still recording meeting with
// its one autosaved line, then each way a restart could have left it wrong, told by its code.
#include "selfcheck/settings_recovery/autosave_fixture.h"

#include <gtest/gtest.h>

#include <functional>

#include "sessions/session_updates.h"
#include "storage/session_record.h"
#include "support/check_stage_root.h"
#include "support/run_task.h"

namespace quorvil::selfcheck::settings_recovery {
namespace {

namespace fs = std::filesystem;
// The account the root is set up for; the second test seeds for the next id, 72, to get a
// mismatch.
constexpr storage::UserId kSeedAccount = 71;

class AutosaveFixtureTest : public ::testing::Test {
 protected:
  storage::StorageRoot sessions() const { return storage::StorageRoot::active_account(m_root.root() / "sessions"); }
  // The seeded meeting lies beside the root's own fixture folder, so that folder's parent and the
  // meeting's id give its path.
  fs::path meeting(const SettingsFixture& f) const { return m_root.fixture().parent_path() / f.session; }
  // Does by hand what a restart is expected to do with an interrupted meeting: its state goes from
  // recording to error.
  void reconcile(const SettingsFixture& f) const {
    ASSERT_TRUE(sessions::update_session_state(sessions(), f.session, storage::SessionState::Error));
  }

  testing::CheckStageRoot m_root{kSeedAccount, "unused"};
};

// One way to spoil the meeting's folder, and the code the check must answer with.
struct AutosaveDamage {
  const char* name;
  std::function<void(const fs::path& meeting)> damage;
  const char* code;
};

TEST_F(AutosaveFixtureTest, ASeededMeetingIsCheckedForEachWayARestartLeftItWrong) {
  auto seeded = testing::run(seed_autosave_fixture(kSeedAccount, m_root.root()));
  ASSERT_TRUE(seeded) << seeded.error().message;
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix.
  EXPECT_EQ(seeded->title.rfind(kRecoveryTitlePrefix, 0), 0u);
  EXPECT_EQ(seeded->title.size(), kRecoveryTitlePrefix.size() + 36);
  // The flag says whether the restart's repair is expected. The untouched seed passes with false,
  // fails with true, and passes with true once reconcile() has run.
  EXPECT_TRUE(verify_autosave_startup_state(sessions(), *seeded, false));
  auto unreconciled = verify_autosave_startup_state(sessions(), *seeded, true);
  ASSERT_FALSE(unreconciled);
  EXPECT_EQ(unreconciled.error().message, "settings_recovery_startup_state_wrong");
  reconcile(*seeded);
  ASSERT_TRUE(verify_autosave_startup_state(sessions(), *seeded, true));

  const fs::path autosave = realtime_transcript_path(sessions(), seeded->session);
  // Kept to restore the file after each damage, and as the base for the two damages that change
  // the autosave itself.
  const std::string bytes = testing::read_file(autosave);
  // Reformatting keeps the same JSON value and is still refused, so equal meaning isn't enough.
  // The oversized file adds 65,536 spaces to text that isn't empty, which puts it past 64 KiB, and
  // it gets the size's code although its content changed too.
  const std::vector<AutosaveDamage> damages = {
      {"a final transcript", [](const fs::path& m) { testing::write_file(m / "data" / "transcript.json", "[]"); },
       "settings_recovery_not_autosave_only"},
      {"a summary", [](const fs::path& m) { testing::write_file(m / "summary.md", "# x"); },
       "settings_recovery_not_autosave_only"},
      {"an audio folder", [](const fs::path& m) { fs::create_directory(m / "audio"); },
       "settings_recovery_not_autosave_only"},
      {"the same line formatted otherwise",
       [&](const fs::path&) { testing::write_file(autosave, core::Json::parse(bytes).dump(4)); },
       "settings_recovery_autosave_changed"},
      {"an autosave over 64 KiB",
       [&](const fs::path&) { testing::write_file(autosave, bytes + std::string(65'536, ' ')); },
       "settings_private_file_invalid"},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.name);
    d.damage(meeting(*seeded));
    auto checked = verify_autosave_startup_state(sessions(), *seeded, true);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, d.code);
    // Removing a path that doesn't exist is no error, so one list undoes whichever damage was
    // done; the audio folder can go this way because it is empty.
    for (const char* entry : {"data/transcript.json", "summary.md", "audio"}) fs::remove(meeting(*seeded) / entry);
    testing::write_file(autosave, bytes);
    // Shows that the repair was complete, so the next refusal is due to its own damage.
    ASSERT_TRUE(verify_autosave_startup_state(sessions(), *seeded, true));
  }
}

TEST_F(AutosaveFixtureTest, ASeedForAnotherAccountThanTheSignedInOneIsRefused) {
  auto seeded = testing::run(seed_autosave_fixture(kSeedAccount + 1, m_root.root()));
  ASSERT_FALSE(seeded);
  EXPECT_EQ(seeded.error().message, "settings_account_changed");
  // The refusal comes before anything is written: not even the other account's folder exists.
  EXPECT_FALSE(fs::exists(m_root.root() / "sessions" / storage::account_scope_for_user(kSeedAccount + 1)));
}

}  // namespace
}  // namespace quorvil::selfcheck::settings_recovery
