// The settings-recovery referee over prepared records and observations: the plan's saved flags,
// each step of both processes with its refusal, the window of each step, the driver's failures,
// a changed protected snapshot, the recovery rule and the progress file.
#include "selfcheck/settings_recovery/settings_steps.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <span>

#include <nlohmann/json.hpp>

#include "sealed_case/stage_guards.h"
#include "sealed_case/ui_check_case.h"
#include "selfcheck/settings_recovery/settings_fixture_command.h"
#include "support/golden_text.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck::settings_recovery {
namespace {

namespace fs = std::filesystem;
using State = sealed_case::SettingsRecoveryState;
// The checks below refuse any other meeting, so a recovery passes only if the referee hands on the
// session of its state.
constexpr const char* kMeeting = "quorvil-autosave-recovery-meeting";

const sealed_case::Preferences kOriginal{.language = "en", .reminder = {.disabled_apps = {"zoom"}}, .hints = true};
// Differs from the original in language and hints alone. The reminder is equal in both, because
// the case turns it on and then off again; its list of disabled apps must come through that
// unchanged.
const sealed_case::Preferences kTarget{.language = "zh-CN", .reminder = {.disabled_apps = {"zoom"}}, .hints = false};

// A case at its start, with no failure recorded: step 0 for a first process, step 20 for a fresh
// one. Reminders count as supported and not blocked, so tests of a blocked reminder must change
// both.
State prepared(const fs::path& root, bool fresh = false) {
  State state;
  state.root = root;
  state.session_id = kMeeting;
  state.fresh = fresh;
  state.step = fresh ? 20 : 0;
  state.original = kOriginal;
  state.target = kTarget;
  state.protected_snapshot = "protected";
  state.asr_language = "en";
  state.progress.reminder_supported = true;
  return state;
}

// The program as the driver's report at each case step finds it when everything went right.
SettingsCaseObservation seen_at(std::uint8_t step) {
  SettingsCaseObservation seen;
  seen.protected_snapshot = "protected";
  seen.memory = seen.saved = kOriginal;
  // The changes add up with the step, in memory and in the file together. At step 2 both hold
  // zh-CN and hints off with the original reminder; at step 3 the reminder is on as well.
  if (step >= 1) seen.memory.language = seen.saved.language = kTarget.language;
  if (step >= 2) seen.memory.hints = seen.saved.hints = kTarget.hints;
  if (step == 3) seen.memory.reminder.enabled = seen.saved.reminder.enabled = true;
  // Replaces the whole record, which also turns the reminder of step 3 off again.
  if (step >= 4) seen.memory = seen.saved = kTarget;
  // The steps left out are those that report a close, such as 5, 8 and 21: there the window must
  // already be gone.
  seen.settings_visible = step <= 4 || step == 7 || step == 20;
  seen.profile_visible = step == 10;
  // The two recovery steps are the only ones that find the meeting loaded and its recovered line
  // shown.
  if (step == 13 || step == 23) {
    seen.loaded_meeting = kMeeting;
    seen.recovered_line = true;
  }
  return seen;
}

// Checks that answer as the files of a good run, and count their calls.
struct FileChecks {
  // Set to false, the settings file does not hold the target, whatever the observation says.
  bool holds = true;
  // When not empty, the autosave check fails with this code.
  std::string autosave_code;
  // One entry for each call of the autosave check, in order, refused calls included.
  std::vector<bool> fresh_flags;
  // The functions keep a pointer to this object, so it must outlive them; later changes to its
  // fields take effect in functions already handed out.
  SettingsCaseChecks checks() {
    // Answers yes for the target alone, so a referee that asked about the original preferences
    // would be refused.
    return {.private_settings_hold = [this](const fs::path&, const sealed_case::Preferences& p) { return holds && p == kTarget; },
            .verify_autosave_recovery =
                [this](const storage::StorageRoot&, const std::string& meeting, bool fresh) -> core::Status {
              fresh_flags.push_back(fresh);
              if (meeting != kMeeting) return core::fail("settings_recovery_fixture_missing");
              if (!autosave_code.empty()) return core::fail(autosave_code);
              return core::ok();
            }};
  }
};

class SettingsStepsTest : public ::testing::Test {
 protected:
  testing::TempDir root;
  FileChecks files;
};

// Moves memory and file apart in turn and reads the flags each time. The last argument stands for
// the separate check of the settings file: valuesSaved needs it as well as the target in both
// places.
TEST_F(SettingsStepsTest, ThePlanSavesAValueOnlyWhenMemoryAndTheFileBothHoldIt) {
  State state = prepared(root.path());
  auto seen = seen_at(0);
  auto plan = settings_recovery_plan(state, seen, false);
  std::vector<std::string> keys;
  for (const auto& [key, value] : plan.items()) keys.push_back(key);
  // The names and their order are both compared, so a field added to the plan or moved in it fails
  // here.
  EXPECT_EQ(keys, (std::vector<std::string>{"ready", "mode", "fresh", "step", "sessionId", "sentinel",
                                            "originalLanguage", "targetLanguage", "originalHints", "targetHints",
                                            "originalReminder", "reminderBlocked", "asrLanguage", "settingsVisible",
                                            "profileVisible", "languageSaved", "hintsSaved", "reminderEnabledSaved",
                                            "reminderOffSaved", "valuesSaved"}));
  EXPECT_EQ(plan["sentinel"].get<std::string>().size(), 67u);
  // True before any change, since the original reminder is already off in memory and in the file.
  // The flag alone therefore does not show that the reminder was ever turned on.
  EXPECT_EQ(plan["reminderOffSaved"], true);

  // Changed in memory only, then in the file only.
  seen.memory = kTarget;
  plan = settings_recovery_plan(state, seen, false);
  EXPECT_EQ(plan["languageSaved"], false);
  EXPECT_EQ(plan["hintsSaved"], false);
  EXPECT_EQ(plan["valuesSaved"], false);
  seen.memory = kOriginal;
  seen.saved = kTarget;
  // The file check now answers yes, yet valuesSaved stays false because memory still holds the
  // original.
  plan = settings_recovery_plan(state, seen, true);
  EXPECT_EQ(plan["languageSaved"], false);
  EXPECT_EQ(plan["valuesSaved"], false);
  // Enabled in the file, not in memory: neither reminder flag.
  seen.saved.reminder.enabled = true;
  plan = settings_recovery_plan(state, seen, true);
  EXPECT_EQ(plan["reminderEnabledSaved"], false);
  EXPECT_EQ(plan["reminderOffSaved"], false);
  seen.memory = seen.saved = kTarget;
  // With equal observations, the last argument alone decides between these two lines.
  EXPECT_EQ(settings_recovery_plan(state, seen, true)["valuesSaved"], true);
  EXPECT_EQ(settings_recovery_plan(state, seen, false)["valuesSaved"], false);
}

// One accepted report: the step the case must be at, the step's name, the one window it may come
// from, and what the driver says it saw there.
struct Expected {
  std::uint8_t step;
  const char* name;
  const char* window;
  SettingsObserved observed;
};

// Steps 6, 9 and 12 have no row because no report is accepted for them here; the test sets the
// step for each row itself instead of relying on the one before.
const Expected kFirstProcess[] = {
    {0, "settings-mounted", "settings", {.settings = true, .asr = true}},
    {1, "language", "settings", {}},
    {2, "hints", "settings", {}},
    {3, "reminder-enabled", "settings", {}},
    {4, "reminder-off", "settings", {}},
    {5, "settings-closed", "settings", {}},
    {7, "settings-reopened", "settings", {.values = true}},
    {8, "settings-reclosed", "settings", {}},
    {10, "profile-checked", "profile", {.profile = true}},
    {11, "profile-closed", "profile", {}},
    {13, "recovered", "chatbot", {.history = true, .transcript = true}},
};
// Numbered from 20, so the steps of the two processes cannot be mistaken for each other. Step 22
// has no row, like the gaps above.
const Expected kFreshProcess[] = {
    {20, "fresh-settings", "settings", {.settings = true, .asr = true, .values = true}},
    {21, "fresh-settings-closed", "settings", {}},
    {23, "fresh-recovered", "chatbot", {.history = true, .transcript = true}},
};

// Each report is sent from the two wrong windows first, then from the right one, then a second
// time. One state goes through all the steps of a process, so the flags and counts at the end are
// the sum of the whole case.
TEST_F(SettingsStepsTest, BothProcessesRunTheirStepsAndEachFromAnotherWindowIsRejected) {
  for (bool fresh : {false, true}) {
    State state = prepared(root.path(), fresh);
    // Without this, the recovery step is refused even when the observation shows the meeting
    // loaded.
    state.case_meeting_loaded = true;
    const auto& steps = fresh ? std::span<const Expected>(kFreshProcess) : std::span<const Expected>(kFirstProcess);
    for (const auto& expected : steps) {
      // The case moves past the closes and the openings.
      state.step = expected.step;
      const auto seen = seen_at(expected.step);
      for (const char* other : {"settings", "profile", "chatbot"}) {
        if (std::string_view(other) == expected.window) continue;
        // Read anew for each window because the count grows by one with every refusal, including
        // the repeated reports of earlier steps.
        const auto unexpected = state.progress.unexpected_actions;
        auto refused = answer_settings_call(state, expected.name, other, expected.observed, seen, files.checks());
        ASSERT_FALSE(refused) << expected.name << " from " << other;
        EXPECT_EQ(refused.error().message, "settings_ui_step_rejected");
        EXPECT_EQ(state.progress.unexpected_actions, unexpected + 1);
        EXPECT_EQ(state.failure, "settings_ui_step_rejected");
        EXPECT_EQ(state.step, expected.step);
      }
      // The refusals just before left a failure in the state, and the fitting report still passes:
      // a recorded failure does not block the steps.
      auto answer = answer_settings_call(state, expected.name, expected.window, expected.observed, seen, files.checks());
      ASSERT_TRUE(answer) << expected.name << ": " << answer.error().message;
      // The answer carries the step after the move, not the one the report was sent for.
      EXPECT_EQ((*answer)["step"], state.step);
      // Sent again, it no longer fits; the recovery keeps its step, and the case ends there.
      if (state.recovered) continue;
      // The accepted report has moved the step on, so the same name no longer fits. This shows
      // that one report cannot be counted twice.
      auto again = answer_settings_call(state, expected.name, expected.window, expected.observed, seen, files.checks());
      ASSERT_FALSE(again) << expected.name;
      EXPECT_EQ(again.error().message, "settings_ui_step_rejected") << expected.name;
    }
    EXPECT_TRUE(state.recovered);
    // Only the fresh process proves the reconciliation at startup; in the first one the flag must
    // stay false.
    EXPECT_EQ(state.progress.startup_reconciled, fresh);
    // The list grows over both processes, so its last entry belongs to the recovery that has just
    // passed.
    EXPECT_EQ(files.fresh_flags.back(), fresh);
    const auto& p = state.progress;
    EXPECT_TRUE(p.settings_mounted && p.asr_displayed && p.values_persisted && p.reminder_persisted);
    EXPECT_TRUE(p.history_visible && p.transcript_visible && p.autosave_unchanged && p.no_final_transcript);
    EXPECT_EQ(p.history_selections, 1u);
    // The first process closes the settings at steps 5 and 8, the fresh one only at step 21.
    EXPECT_EQ(p.settings_closes, fresh ? 1u : 2u);
    if (!fresh) {
      EXPECT_TRUE(p.language_changed && p.hints_changed && p.reminder_enabled_saved && p.reminder_opt_out_saved);
      EXPECT_TRUE(p.settings_reopened && p.profile_verified && p.profile_closed);
      EXPECT_FALSE(p.profile_blocked);
      // One each for the language, the hints, the reminder on, the reminder off and the profile's
      // close. As only the sum is compared, the golden text below is what pins the single counts.
      EXPECT_EQ(p.language_changes + p.hint_toggles + p.reminder_enables + p.reminder_opt_outs + p.profile_closes, 5u);
      const auto text = testing::read_file(root / std::string(kSettingsProgressFile));
      EXPECT_EQ(text, testing::golden_text("selfcheck/settings-recovery-progress.json", text));
      struct stat info {};
      ASSERT_EQ(::stat((root / std::string(kSettingsProgressFile)).c_str(), &info), 0);
      // The progress file must be readable and writable by its owner alone; the mask drops the
      // file type bits of the mode.
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
  }
}

// A step refused on what the program shows; the case stays where it was.
struct Refused {
  const char* name;
  // The step the state is put at, which also picks the good observation the row starts from.
  std::uint8_t at;
  bool fresh;
  const char* step;
  const char* window;
  SettingsObserved observed;
  // Gets the state, observation and checks of a good run and spoils them just before the call. A
  // row with nothing to spoil passes a function that does nothing, and its fault lies in the step,
  // the window or the report.
  std::function<void(State&, SettingsCaseObservation&, FileChecks&)> change;
  const char* code;
};

// Each row begins with a case that would pass and changes what its name says, so the code shows
// which condition refused it. A new condition in the referee needs a row of its own here.
TEST_F(SettingsStepsTest, EachStepIsRefusedOnWhatTheProgramDoesNotHold) {
  using O = SettingsCaseObservation;
  const auto none = [](State&, O&, FileChecks&) {};
  const std::vector<Refused> rows = {
      {"mounted without the meeting language", 0, false, "settings-mounted", "settings", {.settings = true}, none,
       "settings_ui_missing"},
      {"mounted, window hidden", 0, false, "settings-mounted", "settings", {.settings = true, .asr = true},
       [](State&, O& o, FileChecks&) { o.settings_visible = false; }, "settings_ui_missing"},
      {"mounted from the chat window", 0, false, "settings-mounted", "chatbot", {.settings = true, .asr = true}, none,
       "settings_ui_step_rejected"},
      {"language still original in the file", 1, false, "language", "settings", {},
       [](State&, O& o, FileChecks&) {
         // Memory already holds the new language, so the refusal rests on the file alone.
         o.memory.language = kTarget.language;
         o.saved.language = kOriginal.language;
       },
       "settings_language_not_saved"},
      {"hints in memory only", 2, false, "hints", "settings", {},
       [](State&, O& o, FileChecks&) { o.saved.hints = kOriginal.hints; }, "settings_hints_not_saved"},
      {"enabled while unsupported", 3, false, "reminder-enabled", "settings", {},
       [](State& s, O& o, FileChecks&) {
         // Both places hold the reminder as enabled, as in a good run. Only the missing support
         // makes this report wrong.
         s.progress.reminder_supported = false;
         o.memory.reminder.enabled = o.saved.reminder.enabled = true;
       },
       "settings_reminder_enable_not_saved"},
      {"enabled in memory only", 3, false, "reminder-enabled", "settings", {},
       [](State&, O& o, FileChecks&) { o.saved.reminder.enabled = false; }, "settings_reminder_enable_not_saved"},
      {"blocked while supported", 3, false, "reminder-blocked", "settings", {.blocked = true},
       [](State& s, O& o, FileChecks&) {
         // The reminder is marked blocked and the values are the target, but support is still on
         // from the prepared state. A block counts only when the reminder is also unsupported.
         s.progress.reminder_blocked = true;
         o.memory = o.saved = kTarget;
       },
       "settings_reminder_block_not_proven"},
      {"original reminder off", 3, false, "reminder-original-enabled", "settings", {},
       [](State&, O& o, FileChecks&) { o.memory.reminder.enabled = true; }, "settings_original_reminder_wrong"},
      {"off, the file not holding the target", 4, false, "reminder-off", "settings", {},
       [](State&, O& o, FileChecks& f) {
         // The observation at step 4 is the target anyway; the answer of the file check is what
         // refuses here.
         o.memory = o.saved = kTarget;
         f.holds = false;
       },
       "settings_reminder_optout_not_saved"},
      {"closed while shown", 5, false, "settings-closed", "settings", {},
       [](State&, O& o, FileChecks&) { o.settings_visible = true; }, "settings_close_not_observed"},
      {"reopened, another app disabled", 7, false, "settings-reopened", "settings", {.values = true},
       [](State&, O& o, FileChecks&) { o.memory.reminder.disabled_apps = {"zoom", "teams"}; },
       "settings_reopen_values_wrong"},
      {"reclosed while shown", 8, false, "settings-reclosed", "settings", {},
       [](State&, O& o, FileChecks&) { o.settings_visible = true; }, "settings_close_not_observed"},
      {"profile and its error both", 10, false, "profile-checked", "profile", {.profile = true, .blocked = true},
       none, "settings_profile_not_checked"},
      {"profile neither", 10, false, "profile-checked", "profile", {}, none, "settings_profile_not_checked"},
      {"profile closed while shown", 11, false, "profile-closed", "profile", {},
       [](State&, O& o, FileChecks&) { o.profile_visible = true; }, "settings_profile_close_not_observed"},
      {"recovered before its load", 13, false, "recovered", "chatbot", {.history = true, .transcript = true},
       [](State& s, O&, FileChecks&) { s.case_meeting_loaded = false; }, "settings_recovery_ui_missing"},
      {"recovered, another meeting loaded", 13, false, "recovered", "chatbot", {.history = true, .transcript = true},
       [](State&, O& o, FileChecks&) { o.loaded_meeting = "other"; }, "settings_recovery_ui_missing"},
      {"recovered without the line", 13, false, "recovered", "chatbot", {.history = true, .transcript = true},
       [](State&, O& o, FileChecks&) { o.recovered_line = false; }, "settings_recovery_ui_missing"},
      {"recovered, no longer autosave only", 13, false, "recovered", "chatbot", {.history = true, .transcript = true},
       [](State&, O&, FileChecks& f) { f.autosave_code = "settings_recovery_not_autosave_only"; },
       "settings_recovery_not_autosave_only"},
      {"recovered, startup state wrong", 23, true, "fresh-recovered", "chatbot", {.history = true, .transcript = true},
       [](State&, O&, FileChecks& f) { f.autosave_code = "settings_recovery_startup_state_wrong"; },
       "settings_recovery_startup_state_wrong"},
      {"fresh, values not shown", 20, true, "fresh-settings", "settings", {.settings = true, .asr = true}, none,
       "settings_fresh_preferences_wrong"},
      {"fresh closed while shown", 21, true, "fresh-settings-closed", "settings", {},
       [](State&, O& o, FileChecks&) { o.settings_visible = true; }, "settings_close_not_observed"},
      {"a first-process step in a fresh process", 20, true, "settings-mounted", "settings",
       {.settings = true, .asr = true}, none, "settings_ui_step_rejected"},
      {"a fresh step in a first process", 0, false, "fresh-settings", "settings",
       {.settings = true, .asr = true, .values = true}, none, "settings_ui_step_rejected"},
  };
  for (const auto& row : rows) {
    // A new state for each row, so one refusal cannot raise the count that the next row compares
    // with 1.
    State state = prepared(root.path(), row.fresh);
    state.step = row.at;
    state.case_meeting_loaded = true;
    // An earlier failure is put in place so that the row can show it being overwritten.
    state.failure = "settings_ui_driver_failed";
    auto seen = seen_at(row.at);
    FileChecks checks;
    row.change(state, seen, checks);
    auto answer = answer_settings_call(state, row.step, row.window, row.observed, seen, checks.checks());
    ASSERT_FALSE(answer) << row.name;
    EXPECT_EQ(answer.error().message, row.code) << row.name;
    EXPECT_EQ(state.step, row.at) << row.name;
    EXPECT_EQ(state.progress.unexpected_actions, 1u) << row.name;
    // A refusal replaces the failure recorded before it.
    EXPECT_EQ(state.failure, row.code) << row.name;
    EXPECT_FALSE(state.recovered) << row.name;
  }
  // Refused steps do not write the progress file, so after all the rows the root still has none.
  EXPECT_FALSE(fs::exists(root / std::string(kSettingsProgressFile)));
}

// The way around steps 3 and 4 when the system blocks reminders: nothing is switched, and the
// report must show the block instead.
TEST_F(SettingsStepsTest, AReminderBlockedByTheSystemIsProvenInsteadOfChanged) {
  State state = prepared(root.path());
  state.step = 3;
  state.progress.reminder_supported = false;
  state.progress.reminder_blocked = true;
  auto answer =
      answer_settings_call(state, "reminder-blocked", "settings", {.blocked = true}, seen_at(5), files.checks());
  ASSERT_TRUE(answer) << answer.error().message;
  // The step goes from 3 straight to 5, passing over the report that the reminder was turned off.
  EXPECT_EQ(state.step, 5u);
  EXPECT_TRUE(state.progress.reminder_persisted);
  EXPECT_EQ((*answer)["reminderBlocked"], true);
  // The persistence is proven without a switch, so no opt-out is counted.
  EXPECT_EQ(state.progress.reminder_opt_outs, 0u);
}

// A driver's failure differs from a refused step in two ways: it does not replace a code already
// recorded, and it does not count as an unexpected action. A changed snapshot goes further and
// leaves the state as it was.
TEST_F(SettingsStepsTest, DriverFailuresKeepTheFirstCodeAndAChangedSnapshotRecordsNothing) {
  State state = prepared(root.path());
  const auto seen = seen_at(0);
  EXPECT_EQ(answer_settings_call(state, "driver-error", "settings", {}, seen, files.checks()).error().message,
            "settings_ui_driver_failed");
  // Put in place of the driver's code, as if another guard had failed the case first; the two
  // calls after it must leave it alone.
  state.failure = "settings_business_action_forbidden";
  EXPECT_EQ(answer_settings_call(state, "driver-timeout", "profile", {}, seen, files.checks()).error().message,
            "settings_ui_driver_failed");
  // An error flag on a plain plan request is treated as a driver failure too, from whichever of
  // the three windows it comes.
  EXPECT_EQ(answer_settings_call(state, "plan", "chatbot", {.error = true}, seen, files.checks()).error().message,
            "settings_ui_driver_failed");
  EXPECT_EQ(state.failure, "settings_business_action_forbidden");
  EXPECT_EQ(state.progress.unexpected_actions, 0u);

  State clean = prepared(root.path());
  EXPECT_EQ(answer_settings_call(clean, "driver-error", "settings", {}, seen, files.checks()).error().message,
            "settings_ui_driver_failed");
  EXPECT_EQ(answer_settings_call(clean, "driver-error", "settings", {}, seen, files.checks()).error().message,
            "settings_ui_driver_failed");
  // With nothing recorded before, the driver's own code is the one kept.
  EXPECT_EQ(clean.failure, "settings_ui_driver_failed");

  auto changed = seen;
  changed.protected_snapshot = "provider changed";
  State other = prepared(root.path());
  EXPECT_EQ(answer_settings_call(other, "plan", "settings", {}, changed, files.checks()).error().message,
            "settings_provider_or_auth_changed");
  // This report would fit step 0, so only the snapshot can refuse it. The check comes before the
  // steps and covers the plan as well.
  EXPECT_EQ(answer_settings_call(other, "settings-mounted", "settings", {.settings = true, .asr = true}, changed,
                                 files.checks())
                .error()
                .message,
            "settings_provider_or_auth_changed");
  EXPECT_EQ(other.step, 0u);
  EXPECT_EQ(other.failure, std::nullopt);
  EXPECT_EQ(other.progress.unexpected_actions, 0u);
  // Sent with the unchanged snapshot, so that the refusal is about the unknown window.
  EXPECT_EQ(answer_settings_call(other, "plan", "devtools", {}, seen, files.checks()).error().message,
            "settings_window_rejected");
}

// The progress is written to a temporary file first and then put in its place. Blocking each of
// the two paths in turn gives two codes, and both times the step has moved before the write fails.
TEST_F(SettingsStepsTest, AFolderInTheTemporaryFilesPlaceFailsTheWriteAndTheStepIsKept) {
  fs::create_directory(root / ".settings-recovery-progress.json.new");
  State state = prepared(root.path());
  EXPECT_EQ(answer_settings_call(state, "settings-mounted", "settings", {.settings = true, .asr = true}, seen_at(0),
                                 files.checks())
                .error()
                .message,
            "report_write_failed");
  // The caller gets an error, yet the case is at step 1 with its flag set and no failure recorded.
  // Sending the same report again would therefore be rejected as a step that no longer fits.
  EXPECT_EQ(state.step, 1u);
  EXPECT_TRUE(state.progress.settings_mounted);
  EXPECT_EQ(state.failure, std::nullopt);
  fs::create_directory(root / std::string(kSettingsProgressFile));
  // The temporary path is free again, so the next error can come only from the folder at the final
  // path.
  fs::remove(root / ".settings-recovery-progress.json.new");
  // The case goes on from step 1 in spite of the failed write before it.
  EXPECT_EQ(answer_settings_call(state, "language", "settings", {}, seen_at(1), files.checks()).error().message,
            "report_path_invalid");
  EXPECT_EQ(state.step, 2u);
}

// Two early answers of the command: an error when the process has no case for this mode, and a
// plain not ready while the case has no stage state yet. A driver can ask again after the second.
TEST_F(SettingsStepsTest, TheCommandRefusesOutsideItsCaseAndIsNotReadyBeforeItsRecord) {
  // Both are shared by the whole process, so a case left by another test would hide the first
  // refusal.
  sealed_case::clear_ui_check_case();
  sealed_case::clear_check_stages();
  const auto call = [] {
    return testing::run(standalone_settings_recovery_fixture("plan", {}, host::CallingWindow{"settings"}, {}));
  };
  EXPECT_EQ(call().error().message, "sealed_settings_case_required");
  sealed_case::UiCheckCase record;
  record.which = sealed_case::kSettingsRecoveryMode;
  ASSERT_TRUE(sealed_case::init_capture_check_state(record));
  // The record alone is set and no stage is installed, which must not look like a failure to the
  // driver.
  EXPECT_EQ(call(), (core::Json{{"ready", false}}));
  sealed_case::clear_ui_check_case();
}

}  // namespace
}  // namespace quorvil::selfcheck::settings_recovery
