// The recording UI driver's channel through the command bridge, in a recording UI case of its
// own root and account: who is answered, what the page may send, the plan before and after the
// case is armed, the running capture the started step reads, and the failure rule (recorded,
// written, and answered again on every later call).
#include "selfcheck/recording_ui/recording_ui_fixture_command.h"

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "capture/audio_pipeline_state.h"
#include "core/runtime.h"
#include "sealed_case/stage_guards.h"
#include "sealed_case/ui_check_case.h"
#include "selfcheck/capture/capture_finish.h"
#include "selfcheck/capture/capture_report.h"
#include "selfcheck/recording/recording_ui_progress.h"
#include "storage/account_scope.h"
#include "support/command_harness.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using Json = core::Json;

// Drives one bridge command the way the page would: a step name and a snapshot go in, and an
// answer or an error text comes out. The fixture sets up the check case, its account and the
// bridge, and arm() then installs the state that the steps advance. Tests compare three views of
// the same run: the answer, the state in memory and the progress file on disk. The case state
// outlives a fixture object, so it is cleared before each case begins and again when the fixture
// is destroyed.
constexpr storage::UserId kFixtureAccount = 31;
constexpr int kRecordingUiCase = 5;
constexpr int kRecordingUiSystemCase = 7;

// A complete snapshot with everything idle, which the caller then alters. All ten keys have to be
// there, since leaving one out is itself a refused case.
Json page(std::function<void(Json&)> change = [](Json&) {}) {
  Json seen = {{"startReady", false},       {"recordingControls", false}, {"aiChecked", false},
               {"manualCount", 0},          {"paused", false},            {"transcriptVisible", false},
               {"summaryVisible", false},   {"imageRendered", false},     {"imageMatches", false},
               {"errorVisible", false}};
  change(seen);
  return seen;
}

class RecordingUiFixtureCommandTest : public ::testing::Test {
 protected:
  RecordingUiFixtureCommandTest() { begin(kRecordingUiCase); }
  ~RecordingUiFixtureCommandTest() override {
    sealed_case::clear_recording_ui_state();
    sealed_case::clear_ui_check_case();
    storage::set_active_account_scope(std::nullopt);
  }

  // Can be called again within a test to switch to another case, which is why the earlier state
  // and record are cleared first. The new case is not armed until arm() is called.
  void begin(int which) {
    sealed_case::clear_recording_ui_state();
    sealed_case::clear_ui_check_case();
    rearm_capture_finish();
    sealed_case::UiCheckCase record;
    record.which = which;
    record.root = m_root.path();
    ASSERT_TRUE(sealed_case::init_capture_check_state(record));
    storage::set_active_account_scope(kFixtureAccount);
  }

  // The change runs after the state is armed and before it is installed, so a test can start at
  // any step without playing the earlier ones.
  void arm(const std::function<void(sealed_case::RecordingUiCaseState&)>& change = [](auto&) {}) {
    auto state = sealed_case::initial_recording_ui_case(m_root.path(), kFixtureAccount, false, false);
    state.armed = true;
    change(state);
    ASSERT_TRUE(sealed_case::install_recording_ui_state(std::move(state)));
  }

  core::Result<testing::CommandAnswer> report(const std::string& step, Json observed,
                                              testing::CallOptions options = {.window_label = "chatbot"}) {
    return m_harness.call("standalone_recording_ui_fixture", {{"step", step}, {"observed", std::move(observed)}},
                          options);
  }

  // The error text of a refused call.
  std::string refusal(const std::string& step, Json observed,
                      testing::CallOptions options = {.window_label = "chatbot"}) {
    // A missing answer and an accepted call become texts of their own, so a comparison with an
    // expected code fails with a readable reason.
    auto answer = report(step, std::move(observed), options);
    if (!answer) return "no answer: " + answer.error().message;
    if (answer->ok) return "answered " + answer->value.dump();
    return answer->error_text();
  }

  // Read from disk on each call, so it shows what was really written and not only what the state
  // holds in memory.
  Json progress() const {
    return Json::parse(testing::read_file(m_root.path() / std::string(recording::kRecordingUiProgressFile)));
  }

  // A capture of the process on `source`, in realtime plus batch speech.
  void run_capture(capture::CaptureSource source) {
    auto pipelines = std::make_shared<capture::AudioPipelineState>();
    m_harness.states().manage(pipelines);
    // The coroutine captures nothing and takes what it needs as parameters, which are kept in its
    // own frame. The raw pointer stays valid because this function holds the shared pointer while
    // it blocks below.
    auto install = [](capture::AudioPipelineState* state, capture::CaptureSource source) -> core::Task<bool> {
      auto locked = co_await state->lock();
      auto handle = std::make_unique<capture::AudioPipelineHandle>();
      handle->capture_source = source;
      handle->mode = capture::AsrMode::RealtimeBatch;
      *locked.handle = std::move(handle);
      co_return true;
    };
    ASSERT_TRUE(core::Runtime::global().block_on(install(pipelines.get(), source), std::chrono::seconds(10)));
  }

  testing::TempDir m_root;
  testing::CommandHarness m_harness;
};

TEST_F(RecordingUiFixtureCommandTest, OnlyTheChatbotsOwnPageWithAWellFormedSnapshotIsAnswered) {
  arm();
  // A copy to compare with afterwards: these refusals must neither change the run nor fail it,
  // unlike a wrong step from the right page.
  const auto before = sealed_case::recording_ui_state();
  const struct {
    const char* name;
    std::string step;
    Json observed;
    testing::CallOptions options;
    std::string code;
  } cases[] = {
      {"another window", "ready", page(), {.window_label = "main"}, "Sealed recording UI origin required"},
      {"the chatbot on another origin", "ready", page(),
       {.window_label = "chatbot", .page_url = "http://localhost:1420/"}, "Sealed recording UI origin required"},
      {"eleven manual screenshots", "ready", page([](Json& s) { s["manualCount"] = 11; }), {.window_label = "chatbot"},
       "recording_ui_snapshot_invalid"},
      {"a step with no name of its own", "done", page(), {.window_label = "chatbot"}, "unknown variant"},
      {"a key the driver never sends", "ready", page([](Json& s) { s["zoom"] = true; }), {.window_label = "chatbot"},
       "unknown field"},
      {"a key left out", "ready", page([](Json& s) { s.erase("paused"); }), {.window_label = "chatbot"},
       "missing field"},
  };
  for (const auto& c : cases) {
    // Searched for as a part of the text, because the refusals of unknown and missing names carry
    // more words than the fragment given here.
    EXPECT_NE(refusal(c.step, c.observed, c.options).find(c.code), std::string::npos) << c.name;
  }
  EXPECT_TRUE(sealed_case::recording_ui_state() == before);
  EXPECT_FALSE(fs::exists(m_root.path() / std::string(recording::kRecordingUiProgressFile)));
}

TEST_F(RecordingUiFixtureCommandTest, BeforeTheCaseIsArmedTheDriverIsToldWhichCaseRunsAndNothingElse) {
  for (int which : {kRecordingUiCase, kRecordingUiSystemCase}) {
    begin(which);
    auto answer = report("ready", page([](Json& s) { s["startReady"] = true; }));
    ASSERT_TRUE(answer && answer->ok);
    // The whole object is compared, so an extra key such as step or sessionId would fail. Ready
    // stays false although the page reports startReady.
    EXPECT_EQ(answer->value, (Json{{"ready", false}, {"mode", which == kRecordingUiCase ? "recording-ui"
                                                                                         : "recording-ui-system"}}));
  }
  // With a check case of another kind in place, even a well-formed snapshot from the right window
  // is refused.
  begin(sealed_case::kSettingsRecoveryMode);
  EXPECT_EQ(refusal("ready", page()), "recording_ui_snapshot_invalid");
}

TEST_F(RecordingUiFixtureCommandTest, TheStartedStepReadsTheRunningCaptureAndAFailureIsRecordedAndAnsweredAgain) {
  arm();
  auto ready = report("ready", page([](Json& s) { s["startReady"] = true; }));
  ASSERT_TRUE(ready && ready->ok) << ready->error_text();
  EXPECT_EQ(ready->value, (Json{{"ready", true},
                                {"mode", "recording-ui"},
                                {"readback", false},
                                {"step", 1},
                                {"sessionId", nullptr},
                                {"imageSha", nullptr}}));
  EXPECT_EQ(progress()["step"], 1);

  // The start is counted but no capture is running yet, so the step is answered with ready false
  // and the counter stays at 1. That is waiting, not a failure, and the same step may be sent
  // again.
  sealed_case::update_recording_ui_state([](auto& state) { state.report.starts = 1; });
  const Json recording = page([](Json& s) { s["recordingControls"] = true; });
  auto waiting = report("started", recording);
  ASSERT_TRUE(waiting && waiting->ok);
  EXPECT_EQ(waiting->value["ready"], false);
  EXPECT_EQ(waiting->value["step"], 1);

  run_capture(capture::CaptureSource::Mix);
  auto started = report("started", recording);
  ASSERT_TRUE(started && started->ok) << started->error_text();
  EXPECT_EQ(started->value["ready"], true);
  EXPECT_EQ(started->value["step"], 2);
  EXPECT_TRUE(sealed_case::recording_ui_state()->report.default_mix);
  EXPECT_TRUE(sealed_case::recording_ui_state()->capture_buffer);

  // The counter stands at 2 and this step is not the one due, which ends the run. The code has to
  // reach the answer, the progress file and the state alike.
  EXPECT_EQ(refusal("resumed", recording), "recording_ui_checkpoint_order");
  EXPECT_EQ(progress()["report"]["phase"], "recording_ui_checkpoint_order");
  EXPECT_EQ(progress()["report"]["unexpectedActions"], 1);
  // The driver's `fail` after it does not replace the code that ended the run.
  for (const char* later : {"ai_enabled", "ready", "fail"}) {
    EXPECT_EQ(refusal(later, recording), "recording_ui_checkpoint_order") << later;
  }
  EXPECT_EQ(progress()["report"]["phase"], "recording_ui_checkpoint_order");
  const auto failed = sealed_case::recording_ui_state();
  EXPECT_EQ(failed->failure, "recording_ui_checkpoint_order");
  // One for the step out of order and one for each of the three later calls: 1 + 3 = 4. The step
  // counter stays at 2, where the run failed.
  EXPECT_EQ(failed->report.unexpected_actions, 4u);
  EXPECT_FALSE(failed->report.passed);
  EXPECT_EQ(failed->step, 2u);
}

TEST_F(RecordingUiFixtureCommandTest, TheDriversFailureAndABrokenContractFailTheCallAndEveryLaterOne) {
  // The counter is the step at which the case is armed before the call is made.
  const struct {
    std::uint64_t counter;
    const char* step;
    const char* code;
  } cases[] = {
      {11, "finish", "recording_ui_contract_failed"},
      {4, "fail", "recording_ui_driver_failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    // The failure of the previous row would otherwise be answered again in place of this row's own
    // code.
    sealed_case::clear_recording_ui_state();
    arm([&](auto& state) { state.step = c.counter; });
    EXPECT_EQ(refusal(c.step, page()), c.code);
    EXPECT_EQ(progress()["report"]["phase"], c.code);
    EXPECT_EQ(refusal("ready", page()), c.code);
    const auto failed = sealed_case::recording_ui_state();
    EXPECT_EQ(failed->failure, c.code);
    // The failing call counts one and the repeated refusal after it another.
    EXPECT_EQ(failed->report.unexpected_actions, 2u);
    EXPECT_FALSE(failed->done);
  }
}

TEST_F(RecordingUiFixtureCommandTest, AConfirmedMarkPublishesItsPhaseAndTheAccountMustStayTheCases) {
  // Starts at step 3 with one manual capture, a session and an image digest already recorded, so a
  // snapshot showing one screenshot confirms the step and moves the counter to 4. The session and
  // the digest are then handed to the page, where a fresh case answers null for both.
  arm([](auto& state) {
    state.step = 3;
    state.report.manual_captures = 1;
    state.session_id = "2026-01-02_030405_Fixture";
    state.proof = sealed_case::RecordingUiProof{.session = "2026-01-02_030405_Fixture", .image = std::string(64, 'a')};
  });
  auto saved = report("manual_saved", page([](Json& s) { s["manualCount"] = 1; }));
  ASSERT_TRUE(saved && saved->ok) << saved->error_text();
  EXPECT_EQ(saved->value["step"], 4);
  EXPECT_EQ(saved->value["sessionId"], "2026-01-02_030405_Fixture");
  EXPECT_EQ(saved->value["imageSha"], std::string(64, 'a'));
  EXPECT_EQ(sealed_case::ui_check_case()->phase, "recording_ui_before_speech_ready");
  EXPECT_TRUE(fs::exists(m_root.path() / std::string(kCaptureReportFile)));

  // Switching the active account in the middle of a run is a failure of the run, recorded in the
  // state and not merely a refused call.
  storage::set_active_account_scope(kFixtureAccount + 1);
  EXPECT_EQ(refusal("before_speech", page()), "recording_ui_account_changed");
  EXPECT_EQ(sealed_case::recording_ui_state()->failure, "recording_ui_account_changed");
}

}  // namespace
}  // namespace quorvil::selfcheck
