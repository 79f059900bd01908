// The preferences a first run must reach, the private settings file's proof of them (its
// reminder read as the settings file reads it), and a restore that answers false when one of its
// three commands failed though the others went through.
#include "selfcheck/settings_recovery/preference_restore.h"

#include <gtest/gtest.h>

#include "settings/settings_file.h"
#include "settings/settings_state.h"
#include "support/check_stage_root.h"
#include "support/command_harness.h"

namespace quorvil::selfcheck::settings_recovery {
namespace {

namespace fs = std::filesystem;

// Checks the target computed from the original preferences, the comparison of a private config
// file with expected preferences, and the restore that writes the originals back through the app's
// managed state. The file tests share a marked root; they put config.json there as raw JSON or
// through save_settings, and private_file_holds_preferences then reads it from that root.
TEST(PreferenceRestoreTest, TheTargetSwitchesLanguageAndHintsAndTurnsTheReminderOff) {
  const host::MeetingDetectionPreferences on{.enabled = true, .keep_running_on_close = true,
                                             .disabled_apps = {"google-meet"}};
  // Differs from the first value in enabled alone, so the equality below also proves that the
  // close choice and the disabled apps are carried over.
  const host::MeetingDetectionPreferences off{.enabled = false, .keep_running_on_close = true,
                                              .disabled_apps = {"google-meet"}};
  // The fr row shows that a language outside the pair goes to en, so the target language differs
  // from the original in each row.
  const std::pair<const char*, const char*> languages[] = {{"en", "zh-CN"}, {"zh-CN", "en"}, {"fr", "en"}};
  for (const auto& [from, to] : languages) {
    SCOPED_TRACE(from);
    const auto target = target_preferences({.language = from, .reminder = on, .hints = true});
    EXPECT_EQ(target, (sealed_case::Preferences{.language = to, .reminder = off, .hints = false}));
  }
}

class PreferenceFileTest : public ::testing::Test {
 protected:
  fs::path file() const { return m_root.root() / "data" / "Quorvil" / "config.json"; }
  testing::CheckStageRoot m_root{61, "quorvil-autosave-recovery-meeting"};
};

TEST_F(PreferenceFileTest, AReminderWithoutItsCloseChoiceHoldsTheDefault) {
  fs::create_directories(file().parent_path());
  testing::write_file(file(), R"({"language":"en","showComposerHints":true,"meetingDetection":{"enabled":false,)"
                              R"("disabledApps":[]}})");
  const sealed_case::Preferences expected{.language = "en", .reminder = {}, .hints = true};
  EXPECT_TRUE(private_file_holds_preferences(m_root.root(), expected));
  // The same file must not match a close choice of true: the missing key reads as false, not as a
  // match for either value.
  auto closing = expected;
  closing.reminder.keep_running_on_close = true;
  EXPECT_FALSE(private_file_holds_preferences(m_root.root(), closing));
  // A hints value of the wrong type must not pass for true, although the language still matches.
  testing::write_file(file(), R"({"language":"en","showComposerHints":"yes","meetingDetection":{}})");
  EXPECT_FALSE(private_file_holds_preferences(m_root.root(), expected));
  // Leaving out one reminder key is tolerated, but leaving out the whole reminder object is not,
  // even when the defaults are expected.
  testing::write_file(file(), R"({"language":"en","showComposerHints":true})");
  EXPECT_FALSE(private_file_holds_preferences(m_root.root(), expected));
}

TEST_F(PreferenceFileTest, ARestoreWhoseLanguageChangeFailedAnswersFalse) {
  const sealed_case::Preferences original{.language = "en", .reminder = {}, .hints = true};
  settings::Settings changed = settings::default_settings();
  changed.language = "zh-CN";
  changed.show_composer_hints = false;
  // The file starts with the changed values, so a later match with the original can only come from
  // the restore.
  ASSERT_TRUE(settings::save_settings(changed));
  int saves = 0;
  testing::CommandHarness harness;
  harness.states().manage(std::make_shared<settings::SettingsState>(changed, [&saves](const settings::Settings& s) {
    // Only the first save fails; the later ones reach the real file.
    return ++saves == 1 ? core::fail("Failed to write settings: disk full") : settings::save_settings(s);
  }));
  harness.states().manage(std::make_shared<settings::ConfigWrapper>(settings::RuntimeConfig{.language = "zh-CN"}));
  EXPECT_FALSE(restore_original_preferences(harness.app(), m_root.root(), original));
  // A count of three shows that the restore goes on after the failed save. The file still ends up
  // with language en, because each save is handed the whole settings record and not one field.
  EXPECT_EQ(saves, 3);
  EXPECT_TRUE(private_file_holds_preferences(m_root.root(), original));

  // With the counter at 1 the next save counts as 2, so none fails and the same restore answers
  // true.
  saves = 1;
  EXPECT_TRUE(restore_original_preferences(harness.app(), m_root.root(), original));
}

}  // namespace
}  // namespace quorvil::selfcheck::settings_recovery
