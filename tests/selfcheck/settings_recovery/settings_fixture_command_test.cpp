// The settings-recovery driver's channel through the command bridge, in a marked root with the
// case's private home and account, the case's services installed: a walk of accepted steps and
// refusals on the settings in memory and in the file and the settings window as the shell shows
// it, with the progress file on disk; and what one observation of the program reads.
#include "selfcheck/settings_recovery/settings_fixture_command.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "sealed_case/stage_guards.h"
#include "sealed_case/ui_check_case.h"
#include "selfcheck/settings_recovery/settings_observation.h"
#include "sessions/session_manager.h"
#include "settings/settings_file.h"
#include "settings/settings_state.h"
#include "storage/session_record.h"
#include "storage/transcript_store.h"
#include "support/check_stage_root.h"
#include "support/command_harness.h"
#include "support/run_task.h"

namespace quorvil::selfcheck::settings_recovery {
namespace {

namespace fs = std::filesystem;
using Json = core::Json;

// Sends steps to the fixture command from a chosen window and checks each answer against the
// recovery state that the command works on. The test fixture puts equal settings in memory and in
// the file and installs the case's services; install() then adds the recovery state, without which
// a plan answers that it is not ready. An accepted step moves the state on and writes the progress
// file, while a refusal leaves the step where it was and may raise a counter. The second test
// leaves the command out and calls observe_settings_case directly.
constexpr storage::UserId kAccount = 44;
const sealed_case::Preferences kFirstPreferences{.language = "en", .reminder = {}, .hints = true};
// The reminder is the same as in the first preferences, so only language and hints separate the
// two.
const sealed_case::Preferences kChangedPreferences{.language = "zh-CN", .reminder = {}, .hints = false};

// Everything but the three preferences stays at its default, so records built from the same
// preferences are equal.
settings::Settings with(const sealed_case::Preferences& preferences) {
  auto record = settings::default_settings();
  record.language = preferences.language;
  record.meeting_detection = preferences.reminder;
  record.show_composer_hints = preferences.hints;
  return record;
}

class SettingsFixtureCommandTest : public ::testing::Test {
 protected:
  SettingsFixtureCommandTest() {
    // The stages live outside the fixture object. They are cleared before and after each test, or
    // a state left by one test would answer the plan that expects none in the next.
    sealed_case::clear_check_stages();
    sealed_case::UiCheckCase record;
    record.which = sealed_case::kSettingsRecoveryMode;
    EXPECT_TRUE(sealed_case::init_capture_check_state(record));
    // Saving from memory does nothing and reports success. The file changes only where a test
    // calls save_settings itself, which lets memory and file disagree on purpose.
    m_memory = std::make_shared<settings::SettingsState>(with(kFirstPreferences), [](const settings::Settings&) {
      return core::ok();
    });
    m_harness.states().manage(m_memory);
    EXPECT_TRUE(settings::save_settings(with(kFirstPreferences)));
    install_settings_case_services(services());
  }
  ~SettingsFixtureCommandTest() override {
    sealed_case::clear_ui_check_case();
    sealed_case::clear_check_stages();
  }

  // The case's snapshot and file checks as the stage answers them, told by the test.
  SettingsCaseServices services() {
    // The function holds this and reads m_snapshot at each call, so a test changes the next answer
    // by assigning the member; an empty text makes the snapshot fail.
    return {.protected_settings_snapshot = [this](const host::AppHandle&) -> core::Result<std::string> {
              if (m_snapshot.empty()) return core::fail("settings_snapshot_invalid");
              return m_snapshot;
            },
            .checks = {.private_settings_hold = [this](const fs::path& root,
                                                       const sealed_case::Preferences& preferences) {
                         // True only for this root and the changed preferences, and only once the
                         // file on disk has the changed language. The hints in the file are not
                         // looked at here.
                         return root == m_root.root() && preferences == kChangedPreferences &&
                                settings::load_settings().language == kChangedPreferences.language;
                       },
                       .verify_autosave_recovery = [](const storage::StorageRoot&, const std::string&,
                                                      bool) -> core::Status { return core::ok(); }}};
  }

  void install() {
    sealed_case::SettingsRecoveryState state;
    state.root = m_root.root();
    state.session_id = m_root.meeting();
    state.account = kAccount;
    state.original = kFirstPreferences;
    state.target = kChangedPreferences;
    // Equal to the first value of m_snapshot, so provider and auth count as unchanged until a row
    // assigns another text.
    state.protected_snapshot = "protected";
    state.asr_language = "en";
    ASSERT_TRUE(sealed_case::install_settings_recovery_state(std::move(state)));
  }

  // The settings as the view changes them: in memory, and in the file when saved.
  void change(const std::function<void(settings::Settings&)>& edit, bool saved) {
    // The edit works on a copy that is then stored whole. An edit that does nothing, with saved
    // set, therefore writes the present memory to the file, which is how the language row saves
    // what the row before it changed.
    settings::Settings record = settings::current_settings(*m_memory);
    edit(record);
    {
      // The inner block holds the mutex only for the assignment and releases it before the file is
      // written.
      std::lock_guard lock(m_memory->mutex());
      m_memory->locked_settings() = record;
    }
    if (saved) {
      ASSERT_TRUE(settings::save_settings(record));
    }
  }

  // Creates the window on first use and sets both states on each call, so calling it again without
  // the last argument also undoes an earlier minimize.
  void window(const char* label, bool shown, bool minimized = false) {
    auto& shell = m_harness.shell();
    if (!shell.window_exists(label)) {
      ASSERT_TRUE(shell.create_window({.label = label}));
    }
    ASSERT_TRUE(shown ? shell.show_window(label) : shell.hide_window(label));
    shell.set_minimized(label, minimized);
  }

  // Failure has two levels: the Result tells whether the call gave an answer at all, and ok inside
  // the answer tells whether the command accepted it.
  core::Result<testing::CommandAnswer> report(const std::string& step, Json observed, const std::string& window) {
    return m_harness.call("standalone_settings_recovery_fixture", {{"step", step}, {"observed", std::move(observed)}},
                          {.window_label = window});
  }

  fs::path progress() const { return m_root.root() / std::string(kSettingsProgressFile); }

  // Set up before the constructor body saves any settings and, as the first member, destroyed
  // after the harness and the settings state.
  testing::CheckStageRoot m_root{kAccount, "quorvil-autosave-recovery-meeting"};
  testing::CommandHarness m_harness;
  std::shared_ptr<settings::SettingsState> m_memory;
  std::string m_snapshot = "protected";
};

// One report: the world as the case and the person would have changed it first, then the answer
// (the plan's step, or a code) and the refusals counted after it, which an accepted step writes
// to the progress file.
struct Call {
  const char* name;
  std::function<void()> before;
  const char* step;
  const char* window;
  Json observed;
  const char* code;  // none: accepted
  // The step the state must be at after the call. A refused row repeats the value of the row
  // before it.
  std::uint64_t then;
  std::uint64_t refusals;
};

TEST_F(SettingsFixtureCommandTest, AFirstProcessWalksItsStepsThroughTheBridgeAndKeepsThemOnDisk) {
  // Before install() there is no recovery state, and a plan is then answered, not refused.
  EXPECT_EQ(report("plan", Json::object(), "settings")->value, (Json{{"ready", false}}));
  install();
  const auto none = [] {};
  const Json mounted = {{"settings", true}, {"asr", true}};
  // The rows share one state and must stay in this order. The accepted steps take it from 0 to 3.
  // The wrong window, the minimized window and the unsaved language raise the refusals to 3; the
  // refusals from the changed provider onwards leave that count alone.
  const std::vector<Call> calls = {
      {"plan before the window exists", none, "plan", "settings", Json::object(), nullptr, 0, 0},
      {"mounted, reported from the profile window", [&] { window("settings", true); }, "settings-mounted", "profile",
       mounted, "settings_ui_step_rejected", 0, 1},
      {"mounted while the window is minimized", [&] { window("settings", true, true); }, "settings-mounted",
       "settings", mounted, "settings_ui_missing", 0, 2},
      {"mounted", [&] { window("settings", true); }, "settings-mounted", "settings", mounted, nullptr, 1, 2},
      {"language changed in memory only", [&] { change([](auto& s) { s.language = kChangedPreferences.language; }, false); },
       "language", "settings", Json::object(), "settings_language_not_saved", 1, 3},
      {"language", [&] { change([](auto&) {}, true); }, "language", "settings", Json::object(), nullptr, 2, 3},
      {"hints with the provider changed",
       [&] {
         // The hints are saved in this refused row. The two hints rows after it change only
         // m_snapshot, so the step is accepted as soon as the snapshot is back to its first text.
         change([](auto& s) { s.show_composer_hints = kChangedPreferences.hints; }, true);
         m_snapshot = "another provider";
       },
       "hints", "settings", Json::object(), "settings_provider_or_auth_changed", 2, 3},
      {"hints without a snapshot", [&] { m_snapshot.clear(); }, "hints", "settings", Json::object(),
       "settings_snapshot_invalid", 2, 3},
      {"hints", [&] { m_snapshot = "protected"; }, "hints", "settings", Json::object(), nullptr, 3, 3},
      {"a key the driver never sends", none, "plan", "settings", {{"zoom", true}}, "unknown field", 3, 3},
      {"from the developer tools", none, "plan", "devtools", Json::object(), "settings_window_rejected", 3, 3},
      {"signed out", [] { storage::set_active_account_scope(std::nullopt); }, "plan", "settings", Json::object(),
       "settings_account_or_root_changed", 3, 3},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.name);
    call.before();
    auto answer = report(call.step, call.observed, call.window);
    ASSERT_TRUE(answer);
    if (call.code) {
      EXPECT_FALSE(answer->ok);
      EXPECT_NE(answer->error_text().find(call.code), std::string::npos) << answer->error_text();
    } else {
      ASSERT_TRUE(answer->ok) << answer->error_text();
      EXPECT_EQ(answer->value["step"], call.then);
      // Existence can stand for visibility here because the accepted rows run either before the
      // window is created or while it is shown; the minimized row is refused and doesn't get this
      // far.
      EXPECT_EQ(answer->value["settingsVisible"], m_harness.shell().window_exists("settings"));
    }
    // Held to the end of this pass and released before the next report is sent.
    auto locked = sealed_case::lock_settings_recovery_state();
    ASSERT_TRUE(locked);
    EXPECT_EQ((*locked)->step, call.then);
    EXPECT_EQ((*locked)->progress.unexpected_actions, call.refusals);
    // The file is compared only after an accepted step, as the first plan runs before any step has
    // been written. The mounted step, for example, writes 2 for the two refusals before it.
    if (!call.code && std::string_view(call.step) != "plan") {
      EXPECT_EQ(Json::parse(testing::read_file(progress()))["unexpectedActions"], call.refusals);
    }
  }

  const Json kept = Json::parse(testing::read_file(progress()));
  EXPECT_EQ(kept["settingsMounted"], true);
  EXPECT_EQ(kept["languageChanged"], true);
  EXPECT_EQ(kept["hintsChanged"], true);
  // One each, although language was refused once and hints twice before being accepted: refused
  // attempts don't count as changes.
  EXPECT_EQ(kept["languageChanges"], 1);
  EXPECT_EQ(kept["hintToggles"], 1);
  struct stat info {};
  ASSERT_EQ(::stat(progress().c_str(), &info), 0);
  // The mask keeps the permission bits alone; 0600 lets only the owner read and write.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The code of the last refusal that was counted. It has replaced the two earlier ones, and the
  // uncounted refusals after it have not replaced it.
  EXPECT_EQ((*sealed_case::lock_settings_recovery_state())->failure, "settings_language_not_saved");
}

// The meeting the session manager has loaded, its autosaved lines written first.
class LoadedMeeting {
 public:
  explicit LoadedMeeting(testing::CommandHarness& harness)
      : m_store(storage::resolve_sessions_root()),
        m_manager(std::make_shared<sessions::SessionManager>(m_store)) {
    harness.states().manage(std::make_shared<sessions::SessionManagerState>(sessions::SessionManagerState{m_manager}));
  }

  // Metadata and lines go to disk first, because the session manager is then asked for the meeting
  // by its id alone. A failed assertion ends this helper but not the test that called it.
  void load(const std::string& id, const std::vector<storage::TranscriptLine>& lines) {
    storage::SessionMetadata record;
    record.id = id;
    record.name = "Autosaved meeting";
    record.created_at = record.updated_at = "2026-03-01T10:00:00+00:00";
    ASSERT_TRUE(storage::save_session_metadata(m_store, record));
    ASSERT_TRUE(storage::save_realtime_transcript(m_store, id, lines));
    auto loaded = testing::run(m_manager->load_session_state(id));
    ASSERT_TRUE(loaded.has_value());
  }

 private:
  // Declared before the manager, which is constructed from it; members are initialised in this
  // order.
  storage::StorageRoot m_store;
  std::shared_ptr<sessions::SessionManager> m_manager;
};

// The flag has three states: true, false and not stated. The test below uses the last one for a
// line that must not count as final.
storage::TranscriptLine line(std::string id, std::string text, std::optional<bool> is_final) {
  storage::TranscriptLine out;
  out.id = std::move(id);
  out.text = std::move(text);
  out.is_final = is_final;
  return out;
}

TEST_F(SettingsFixtureCommandTest, AnObservationReadsMemoryTheFileTheLoadedMeetingAndTheTwoWindows) {
  const auto observe = [&] { return testing::run(observe_settings_case(m_harness.app(), services())); };
  // Nothing loaded and neither window there.
  change([](auto& s) { s.show_composer_hints = kChangedPreferences.hints; }, true);
  // After this memory has zh-CN and the file still has en, while the hints changed above are off
  // in both. Reading one source twice would show up in the language.
  change([](auto& s) { s.language = kChangedPreferences.language; }, false);
  auto seen = observe();
  ASSERT_TRUE(seen) << seen.error().message;
  EXPECT_EQ(seen->memory, (sealed_case::Preferences{.language = "zh-CN", .reminder = {}, .hints = false}));
  EXPECT_EQ(seen->saved, (sealed_case::Preferences{.language = "en", .reminder = {}, .hints = false}));
  // No session manager has been registered yet either, and the observation still succeeds with no
  // meeting.
  EXPECT_EQ(seen->loaded_meeting, std::nullopt);
  EXPECT_FALSE(seen->recovered_line);
  EXPECT_FALSE(seen->settings_visible);
  EXPECT_FALSE(seen->profile_visible);
  EXPECT_EQ(seen->protected_snapshot, "protected");

  struct Window {
    const char* name;
    // These three set up the windows; the two after them are what the observation must say.
    bool settings_shown, settings_minimized, profile_shown;
    bool settings, profile;
  };
  // The second row is the telling one: a window that is shown but minimized doesn't count as
  // visible, and the profile window is not affected by it.
  for (const Window& w : {Window{"both shown", true, false, true, true, true},
                          Window{"settings minimized", true, true, true, false, true},
                          Window{"both hidden", false, false, false, false, false}}) {
    window("settings", w.settings_shown, w.settings_minimized);
    window("profile", w.profile_shown);
    seen = observe();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->settings_visible, w.settings) << w.name;
    EXPECT_EQ(seen->profile_visible, w.profile) << w.name;
  }

  LoadedMeeting meeting(m_harness);
  const std::string id = m_root.meeting();
  const std::string sentinel(kRecoverySentinel);
  const std::string recovered(kRecoveredLineId);
  struct Lines {
    const char* name;
    std::vector<storage::TranscriptLine> lines;
    bool recovered;
  };
  // The line counts as recovered only when it is the sole line, has the expected id and exact
  // text, and is marked final. Each later row breaks one of these, except that none tries another
  // id.
  for (const Lines& l : {Lines{"the recovered line", {line(recovered, sentinel, true)}, true},
                         Lines{"the line not final", {line(recovered, sentinel, std::nullopt)}, false},
                         Lines{"another text", {line(recovered, sentinel + " Later.", true)}, false},
                         Lines{"a line more", {line(recovered, sentinel, true), line("l2", "More.", true)}, false}}) {
    meeting.load(id, l.lines);
    seen = observe();
    ASSERT_TRUE(seen);
    // The meeting is reported in each row, so a false recovered_line comes from the lines and not
    // from a failed load.
    EXPECT_EQ(seen->loaded_meeting, id) << l.name;
    EXPECT_EQ(seen->recovered_line, l.recovered) << l.name;
  }

  // Without a snapshot the whole observation fails, even with a meeting loaded and the settings
  // readable.
  m_snapshot.clear();
  EXPECT_EQ(observe().error().message, "settings_snapshot_invalid");
  // Services with nothing set give the same error as a snapshot that failed.
  EXPECT_EQ(testing::run(observe_settings_case(m_harness.app(), {})).error().message, "settings_snapshot_invalid");
}

}  // namespace
}  // namespace quorvil::selfcheck::settings_recovery
