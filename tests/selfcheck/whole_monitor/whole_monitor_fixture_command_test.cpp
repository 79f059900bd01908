// The whole-monitor driver's channel through the command bridge: who may call it, its answer
// before the case's record exists, the plan, and a recorded failure that every later call
// repeats, with the progress file written.
#include "selfcheck/whole_monitor/whole_monitor_fixture_command.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "capture/audio_pipeline_state.h"
#include "sealed_case/ui_check_case.h"
#include "sealed_case/whole_monitor_case.h"
#include "selfcheck/whole_monitor/whole_monitor_progress.h"
#include "support/command_harness.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace whole_monitor_fixture_command_test {

namespace fs = std::filesystem;
using Json = core::Json;
using sealed_case::WholeMonitorCaseState;

// Each test sends one or more calls through the command harness and then reads the shared case
// record to see what they changed. The fixture's constructor stores one of these numbers as the
// process's current case, install() puts a whole-monitor record behind it, report() makes the call
// and copy() reads the result. The case number and the record are separate global state, so a test
// can have either without the other.
constexpr int kWholeMonitorCase = 6;
constexpr int kWholeMonitorSystemCase = 8;

// The defaults make an observation the command accepts. Tests change one value at a time: a
// manualCount of 11 gets the whole snapshot refused, and recordingControls is true only where a
// capture is reported as started.
Json snapshot(std::uint64_t manual_count = 0, bool start_ready = true, bool recording_controls = false) {
  return Json{{"startReady", start_ready}, {"recordingControls", recording_controls}, {"aiChecked", false},
              {"manualCount", manual_count}, {"transcriptVisible", false}, {"summaryVisible", false},
              {"imageRendered", false},      {"imageMatches", false},      {"errorVisible", false}};
}

class WholeMonitorFixtureCommandTest : public ::testing::Test {
 protected:
  // Derived suites pass another number here, because the record has to be in place before the test
  // body makes its first call. EXPECT is used since GoogleTest's ASSERT macros return from the
  // function and cannot be used in a constructor.
  explicit WholeMonitorFixtureCommandTest(int which = kWholeMonitorCase) {
    sealed_case::UiCheckCase record;
    record.which = which;
    EXPECT_TRUE(sealed_case::init_capture_check_state(record));
  }
  ~WholeMonitorFixtureCommandTest() override { sealed_case::clear_ui_check_case(); }

  // An armed first run at counter 0, its display known. The suite's tests share one process,
  // whose record is installed once: a later test puts a new case in it.
  void install(bool system = false) {
    auto state = sealed_case::new_whole_monitor_case(m_root.path(), 5, false, system);
    state.mounted_ready = true;
    state.display = sealed_case::CaseDisplay{"screen-0", 1280, 720};
    // Installing succeeds only while the process has no record. Otherwise the whole state is
    // assigned over the old one, so no step, count or failure from an earlier test remains.
    if (sealed_case::install_whole_monitor_case(state)) return;
    sealed_case::with_whole_monitor_case([&](WholeMonitorCaseState& s) { s = state; });
  }

  // Returns a copy rather than a reference, so a state taken before a call can be compared with
  // one taken after it.
  static WholeMonitorCaseState copy() {
    WholeMonitorCaseState state;
    sealed_case::with_whole_monitor_case([&](WholeMonitorCaseState& s) { state = s; });
    return state;
  }

  // The result has two layers: an outer error means the call itself did not go through, while an
  // answer with ok false is the command's refusal. Tests therefore assert the outer result before
  // they look at ok.
  core::Result<testing::CommandAnswer> report(Json step, Json observed, testing::CallOptions options = chatbot()) {
    return m_harness.call("standalone_whole_monitor_fixture", {{"step", std::move(step)}, {"observed", std::move(observed)}},
                          std::move(options));
  }
  // A mix capture in realtime plus batch speech in the process's pipeline slot.
  void run_capture(bool stopping) {
    // The state is registered once per test. Later calls replace the handle in the same slot,
    // which lets one test go from a stopping capture to a running one.
    if (!m_pipelines) {
      m_pipelines = std::make_shared<capture::AudioPipelineState>();
      m_harness.states().manage(m_pipelines);
    }
    // The pointer and the flag are parameters, not captures: a coroutine keeps its parameters in
    // its own frame, whereas captures stay in the lambda object.
    auto install = [](capture::AudioPipelineState* state, bool stopping) -> core::Task<bool> {
      auto locked = co_await state->lock();
      auto handle = std::make_unique<capture::AudioPipelineHandle>();
      handle->capture_source = capture::CaptureSource::Mix;
      handle->mode = capture::AsrMode::RealtimeBatch;
      // The flag is set before the handle is moved into the slot, so a reader never finds this
      // capture with the wrong value.
      handle->stop_flag->store(stopping);
      *locked.handle = std::move(handle);
      co_return true;
    };
    ASSERT_TRUE(core::Runtime::global().block_on(install(m_pipelines.get(), stopping), std::chrono::seconds(10)));
  }
  static testing::CallOptions chatbot() { return {.window_label = "chatbot", .page_url = "app://localhost/"}; }

  testing::TempDir m_root;
  testing::CommandHarness m_harness;
  std::shared_ptr<capture::AudioPipelineState> m_pipelines;
};

// A suite of its own: its process never installs the record.
class WholeMonitorFixtureBeforeTheRecordTest : public WholeMonitorFixtureCommandTest {};

TEST_F(WholeMonitorFixtureBeforeTheRecordTest, ItAnswersOnlyTheCaseName) {
  // The fixture never removes an installed record, so this fails at once if another test in the
  // same process has installed one.
  ASSERT_EQ(sealed_case::whole_monitor_case(), nullptr);
  auto answer = report("ready", snapshot());
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_TRUE(answer->ok) << answer->error_text();
  EXPECT_EQ(answer->value, (Json{{"ready", false}, {"mode", "whole-monitor"}}));

  // The observation is checked even when there is no record to compare it with.
  answer = report("ready", snapshot(11));
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->error_text(), "whole_monitor_snapshot_invalid");
}

class WholeMonitorFixtureOtherCaseTest : public WholeMonitorFixtureCommandTest {
 protected:
  WholeMonitorFixtureOtherCaseTest() : WholeMonitorFixtureCommandTest(5) {}
};

TEST_F(WholeMonitorFixtureOtherCaseTest, AnyCallOutsideAWholeMonitorCaseIsRefused) {
  // With a record installed, the case number 5 is the only reason left for the refusal.
  install();
  const auto answer = report("ready", snapshot());
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->error_text(), "whole_monitor_snapshot_invalid");
  // Unlike a call from the wrong window or page, this refusal is recorded as the case's failure.
  EXPECT_EQ(copy().failure_code, "whole_monitor_snapshot_invalid");
}

TEST_F(WholeMonitorFixtureCommandTest, OnlyTheChatbotWindowOnTheAppsOwnPageIsAnsweredAndOthersChangeNothing) {
  install();
  const WholeMonitorCaseState before = copy();
  // Each row departs from the accepted caller in its window label or in its page's scheme or host.
  const testing::CallOptions refused[] = {
      {.window_label = "main", .page_url = "app://localhost/"},
      {.window_label = "chatbot", .page_url = "http://localhost:1420/"},
      {.window_label = "chatbot", .page_url = "app://example.com/"},
      {.window_label = "chatbot", .page_url = "https://localhost/"},
  };
  for (const auto& options : refused) {
    SCOPED_TRACE(options.window_label + " " + options.page_url);
    const auto answer = report("ready", snapshot(), options);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->error_text(), "Sealed whole-monitor origin required");
  }
  const auto after = copy();
  EXPECT_TRUE(after.report == before.report);
  EXPECT_EQ(after.case_step, 0u);
  EXPECT_FALSE(after.latest_snapshot);
  EXPECT_FALSE(after.failure_code);
  // A refused origin leaves no trace, so a stray window can neither advance the case nor make it
  // fail.
  EXPECT_FALSE(fs::exists(m_root.path() / std::string(kWholeMonitorProgressFile)));
}

TEST_F(WholeMonitorFixtureCommandTest, ThePlanTellsWhereTheCaseStands) {
  install();
  // The step may be an object with one key and a null value; the other tests send the same step as
  // a plain string.
  auto answer = report(Json{{"ready", nullptr}}, snapshot());
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
  // The accepted ready moves the case from step 0 to step 1. The image size is the 1280 by 720
  // display set by install(), and the session and image fields are null until the record has them.
  EXPECT_EQ(answer->value, (Json{{"ready", true},
                                 {"mode", "whole-monitor"},
                                 {"readback", false},
                                 {"step", 1},
                                 {"sessionId", nullptr},
                                 {"imageSha", nullptr},
                                 {"imageTranscriptId", nullptr},
                                 {"imageFile", nullptr},
                                 {"imageWidth", 1280},
                                 {"imageHeight", 720}}));
  EXPECT_TRUE(fs::exists(m_root.path() / std::string(kWholeMonitorProgressFile)));

  // Written straight into the record, so the next plan can be checked for these values without a
  // real session.
  sealed_case::with_whole_monitor_case([](WholeMonitorCaseState& s) {
    s.session_id = "meeting-1";
    s.stored_proof = sealed_case::Proof{.session = "meeting-1",
                                        .image = std::string(64, 'a'),
                                        .image_transcript_id = "meeting-1:4",
                                        .image_file = std::string(64, 'b') + ".png"};
  });
  // Not confirmed: the count of starts is still 0.
  answer = report("started", snapshot());
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
  // Waiting is not a failure: the answer is ok with ready false, the step stays at 1, and the
  // observation is still stored.
  EXPECT_EQ(answer->value["ready"], false);
  EXPECT_EQ(answer->value["step"], 1);
  EXPECT_EQ(answer->value["sessionId"], "meeting-1");
  EXPECT_EQ(answer->value["imageSha"], std::string(64, 'a'));
  EXPECT_EQ(answer->value["imageTranscriptId"], "meeting-1:4");
  EXPECT_EQ(answer->value["imageFile"], std::string(64, 'b') + ".png");
  EXPECT_TRUE(copy().latest_snapshot);
}

TEST_F(WholeMonitorFixtureCommandTest, OnlyACaptureThatIsNotStoppingConfirmsTheStart) {
  install();
  ASSERT_TRUE(report("ready", snapshot()));
  // The start is counted by hand, which leaves the state of the capture as the only thing that
  // decides the confirmation.
  sealed_case::with_whole_monitor_case([](WholeMonitorCaseState& s) { s.report.starts = 1; });
  // Both rows act on one case, so their order matters: the stopping capture must leave it at step
  // 1 for the running one to take it to step 2.
  const struct {
    const char* why;
    bool stopping;
    bool confirmed;
    std::uint64_t step;
  } rows[] = {
      {"its stop flag raised", true, false, 1},
      {"running", false, true, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    run_capture(row.stopping);
    const auto answer = report("started", snapshot(0, true, true));
    ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
    EXPECT_EQ(answer->value["ready"], row.confirmed);
    EXPECT_EQ(answer->value["step"], row.step);
    // The capture's buffer is taken into the record only when the start is confirmed.
    EXPECT_EQ(static_cast<bool>(copy().capture_buffer), row.confirmed);
  }
}

TEST_F(WholeMonitorFixtureCommandTest, TheFirstFailureFailsEveryLaterCall) {
  install();
  struct Call {
    const char* why;
    Json step;
    Json observed;
  };
  // The first call must be the one that sets the failure. The second would be accepted on a fresh
  // case, so its refusal shows that the failure sticks.
  const Call calls[] = {
      {"eleven manual screenshots", "ready", snapshot(11)},
      {"a valid ready", "ready", snapshot()},
      {"a step out of order", "finished", snapshot()},
      {"the driver's failure", "fail", snapshot()},
  };
  std::uint64_t unexpected = 0;
  for (const auto& call : calls) {
    SCOPED_TRACE(call.why);
    const auto answer = report(call.step, call.observed);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->error_text(), "whole_monitor_snapshot_invalid");
    const auto state = copy();
    // Refused calls are still counted, so the four calls give 1, 2, 3 and 4 while the failure text
    // and step 0 stay as they were.
    EXPECT_EQ(state.report.unexpected_actions, ++unexpected);
    EXPECT_EQ(state.report.phase, "whole_monitor_snapshot_invalid");
    EXPECT_EQ(state.case_step, 0u);
  }
  const auto progress = testing::read_file(m_root.path() / std::string(kWholeMonitorProgressFile));
  EXPECT_NE(progress.find("whole_monitor_snapshot_invalid"), std::string::npos);
}

TEST_F(WholeMonitorFixtureCommandTest, AMalformedArgumentIsTheCommandSurfacesError) {
  install();
  // An unknown name, an object with two keys and a number: none of them can be read as a step.
  const Json bad_steps[] = {"paused", Json{{"ready", nullptr}, {"fail", nullptr}}, 3};
  for (const auto& step : bad_steps) {
    SCOPED_TRACE(step.dump());
    const auto answer = report(step, snapshot());
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_NE(answer->error_text().find("standalone_whole_monitor_fixture"), std::string::npos) << answer->error_text();
    EXPECT_NE(answer->error_text().find("step"), std::string::npos) << answer->error_text();
  }
  // Arguments are parsed before the case is touched, so a malformed one does not become the
  // lasting failure that an invalid snapshot does.
  EXPECT_FALSE(copy().failure_code);
}

class WholeMonitorFixtureSystemCaseTest : public WholeMonitorFixtureCommandTest {
 protected:
  WholeMonitorFixtureSystemCaseTest() : WholeMonitorFixtureCommandTest(kWholeMonitorSystemCase) {}
};

TEST_F(WholeMonitorFixtureSystemCaseTest, TheSystemCaseNamesItsMode) {
  // This call needs a process without a record, so it comes before install(). The mode can then
  // come only from the case number.
  auto answer = report("ready", snapshot());
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(answer->value, (Json{{"ready", false}, {"mode", "whole-monitor-system"}}));
  install(true);
  answer = report("ready", snapshot());
  ASSERT_TRUE(answer && answer->ok) << answer->error_text();
  EXPECT_EQ(answer->value["mode"], "whole-monitor-system");
  EXPECT_EQ(answer->value["step"], 1);
}

}  // namespace whole_monitor_fixture_command_test
}  // namespace quorvil::selfcheck
