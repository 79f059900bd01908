// The settings-recovery stage in process, on a headless shell in a marked root: the refusals of
// its start (each before anything is installed), a driver that never reports (the run's deadline
// given short: the preferences put back, both windows closed, the timeout as the phase), and a
// business action during the run, which ends it.
#include "selfcheck/settings_recovery/settings_stage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "desktop/utility_windows.h"
#include "sealed_case/stage_guards.h"
#include "sealed_case/ui_check_case.h"
#include "selfcheck/settings_recovery/preference_restore.h"
#include "selfcheck/settings_recovery/passing_reports.h"
#include "selfcheck/settings_recovery/protected_settings.h"
#include "selfcheck/settings_recovery/settings_records.h"
#include "settings/api_keys_config.h"
#include "settings/settings_file.h"
#include "settings/settings_state.h"
#include "support/check_stage_root.h"
#include "support/run_task.h"
#include "support/ui_fixture.h"
#include "support/wait.h"

namespace quorvil::selfcheck::settings_recovery {
namespace {

namespace fs = std::filesystem;
// The stage root and the checkpoint written by hand both take this account, so a refusal cannot
// come from two accounts that differ.
constexpr storage::UserId kStageAccount = 81;
// The constructor puts these values in the managed state and in the settings file alike, and the
// tests expect them back in both places after a run.
const sealed_case::Preferences kStageOriginal{.language = "en", .reminder = {}, .hints = true};

class SettingsStageTest : public ::testing::Test {
 public:
  // Sets up a program that a start accepts: a capture record for this mode, an empty keys file,
  // English for both the interface and speech, and the same preferences in memory and on disk. The
  // refusal rows each spoil one of these, so a change here can turn an expected refusal into
  // another one.
  SettingsStageTest() {
    // Stages and the check case live outside the fixture, so what an earlier test left in this
    // process is dropped before the record is set.
    sealed_case::clear_check_stages();
    sealed_case::UiCheckCase record;
    record.which = sealed_case::kSettingsRecoveryMode;
    EXPECT_TRUE(sealed_case::init_capture_check_state(record));
    settings::override_api_keys_toml_path(m_root.root() / "api_keys.toml");
    testing::write_file(m_root.root() / "api_keys.toml", "");
    desktop::WindowDefinitions definitions;
    definitions.windows.push_back({.label = "settings", .width = 500, .height = 720});
    definitions.windows.push_back({.label = "profile", .width = 400, .height = 280});
    m_ui.states().manage(std::make_shared<desktop::WindowDefinitions>(definitions));
    m_ui.open_widget_and_chat();
    m_ui.start_loop();
    m_settings = std::make_shared<settings::SettingsState>(with(kStageOriginal));
    m_ui.states().manage(m_settings);
    m_config = std::make_shared<settings::ConfigWrapper>(settings::RuntimeConfig{.language = "en"});
    m_config->locked_config().asr_transcription.primary_language = settings::AsrLanguage::En;
    m_ui.states().manage(m_config);
    m_ui.states().manage(std::make_shared<settings::AuthConfigState>(settings::AuthRuntimeConfig{}));
    EXPECT_TRUE(settings::save_settings(with(kStageOriginal)));
  }
  // Undoes what outlives the fixture: the path override, the check case and the stages. A test
  // after this one would otherwise read keys from a root that is gone.
  ~SettingsStageTest() override {
    settings::override_api_keys_toml_path(std::nullopt);
    sealed_case::clear_ui_check_case();
    sealed_case::clear_check_stages();
  }

  // Starts from the defaults and replaces just the three preferences, so any other setting is the
  // same in memory and in the file.
  static settings::Settings with(const sealed_case::Preferences& p) {
    auto record = settings::default_settings();
    record.language = p.language;
    record.meeting_detection = p.reminder;
    record.show_composer_hints = p.hints;
    return record;
  }

  // The driver's deadline comes from the test, while the 60 seconds bound the wait for the whole
  // task and stay above the longest deadline used here, 30 seconds.
  core::Result<sealed_case::SettingsRecoveryReport> run(bool readback, std::chrono::milliseconds driver) {
    return testing::run(run_settings_recovery_stage(m_ui.app(), m_root.root(), readback, {.driver = driver}),
                        std::chrono::seconds(60));
  }

  // The report written for the first run, read back.
  core::Json written() const {
    return core::Json::parse(testing::read_file(m_root.root() / std::string(kSettingsReportFile)));
  }

  testing::CheckStageRoot m_root{kStageAccount, "unused"};
  testing::UiFixture m_ui;
  std::shared_ptr<settings::SettingsState> m_settings;
  std::shared_ptr<settings::ConfigWrapper> m_config;
};

struct StartRefusal {
  const char* name;
  std::function<void(SettingsStageTest&)> before;
  bool readback;
  const char* code;
};

// The rows share one fixture and run in order, each on what the rows before it left. The second
// removes the first one's checkpoint, the fourth puts the speech language back to English, and the
// fifth empties the keys file. The interface language stays fr from the second row on, so the
// later rows expect their own codes with it in place. Moving a row changes what the others start
// from.
TEST_F(SettingsStageTest, ItsStartRefusesWhatWouldMakeTheRunMeaninglessAndInstallsNothing) {
  const fs::path checkpoint = m_root.root() / std::string(kSettingsCheckpointFile);
  const std::vector<StartRefusal> refusals = {
      {"a leftover checkpoint", [&](auto&) { testing::write_file(checkpoint, "{}"); }, false,
       "settings_fresh_state_required"},
      {"interface language fr",
       [&](auto& t) {
         fs::remove(checkpoint);
         std::lock_guard lock(t.m_settings->mutex());
         t.m_settings->locked_settings().language = "fr";
       },
       false, "settings_initial_language_invalid"},
      {"speech language ja",
       [](auto& t) { t.m_config->locked_config().asr_transcription.primary_language = settings::AsrLanguage::Ja; },
       false, "settings_asr_language_invalid"},
      {"developer mode",
       [&](auto& t) {
         t.m_config->locked_config().asr_transcription.primary_language = settings::AsrLanguage::En;
         testing::write_file(m_root.root() / "api_keys.toml", "dev_mode = true\n");
       },
       false, "settings_release_projection_required"},
      {"a readback without a checkpoint", [&](auto&) { testing::write_file(m_root.root() / "api_keys.toml", ""); },
       true, "settings_private_file_missing"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    r.before(*this);
    // One second is enough because a refusal comes before any wait for the driver; a start that
    // went through would come back as a timeout report and fail the next assertion.
    auto report = run(r.readback, std::chrono::seconds(1));
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().message, r.code);
    EXPECT_FALSE(sealed_case::lock_settings_recovery_state());
  }
}

TEST_F(SettingsStageTest, AReadbackInTheProcessThatWroteTheCheckpointIsRefused) {
  // A checkpoint that matches this process in everything but being another one.
  sealed_case::SettingsRecoveryState state;
  state.root = m_root.root();
  state.session_id = m_root.meeting();
  state.original = kStageOriginal;
  // Taken from the running program, so the snapshot agrees with what the readback computes and
  // cannot be the reason for the refusal.
  state.protected_snapshot = *settings_snapshot_digest(m_ui.app());
  state.asr_language = "en";
  ASSERT_TRUE(sealed_case::install_settings_recovery_state(std::move(state)));
  ASSERT_TRUE(write_settings_checkpoint(kStageAccount, m_root.root(), passing_first_run()));
  // The state is needed just while the checkpoint is written. Left installed, it could make the
  // run fail as a second case instead of on the checkpoint.
  sealed_case::clear_check_stages();
  auto report = run(true, std::chrono::seconds(1));
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message, "settings_fresh_checkpoint_required");
}

TEST_F(SettingsStageTest, ADriverThatNeverReportsTimesOutWithThePreferencesBackAndTheWindowsClosed) {
  // What a driver saves before it stops: the changed language.
  std::thread driver([this] {
    (void)testing::wait_until([] { return static_cast<bool>(sealed_case::lock_settings_recovery_state()); });
    EXPECT_TRUE(settings::update_settings(m_ui.app(), *m_settings, [](auto& s) { s.language = "zh-CN"; }));
  });
  auto report = run(false, std::chrono::milliseconds(300));
  // Joined before the first fatal assertion: that would return from the test, and destroying a
  // thread that is still joinable ends the process.
  driver.join();
  // A timeout is not an error result. The run returns a report with passed false, unlike a refused
  // start, which returns an error.
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->phase, "settings_ui_timeout");
  EXPECT_FALSE(report->passed);
  EXPECT_EQ(report->settings_opens, 1u);
  EXPECT_EQ(report->seed_writes, 1u);
  EXPECT_TRUE(report->autosave_only_seeded);
  EXPECT_EQ(written()["phase"], "settings_ui_timeout");
  EXPECT_FALSE(m_ui.shell().window_exists("settings"));
  EXPECT_FALSE(m_ui.shell().window_exists("profile"));
  // A failed run leaves no checkpoint, so a later readback has nothing to continue from.
  EXPECT_FALSE(fs::exists(m_root.root() / std::string(kSettingsCheckpointFile)));
  // The restoration is checked in three places: the report's flag, the settings file and the
  // managed state, which held zh-CN after the driver's change.
  EXPECT_TRUE(report->preferences_restored);
  EXPECT_TRUE(private_file_holds_preferences(m_root.root(), kStageOriginal));
  EXPECT_EQ(settings::current_settings(*m_settings).language, "en");

  // The first run still occupies this process after its end, so a second start is refused until
  // the stages are cleared.
  auto again = run(false, std::chrono::milliseconds(300));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "settings_single_case_required");
}

// With 30 seconds for the driver, the expected phase can come only from the action and not from
// the deadline.
TEST_F(SettingsStageTest, ABusinessActionDuringTheRunEndsIt) {
  std::thread actor([] {
    (void)testing::wait_until([] { return static_cast<bool>(sealed_case::lock_settings_recovery_state()); });
    // The guard call has two effects: it answers the caller with the code, and it marks the
    // running stage, which then ends with that code as its phase.
    EXPECT_EQ(sealed_case::refuse_during_guarded_stages(), std::string(sealed_case::kSettingsBusinessActionForbidden));
  });
  auto report = run(false, std::chrono::seconds(30));
  actor.join();
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->phase, "settings_business_action_forbidden");
  EXPECT_GE(report->unexpected_actions, 1u);
  EXPECT_TRUE(report->preferences_restored);
  // The written file must carry the same count as the returned report, whatever that count is.
  EXPECT_EQ(written()["unexpectedActions"], report->unexpected_actions);
  EXPECT_TRUE(private_file_holds_preferences(m_root.root(), kStageOriginal));
}

}  // namespace
}  // namespace quorvil::selfcheck::settings_recovery
