// The native import case's fixture command over a prepared check state: its gate, the `ready`
// step's validation through scripted children, the observation steps, and the hand-over to the
// check's finish.
#include "selfcheck/native_import/import_fixture_command.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host/native_import_selection.h"
#include "sealed_case/ui_check_state.h"
#include "selfcheck/ui_check_report_file.h"
#include "shell/headless/headless_shell.h"
#include "support/check_stage_root.h"
#include "support/run_task.h"
#include "support/scripted_native_children.h"

namespace quorvil::selfcheck::native_import {
namespace {

namespace fs = std::filesystem;
using Step = NativeImportStep;

// The calling window the gate accepts. The gate cases vary the label or the address alone, and a
// wrong label with this same address is refused just as a foreign host or an empty address is.
const host::CallingWindow kChat{"chatbot", "app://localhost/index.html"};

// The command takes no state as an argument: it finds its seams in `states` and the check state in
// a process-wide slot. A test therefore installs a state with `start`, calls a step, then reads
// the outcome from the slot and from the report file under the stage root.
class NativeImportCommandTest : public ::testing::Test {
 protected:
  // The registry and the fixture share one seams object, so a test can swap `children` or
  // `runtime_contained` later and the next call sees the change.
  NativeImportCommandTest() {
    seams->runtime_contained = [] { return true; };
    seams->children = testing::scripted_native_children();
    states.manage(seams);
  }
  // The installed state outlives the fixture object unless it is cleared here. The gate test
  // depends on this, as it expects an inactive mode before its first `start`.
  ~NativeImportCommandTest() override { sealed_case::install_ui_check_state(std::nullopt); }

  // Replaces the whole installed record but leaves the files under the stage root alone. Calling
  // it again thus behaves like a new process over an old root: `validated` and
  // `validation_started` are gone while the inputs and their snapshot remain. Step 0 is the case
  // before its validation; a good `ready` moves it to 1.
  void start(bool readback = false, std::uint64_t step = 0) {
    sealed_case::UiCheckState state;
    state.data_root = stage.root();
    state.app_copy = "/copy";
    state.fresh_readback = readback;
    state.report.private_webview = true;
    state.native_import = sealed_case::NativeImportRecord{};
    state.native_import->started_at = std::chrono::steady_clock::now();
    state.native_import->step = step;
    sealed_case::install_ui_check_state(state);
  }
  core::Result<core::Json> call(Step step, NativeImportSnapshot observed = {}, host::CallingWindow window = kChat) {
    return testing::run(standalone_native_import_fixture(step, observed, window, {&shell, &states}));
  }
  // A call that succeeds gives the word "answered", which equals none of the expected messages, so
  // an unexpected success shows up as a readable mismatch.
  std::string failure(Step step, NativeImportSnapshot observed = {}, host::CallingWindow window = kChat) {
    auto answer = call(step, observed, window);
    return answer ? "answered" : answer.error().message;
  }
  // Returns a copy, so a value taken before a call can be compared with the state after it. A
  // state must be installed, as the optional is dereferenced unchecked.
  sealed_case::UiCheckState state() const { return *sealed_case::ui_check_state(); }
  // The installed state's readback flag picks the file, so this reads the report of the latest
  // `start`, not of an earlier one in the same test.
  core::Json report() const {
    const auto file = state().fresh_readback ? kImportReadbackFile : kImportReportFile;
    return core::Json::parse(testing::read_file(stage.root() / std::string(file)));
  }

  // Account 7 is what a good `ready` records as `recorded_account`; making another account active
  // is how a test takes the restored sign-in away.
  testing::CheckStageRoot stage{7, "meeting-1"};
  shell::HeadlessShell shell;
  host::StateRegistry states;
  std::shared_ptr<NativeImportSeams> seams = std::make_shared<NativeImportSeams>();
};

TEST_F(NativeImportCommandTest, TheGateRefusesBeforeAnythingIsRead) {
  EXPECT_EQ(failure(Step::Ready), "Native import mode is not active");
  start();
  const sealed_case::UiCheckState before = state();
  // The two counts go over the bound in separate snapshots, so a gate that checked just one of
  // them would fail a case.
  NativeImportSnapshot many;
  many.pending_count = 21;
  NativeImportSnapshot sent_many;
  sent_many.sent_count = 21;
  const std::vector<std::tuple<const char*, host::CallingWindow, NativeImportSnapshot, std::string>> cases = {
      {"the widget", {"main", kChat.url}, {}, "owned_webview_required"},
      {"another host", {"chatbot", "https://example.com/"}, {}, "owned_webview_required"},
      {"no address", {"chatbot", ""}, {}, "owned_webview_required"},
      {"21 pending cards", kChat, many, "native_dom_bounds_invalid"},
      {"21 sent attachments", kChat, sent_many, "native_dom_bounds_invalid"},
  };
  for (const auto& [what, window, observed, code] : cases) {
    EXPECT_EQ(failure(Step::Ready, observed, window), code) << what;
    // Comparing the whole state shows that a refusal leaves no trace, such as a started validation
    // that would use up the single attempt.
    EXPECT_EQ(state(), before) << what;
  }
  // A default state holds no native import record. A check of another kind thus gets its own code,
  // distinct from the message for no check at all.
  sealed_case::UiCheckState chat_check;
  sealed_case::install_ui_check_state(chat_check);
  EXPECT_EQ(failure(Step::Picker), "native_import_required");
}

TEST_F(NativeImportCommandTest, ReadyValidatesOnceAndAnswersThePlan) {
  start();
  auto plan = call(Step::Ready);
  ASSERT_TRUE(plan) << plan.error().message;
  // The order is that of `native_input_paths`, which matches the plan's `files`: index 0 is the
  // picker document, 1 the workbook, 2 the slides, 3 the reference and 4 the notes. Other tests
  // pick inputs by these indices.
  const core::Json expected_paths = {
      host::native_input_paths(stage.root())[0].string(), host::native_input_paths(stage.root())[1].string(),
      host::native_input_paths(stage.root())[2].string(), host::native_input_paths(stage.root())[3].string(),
      host::native_input_paths(stage.root())[4].string()};
  // The whole object is compared, so a key added to the plan or dropped from it fails here and
  // this literal must change with it.
  const core::Json golden = {{"ready", true},
                             {"mode", "native-import"},
                             {"phase", "waiting_for_picker_select"},
                             {"step", 1},
                             {"readback", false},
                             {"sessionId", nullptr},
                             {"prompt", *native_import_prompt_as_sent()},
                             {"ack", "QUORVILIMPORTACK42"},
                             {"files",
                              {"Picker document 预算.docx", "Drop workbook 预算.xlsx", "Drop slides 预算.pptx",
                               "Drop reference 预算.pdf", "Drop notes 预算.txt"}},
                             {"paths", expected_paths}};
  EXPECT_EQ(*plan, golden);
  EXPECT_EQ(report()["parserFormats"], 5);
  EXPECT_EQ(report()["parserContained"], true);
  EXPECT_EQ(report()["authRestored"], true);
  EXPECT_EQ(state().recorded_account, 7);
  // A second `ready` answers the plan without validating again (the root is no longer fresh).
  EXPECT_EQ((*call(Step::Ready))["ready"], true);
  EXPECT_TRUE(state().native_import->validated_at);

  // The observation steps: one not awaited, one without the chooser's record, then accepted.
  NativeImportSnapshot one_card{.pending_matches = true, .pending_count = 1};
  // At step 1 the picker is awaited, so `cancelled` is answered with `ready` false and the
  // unchanged phase and step. Being early is not an error.
  EXPECT_EQ(*call(Step::Cancelled, one_card), (core::Json{{"ready", false}, {"phase", "waiting_for_picker_select"},
                                                          {"step", 1}}));
  // This is the awaited step with the right card count, yet it is held back because the native
  // side has not recorded the selection.
  EXPECT_EQ((*call(Step::Picker, one_card))["ready"], false);
  // Sets by hand the flag that the chooser's judgement would set, so no chooser has to run here.
  sealed_case::update_ui_check_state([](sealed_case::UiCheckState& s) { s.native_import->picker_selected = true; });
  EXPECT_EQ(*call(Step::Picker, one_card),
            (core::Json{{"ready", true}, {"phase", "waiting_for_picker_cancel"}, {"step", 2}}));
  // Repeating the accepted step finds the case at step 2 and changes nothing, so a page that sends
  // the same observation twice cannot skip a step.
  EXPECT_EQ(*call(Step::Picker, one_card),
            (core::Json{{"ready", false}, {"phase", "waiting_for_picker_cancel"}, {"step", 2}}));
  EXPECT_EQ(report()["phase"], "waiting_for_picker_cancel");
  // A visible error turns the answer into a failure instead of `ready` false, even though
  // `cancelled` is now the awaited step.
  NativeImportSnapshot banner = one_card;
  banner.error_visible = true;
  EXPECT_EQ(failure(Step::Cancelled, banner), "native_import_observation_failed");
  // `sent` out of its step, and `finish` whatever the case shows.
  EXPECT_EQ(failure(Step::Sent), "native_send_phase_required");
  // `finish` itself answers `ready` true at step 2 with the error still showing; the verdict is in
  // the report, which says the gate was not passed.
  EXPECT_EQ(*call(Step::Finish, banner), (core::Json{{"ready", true}}));
  EXPECT_EQ(report()["passed"], false);
  EXPECT_EQ(report()["phase"], "native_import_gate_failed");
}

TEST_F(NativeImportCommandTest, AFailedValidationEndsTheCheckAndLaterReadyCallsAreNotReady) {
  const auto reused = [&] { fs::create_directory(stage.root() / std::string(host::kNativeInputsFolder)); };
  // The tail runs after the scripted generator and overwrites its proof. The two known values stay
  // right, so the extra key alone must cause the refusal.
  const auto generator_proof_extra = [&] {
    seams->children = testing::scripted_native_children(
        " && printf '{\"contained\": true, \"formats\": 5, \"x\": 0}' > native-fixture-runtime.json");
  };
  // Appends one byte to an input once the parser has done its normal work.
  const auto parser_changes = [&] {
    seams->children = testing::scripted_native_children("", " && printf x >> 'native-inputs/Drop notes 预算.txt'");
  };
  for (const auto& [what, prepare] :
       std::vector<std::pair<const char*, std::function<void()>>>{{"a reused root", reused},
                                                                  {"a proof with an extra key", generator_proof_extra},
                                                                  {"a parser that changes an input", parser_changes}}) {
    // Clears what the previous round left. All three causes give the same message, so a leftover
    // folder would fail a round for the wrong reason without being noticed.
    for (const char* name : {"native-inputs", "native-tmp", "native-input-snapshot.json",
                             "native-fixture-runtime.json", "native-parser-request"}) {
      fs::remove_all(stage.root() / name);
    }
    // The default children must be restored before `prepare`, which may replace them; the other
    // way round would undo the round's change.
    seams->children = testing::scripted_native_children();
    prepare();
    start();
    EXPECT_EQ(failure(Step::Ready), "Native fixture validation failed") << what;
    EXPECT_EQ(report()["passed"], false) << what;
    EXPECT_EQ(report()["phase"], "native_fixture_validation_failed") << what;
    // The failure is reported once. A later `ready` does not try again but answers the plan with
    // `ready` false.
    EXPECT_EQ(*call(Step::Ready), native_import_plan(state(), false)) << what;
    EXPECT_FALSE(state().native_import->validated) << what;
  }
}

TEST_F(NativeImportCommandTest, WithoutTheAccountOrTheMountedPageReadyOnlyWaits) {
  start();
  seams->runtime_contained = [] { return false; };
  EXPECT_EQ((*call(Step::Ready))["ready"], false);
  EXPECT_EQ(report()["phase"], "native_waiting_for_auth");
  EXPECT_EQ(report()["uiMounted"], false);
  // Waiting must not use up the single validation, so a later `ready` can still run it.
  EXPECT_FALSE(state().native_import->validation_started);
  seams->runtime_contained = [] { return true; };
  // The runtime is contained again, so the account, 8 where the stage has 7, is the one thing left
  // to hold `ready` back.
  storage::set_active_account_scope(8);
  EXPECT_EQ((*call(Step::Ready))["ready"], false);
  EXPECT_EQ(report()["authRestored"], false);
}

TEST_F(NativeImportCommandTest, AReadbackOnlyRechecksTheInputsAndKeepsItsStep) {
  start();
  ASSERT_TRUE(call(Step::Ready));
  // The first `ready` made the inputs and the snapshot on disk; this start keeps them and drops
  // the record, as a readback would find them.
  start(true, 7);
  auto plan = call(Step::Ready);
  ASSERT_TRUE(plan);
  EXPECT_EQ((*plan)["step"], 7);
  EXPECT_EQ((*plan)["readback"], true);
  EXPECT_EQ((*plan)["phase"], "native_waiting_for_reload");
  // Zero formats, against five in a first run, shows that the parser was not run again.
  EXPECT_EQ(report()["parserFormats"], 0);
  EXPECT_EQ(failure(Step::Sent), "native_send_phase_required");

  // A fresh record is needed because a validated one answers `ready` without looking at the inputs
  // again.
  start(true, 7);
  // The file keeps its place and name and changes in content alone, so a check of names would not
  // notice.
  testing::write_file(host::native_input_paths(stage.root())[1], "Drop workbook 预算.xlsX");
  EXPECT_EQ(failure(Step::Ready), "Native fixture validation failed");
  EXPECT_EQ(*call(Step::Fail), (core::Json{{"ready", false}}));
}

}  // namespace
}  // namespace quorvil::selfcheck::native_import
