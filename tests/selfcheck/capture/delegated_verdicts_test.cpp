// The verdicts of the cases that run as operations of their own: each rule's edges in the
// first process and the readback, the variant rule of the recording UI and whole-monitor
// reports, their results printed in sorted key order, and the hand-over of a scripted
// operation's report or code to the capture check.
#include "selfcheck/capture/delegated_verdicts.h"

#include <gtest/gtest.h>

#include "selfcheck/capture/delegated_cases.h"
#include "support/run_task.h"
#include "support/whole_monitor_meeting.h"

namespace quorvil::selfcheck {
namespace {

// Builds a report that the screen context rule accepts for the given process. The tests below
// change one thing at a time in a fresh copy, so a refusal can be traced to that change alone.
VisualCheckReport visual(bool readback) {
  VisualCheckReport r;
  r.passed = true;
  r.phase = "complete";
  r.fixture_marker_present = r.reader_matches_fixture = r.reference_reload_matches = true;
  r.references_saved = 1;
  r.fixture_bytes = 4096;
  r.fresh_process_readback = readback;
  // Only the first process owns the fixture, captures and asks the model, so these flags are the
  // inverse of the readback flag. The rule refuses a readback that still claims one of them, as
  // the case with released pixels shows.
  r.fixture_owned = r.display_positive_control = r.app_excluded = r.display_pixels_released =
      r.fixture_pixels_released = r.ai_request_completed = r.ai_accepted = !readback;
  // Three attempts sit inside the accepted range of 1 to 10, away from the edges the cases probe.
  // A readback captures nothing and stays at 0.
  r.capture_attempts = readback ? 0 : 3;
  r.model_requests = readback ? 0 : 1;
  return r;
}

// Builds an accepted meeting management report. The persisted-state flags hold in both processes,
// while the flags for actions such as creating and renaming belong to the first run alone.
SessionCrudReport crud(bool readback) {
  SessionCrudReport r;
  r.passed = true;
  r.phase = "complete";
  r.notes_persisted = r.deleted_missing = r.survivor_unchanged = true;
  r.fresh_process_readback = readback;
  r.created_two = r.renamed_unicode = r.listed_both = r.loaded_renamed = r.deleted_inactive = !readback;
  if (readback) {
    // A readback lists once and loads once. The remaining counters keep their defaults, and
    // raising the create counter to 1 is enough for a refusal.
    r.list_commands = r.load_commands = 1;
  } else {
    // The first run's counts differ from the readback's for lists (3 against 1) and loads (2
    // against 1), so a report from one process cannot pass for the other's.
    r.create_commands = r.seed_writes = r.load_commands = 2;
    r.rename_commands = r.delete_commands = 1;
    r.list_commands = 3;
  }
  return r;
}

// Builds an accepted workflows report. Mounting, ownership, content and clean-up hold in both
// processes; the calendar and sharing work is claimed by the first run only.
SessionWorkflowsReport workflows(bool readback) {
  SessionWorkflowsReport r;
  r.passed = true;
  r.phase = "complete";
  r.ui_mounted = r.fixture_owned = r.content_matches = r.local_unchanged = r.cleanup_complete = true;
  // One load is expected in both processes: the cases refuse two loads in a first run and none in
  // a readback.
  r.loads = 1;
  r.fresh_process_readback = readback;
  // The list holds pointers because an initializer list of plain bools would copy the values, and
  // the loop would then set the copies and leave the report unchanged.
  for (bool* flag : {&r.calendar_private_webview, &r.calendar_opened, &r.week_view, &r.month_view, &r.timezone_visible,
                     &r.calendar_requested, &r.calendar_loaded, &r.calendar_acknowledged, &r.current_marker,
                     &r.summary_published, &r.transcript_published, &r.summary_reused, &r.transcript_reused,
                     &r.copy_or_fallback, &r.public_content_matches, &r.shares_revoked, &r.revocation_denied}) {
    *flag = !readback;
  }
  // In a readback these counters stay at their defaults. The cases raise them one by one to 1 and
  // expect a refusal each time.
  if (!readback) {
    r.calendar_opens = r.share_creates = 2;
    r.calendar_requests = r.calendar_acks = 1;
    r.prepares = r.share_lists = 4;
  }
  return r;
}

// Builds an accepted recording UI report for one of four combinations: first run or readback,
// default or system variant.
sealed_case::RecordingUiReport recording_ui(bool readback, bool system) {
  sealed_case::RecordingUiReport r;
  r.passed = true;
  r.phase = "complete";
  // Fills the members that depend on the variant. The cases below show which these are:
  // capture_source is left unset by the default variant, and settings_restored is present in a
  // system first run.
  testing::set_passing_variant(r, readback, system);
  r.summary_saved = r.history_matches = r.screenshot_rendered = r.reload_matches = r.wav_matches_capture =
      r.cleanup_complete = r.ui_mounted = true;
  r.fresh_process_readback = readback;
  r.loads = 1;
  // True for one combination only, the first run of the default variant. For example, a system
  // first run gives true && false, so false, and a readback gives false whichever variant it has.
  r.default_mix = !readback && !system;
  for (bool* flag : {&r.default_zav, &r.start_clicked, &r.ai_enabled, &r.manual_saved, &r.pause_confirmed,
                     &r.resume_confirmed, &r.before_audio_complete, &r.paused_audio_excluded, &r.after_audio_complete,
                     &r.owned_frames_only, &r.timestamped_speech, &r.zav_decision_saved, &r.finish_clicked}) {
    *flag = !readback;
  }
  // Sets the exact counts of a first run. The rule tolerates no deviation in the cases tried: 3
  // samples instead of 4, or 2 pauses instead of 1, is refused.
  if (!readback) {
    r.starts = r.ai_enables = r.manual_captures = r.pauses = r.resumes = r.finishes = 1;
    r.samples = 4;
    r.final_speech_events = 2;
    r.zav_text_decisions = r.ai_references = 1;
  }
  return r;
}

// One change to an accepted report and the rule's answer.
template <class Report>
struct Change {
  // Printed when the expectation fails, since the loop itself does not show which row was being
  // judged.
  std::string name;
  // Used twice: to build the report and to tell the rule which process it judges. A row that needs
  // the two to disagree sets fresh_process_readback in its change.
  bool readback;
  // Applied to the freshly built report just before it is judged. An empty change checks that the
  // builder's own report is accepted, without which the refusals would prove nothing.
  std::function<void(Report&)> change;
  bool accepted;
};

// Tests both sides of each limit: 10 attempts pass and 11 fail, 4194304 bytes (4 * 1024 * 1024)
// pass and 4194305 fail. The size limit and the empty fixture are tried on the readback too,
// because it reports the fixture's size as well. The phase is compared with its case, so
// "Complete" is not "complete".
TEST(DelegatedVerdictsTest, TheScreenContextRuleBoundsItsAttemptsAndFixtureInBothProcesses) {
  const std::vector<Change<VisualCheckReport>> cases = {
      {"first as made", false, [](auto&) {}, true},
      {"readback as made", true, [](auto&) {}, true},
      {"11 attempts", false, [](auto& r) { r.capture_attempts = 11; }, false},
      {"10 attempts", false, [](auto& r) { r.capture_attempts = 10; }, true},
      {"no attempt", false, [](auto& r) { r.capture_attempts = 0; }, false},
      {"an empty fixture", false, [](auto& r) { r.fixture_bytes = 0; }, false},
      {"an empty fixture read back", true, [](auto& r) { r.fixture_bytes = 0; }, false},
      {"4 MiB and a byte", false, [](auto& r) { r.fixture_bytes = 4194305; }, false},
      {"4 MiB and a byte read back", true, [](auto& r) { r.fixture_bytes = 4194305; }, false},
      {"4 MiB", true, [](auto& r) { r.fixture_bytes = 4194304; }, true},
      {"pixels released in the readback", true, [](auto& r) { r.fixture_pixels_released = true; }, false},
      {"a model request in the readback", true, [](auto& r) { r.model_requests = 1; }, false},
      {"two references", false, [](auto& r) { r.references_saved = 2; }, false},
      {"a first run taken for a readback", false, [](auto& r) { r.fresh_process_readback = true; }, false},
      {"phase Complete", false, [](auto& r) { r.phase = "Complete"; }, false},
  };
  for (const auto& c : cases) {
    // Building the report inside the loop keeps one row's change from reaching the next.
    auto report = visual(c.readback);
    c.change(report);
    EXPECT_EQ(capture_visual_report_accepts(report, c.readback), c.accepted) << c.name;
  }
}

// Swaps the two processes' list counts to show that each has its own: 3 lists are right for a
// first run and wrong for a readback, and 1 list the other way round. An action flag such as
// renamed_unicode is refused in a readback even though it is good news in a first run.
TEST(DelegatedVerdictsTest, TheMeetingManagementRuleCountsEachProcesssCommands) {
  const std::vector<Change<SessionCrudReport>> cases = {
      {"first as made", false, [](auto&) {}, true},
      {"readback as made", true, [](auto&) {}, true},
      {"three lists read back", true, [](auto& r) { r.list_commands = 3; }, false},
      {"one list in the first run", false, [](auto& r) { r.list_commands = 1; }, false},
      {"a create read back", true, [](auto& r) { r.create_commands = 1; }, false},
      {"the survivor changed read back", true, [](auto& r) { r.survivor_unchanged = false; }, false},
      {"the deleted meeting still there", false, [](auto& r) { r.deleted_missing = false; }, false},
      {"a rename seen read back", true, [](auto& r) { r.renamed_unicode = true; }, false},
      {"not passed", false, [](auto& r) { r.passed = false; }, false},
  };
  for (const auto& c : cases) {
    auto report = crud(c.readback);
    c.change(report);
    EXPECT_EQ(capture_session_report_accepts(report, c.readback), c.accepted) << c.name;
  }
}

// Most rows raise a single counter of an otherwise accepted readback from its default to 1, so
// that each counter is shown to be checked by itself and not through a sum or a flag.
TEST(DelegatedVerdictsTest, TheWorkflowsRuleWantsItsFirstRunsCountsAndAnIdleReadback) {
  const std::vector<Change<SessionWorkflowsReport>> cases = {
      {"first as made", false, [](auto&) {}, true},
      {"readback as made", true, [](auto&) {}, true},
      {"three share lists", false, [](auto& r) { r.share_lists = 3; }, false},
      {"two loads", false, [](auto& r) { r.loads = 2; }, false},
      {"no load read back", true, [](auto& r) { r.loads = 0; }, false},
      {"an open read back", true, [](auto& r) { r.calendar_opens = 1; }, false},
      {"a request read back", true, [](auto& r) { r.calendar_requests = 1; }, false},
      {"an acknowledgement read back", true, [](auto& r) { r.calendar_acks = 1; }, false},
      {"a prepare read back", true, [](auto& r) { r.prepares = 1; }, false},
      {"a share list read back", true, [](auto& r) { r.share_lists = 1; }, false},
      {"a share read back", true, [](auto& r) { r.share_creates = 1; }, false},
      {"an unexpected action read back", true, [](auto& r) { r.unexpected_actions = 1; }, false},
      {"a week view read back", true, [](auto& r) { r.week_view = true; }, false},
  };
  for (const auto& c : cases) {
    auto report = workflows(c.readback);
    c.change(report);
    EXPECT_EQ(workflows_report_complete(report, c.readback), c.accepted) << c.name;
  }
}

TEST(DelegatedVerdictsTest, TheRecordingUiRuleHoldsItsVariantAndCounts) {
  struct Case {
    std::string name;
    bool readback;
    bool system;
    // Not the Change template above, because a row here also needs the variant, which goes both to
    // the builder and to the rule.
    std::function<void(sealed_case::RecordingUiReport&)> change;
    bool accepted;
  };
  // settings_restored is optional and has three states. In a system first run an absent value is
  // refused, while a present false is accepted: the rule asks only that the outcome is reported.
  // Whether the settings really went back is judged later, when the case runs.
  const std::vector<Case> cases = {
      {"first as made", false, false, [](auto&) {}, true},
      {"readback as made", true, false, [](auto&) {}, true},
      {"system first as made", false, true, [](auto&) {}, true},
      {"system readback as made", true, true, [](auto&) {}, true},
      {"three samples", false, false, [](auto& r) { r.samples = 3; }, false},
      {"a default with a source", false, false, [](auto& r) { r.capture_source = "mix"; }, false},
      {"a system variant on mix", false, true, [](auto& r) { r.capture_source = "mix"; }, false},
      {"a system readback whose source matched", true, true, [](auto& r) { r.source_matches = true; }, false},
      {"a system run without its restore flag", false, true, [](auto& r) { r.settings_restored.reset(); }, false},
      {"a system run that did not restore", false, true, [](auto& r) { r.settings_restored = false; }, true},
      {"the default mix in a system run", false, true, [](auto& r) { r.default_mix = true; }, false},
      {"two pauses", false, false, [](auto& r) { r.pauses = 2; }, false},
      {"a start read back", true, false, [](auto& r) { r.starts = 1; }, false},
      {"an unexpected action", false, false, [](auto& r) { r.unexpected_actions = 1; }, false},
  };
  for (const auto& c : cases) {
    auto report = recording_ui(c.readback, c.system);
    c.change(report);
    EXPECT_EQ(recording_ui_report_accepts(report, c.readback, c.system), c.accepted) << c.name;
  }
}

// Follows the recording UI cases for the whole-monitor report. The restore flag must be absent in
// a default run, where even false is refused, and present in a system run. Frames and samples are
// tied to the first process, so a single validated frame spoils a readback.
TEST(DelegatedVerdictsTest, TheWholeMonitorRuleHoldsItsVariantAndCounts) {
  struct Case {
    std::string name;
    bool readback;
    bool system;
    std::function<void(WholeMonitorReport&)> change;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"first as made", false, false, [](auto&) {}, true},
      {"readback as made", true, false, [](auto&) {}, true},
      {"system first as made", false, true, [](auto&) {}, true},
      {"system readback as made", true, true, [](auto&) {}, true},
      {"a default run with a restore flag", false, false, [](auto& r) { r.settings_restored = false; }, false},
      {"a system run without one", false, true, [](auto& r) { r.settings_restored.reset(); }, false},
      {"a default readback on the default mix", true, false, [](auto& r) { r.default_mix = true; }, false},
      {"three frames", false, false, [](auto& r) { r.frames_validated = 3; }, false},
      {"one visible sample", false, false, [](auto& r) { r.samples_visible = 1; }, false},
      {"a frame read back", true, false, [](auto& r) { r.frames_validated = 1; }, false},
      {"incognito entered in the readback", true, false, [](auto& r) { r.incognito_entered = true; }, false},
      {"no whitelist proof", false, false, [](auto& r) { r.native_whitelist_verified = false; }, false},
      {"two finishes", false, true, [](auto& r) { r.finishes = 2; }, false},
  };
  for (const auto& c : cases) {
    auto report = testing::passing_whole_monitor_report(c.readback, c.system);
    // Changes the shared support report, which must itself pass the rule in all four combinations;
    // the first four rows check this.
    c.change(report);
    EXPECT_EQ(whole_monitor_report_accepts(report, c.readback, c.system), c.accepted) << c.name;
  }
}

TEST(DelegatedVerdictsTest, ResultsArePrintedInSortedKeyOrderWithoutAbsentMembers) {
  // Sorting is by byte, so the capital C of createCommands comes before the small d of createdTwo.
  // The quotes are part of the search text, so that a key is not found inside a longer one.
  const std::string session = case_result_value(crud(false)).dump();
  EXPECT_LT(session.find("\"createCommands\""), session.find("\"createdTwo\""));
  // The sizes pin the number of printed members. Here 17 is passed, phase, nine other flags and
  // six counters; a member added to the report or dropped from the output changes the number.
  EXPECT_EQ(case_result_value(crud(false)).size(), 17U);
  EXPECT_EQ(case_result_value(SettingsRecoveryReport{}).size(), 41U);
  EXPECT_EQ(case_result_value(workflows(true)).size(), 33U);

  const core::Json whole = whole_monitor_report_value(testing::passing_whole_monitor_report(false, false));
  // A default report prints 42 members and the system one below prints 45. The difference comes
  // from variant members that are left out when absent instead of being printed as null.
  EXPECT_EQ(whole.size(), 42U);
  EXPECT_FALSE(whole.contains("captureSource"));
  const std::string printed = whole.dump();
  EXPECT_LT(printed.find("\"aiEnabled\""), printed.find("\"aiEnables\""));
  EXPECT_GT(printed.find("\"unexpectedActions\""), printed.find("\"uiMounted\""));
  // Checks the order of the whole object by walking its members, where the searches above compare
  // only chosen pairs in the printed text.
  std::vector<std::string> keys;
  for (const auto& [key, value] : whole.items()) keys.push_back(key);
  EXPECT_TRUE(std::ranges::is_sorted(keys));

  const core::Json system = whole_monitor_report_value(testing::passing_whole_monitor_report(true, true));
  EXPECT_EQ(system.size(), 45U);
  EXPECT_EQ(system["captureSource"], "system");
  // A false value is still printed; only an absent one is left out. A readback of the system
  // variant therefore shows sourceMatches as false.
  EXPECT_EQ(system["sourceMatches"], false);
  auto other = recording_ui(false, true);
  // The source is not copied blindly into the output: a report holding "microphone" is printed
  // with "mix".
  other.capture_source = "microphone";
  EXPECT_EQ(recording_ui_report_value(other)["captureSource"], "mix");
  // The default variant prints 36 members, none of them the optional variant ones.
  EXPECT_EQ(recording_ui_report_value(recording_ui(false, false)).size(), 36U);
}

// Runs one case with the given operations.
core::Result<CaseVerdict> run(UiCheckCase which, bool readback, const DelegatedCaseOperations& operations) {
  // Drives the task to its end and returns its result, so the tests can stay ordinary functions.
  // The handle is a default one, which will do because the scripted operations ignore it.
  return testing::run(run_delegated_case(host::AppHandle{}, which, "/check-root", readback, operations));
}

// Makes an operation that gives a fixed answer, either a report or an error code. The answer is
// captured by value, so the operation does not depend on the caller's temporary and can be run
// more than once.
template <class Report>
CaseOperation<Report> answering(core::Result<Report> answer) {
  return [answer](host::AppHandle, std::filesystem::path root, bool) -> core::Task<core::Result<Report>> {
    // EXPECT is needed here: the ASSERT macros contain a plain return, which a coroutine may not
    // use.
    EXPECT_EQ(root, "/check-root");
    co_return answer;
  };
}

// The counterpart for cases with a system variant. It also checks that the case chosen by the
// caller reaches the operation as the right system flag.
template <class Report>
VariantCaseOperation<Report> answering_variant(Report report, bool expected_system) {
  return [report, expected_system](host::AppHandle, std::filesystem::path, bool,
                                   bool system) -> core::Task<core::Result<Report>> {
    EXPECT_EQ(system, expected_system);
    co_return report;
  };
}

// Covers the three outcomes of an operation: a report that the rule judges, an error code handed
// on unchanged, and a report that cannot be turned into a result.
TEST(DelegatedCasesTest, AnOperationsReportIsJudgedByItsCasesRuleAndItsCodePassesThrough) {
  DelegatedCaseOperations operations;
  operations.session_crud = answering<SessionCrudReport>(crud(true));
  auto judged = run(UiCheckCase::CaptureSession, true, operations);
  ASSERT_TRUE(judged) << judged.error().message;
  EXPECT_TRUE(judged->passed);
  // The verdict carries the same value as the report's own printing, so the judged report is also
  // the one shown.
  EXPECT_EQ(judged->result, case_result_value(crud(true)));
  // The same report is not a first run's.
  EXPECT_FALSE(run(UiCheckCase::CaptureSession, false, operations)->passed);

  operations.session_crud = answering<SessionCrudReport>(std::unexpected(core::Error{"crud_survivor_changed"}));
  EXPECT_EQ(run(UiCheckCase::CaptureSession, true, operations).error().message, "crud_survivor_changed");

  // The byte 0xff cannot occur in UTF-8, and JSON text must be UTF-8. The expected answer is an
  // error of its own, not merely a verdict with passed false because the phase differs from
  // "complete".
  auto invalid = crud(false);
  invalid.phase = "\xff";
  operations.session_crud = answering<SessionCrudReport>(invalid);
  EXPECT_EQ(run(UiCheckCase::CaptureSession, false, operations).error().message, "capture_report_invalid");
}

// A system case needs two things: the report's rule must accept it and settings_restored must be
// true. The default cases carry no restore flag and pass without it.
TEST(DelegatedCasesTest, TheSystemVariantsAlsoWantTheirSettingsPutBack) {
  DelegatedCaseOperations operations;
  auto unrestored = testing::passing_whole_monitor_report(false, true);
  unrestored.settings_restored = false;
  // Makes sure the rule alone accepts this report, so the failed verdict below can only come from
  // the extra demand on the settings.
  ASSERT_TRUE(whole_monitor_report_accepts(unrestored, false, true));
  operations.whole_monitor = answering_variant(unrestored, true);
  EXPECT_FALSE(run(UiCheckCase::WholeMonitorSystem, false, operations)->passed);
  operations.whole_monitor = answering_variant(testing::passing_whole_monitor_report(false, true), true);
  EXPECT_TRUE(run(UiCheckCase::WholeMonitorSystem, false, operations)->passed);
  operations.whole_monitor = answering_variant(testing::passing_whole_monitor_report(false, false), false);
  EXPECT_TRUE(run(UiCheckCase::WholeMonitor, false, operations)->passed);

  // The same demand for the recording UI case: the rule's own test accepts a system run that
  // reports false here, and the run does not.
  auto ui = recording_ui(false, true);
  ui.settings_restored = false;
  operations.recording_ui = answering_variant(ui, true);
  EXPECT_FALSE(run(UiCheckCase::RecordingUiSystem, false, operations)->passed);
  operations.recording_ui = answering_variant(recording_ui(true, false), false);
  EXPECT_TRUE(run(UiCheckCase::RecordingUi, true, operations)->passed);
}

TEST(DelegatedCasesTest, ACaseWithoutItsOperationIsNotPartOfThisBuild) {
  DelegatedCaseOperations operations;
  // An empty operation slot gives an error, not a failed verdict, so a case that could not run is
  // not mistaken for one that ran and failed.
  for (auto which : {UiCheckCase::CaptureVisual, UiCheckCase::CaptureSession, UiCheckCase::RecordingUi,
                     UiCheckCase::WholeMonitorSystem, UiCheckCase::SessionWorkflows, UiCheckCase::SettingsRecovery}) {
    EXPECT_EQ(run(which, false, operations).error().message, "not_part_of_this_build") << ui_check_case_name(which);
  }
  // The settings case's rule comes with its operation.
  operations.settings_recovery = answering<SettingsRecoveryReport>(SettingsRecoveryReport{});
  // The operation alone is not enough; while no rule is set, the answer is the same as with no
  // operation.
  EXPECT_EQ(run(UiCheckCase::SettingsRecovery, false, operations).error().message, "not_part_of_this_build");
  // This rule simply returns the readback flag. The two verdicts below then show that the flag
  // reaches the rule and that the rule's answer becomes the verdict.
  operations.settings_recovery_passes = [](const SettingsRecoveryReport&, bool readback) { return readback; };
  EXPECT_FALSE(run(UiCheckCase::SettingsRecovery, false, operations)->passed);
  EXPECT_TRUE(run(UiCheckCase::SettingsRecovery, true, operations)->passed);
}

}  // namespace
}  // namespace quorvil::selfcheck
