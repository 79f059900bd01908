// The recording bar's view of the screen context: the controls of the meeting's runtime for
// each kind of source, the empty record for any other meeting, the options a meeting started
// with, and a change of source that restarts only running tasks.
#include <gtest/gtest.h>

#include <stdexcept>

#include "visual/capture_texts.h"
#include "visual_commands/recording_visual_controls.h"
#include "visual_commands/screen_context_report.h"
#include "visual_commands/screen_context_fixture.h"

namespace quorvil::visual_commands {
namespace {

using fixtures::compact_frame;
using fixtures::until_aborted;

// Reads and changes the runtime's source directly, without the command bridge, and checks the
// resulting controls, options and error texts. Most tests install a fresh runtime in the slot, set
// its fields and compare whole JSON records, so an extra or missing key fails as well. To reach
// the paths for an unusable lock, break_lock throws while a guard is held and catches the
// exception itself, which leaves the mutex poisoned for later callers. Nothing here repairs such a
// lock, so breaking it comes last in a test.
void break_lock(core::PoisonableMutex& mutex) {
  try {
    core::PoisonableMutex::Guard holder(mutex);
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

// Parsed and dumped again before comparing, so the spacing and key order of the literal do not
// matter.
const core::Json kEmptyControls = core::Json::parse(
    R"({"aiEnabled":false,"monitorId":null,"source":null,"automaticSource":false,"windowUnavailable":false,"manualCount":0})");

class RecordingVisualControlsTest : public fixtures::ScreenContextTest {
 protected:
  // The returned reference is good only until the next install, which replaces the runtime in the
  // slot and destroys the old one.
  ScreenContextRuntime& install(std::string session_id = std::string(kMeeting)) {
    auto runtime = make_runtime();
    // The id is set before the runtime goes into the slot, so a reader never finds it under the
    // wrong meeting.
    runtime->session_id = std::move(session_id);
    auto* raw = runtime.get();
    core::PoisonableMutex::Guard slot(m_state->lock);
    m_state->runtime = std::move(runtime);
    return *raw;
  }
  // Gives the JSON or the error message as one string, so a test can compare either outcome in the
  // same way.
  std::string controls_text(std::string_view session_id) {
    auto controls = read_recording_visual_controls(app(), session_id);
    if (!controls) return controls.error().message;
    return recording_visual_controls_json(*controls).dump();
  }
};

TEST_F(RecordingVisualControlsTest, TheControlsNameTheRuntimesSource) {
  const visual::CaptureMonitor monitor{.id = "display:0", .label = "Built-in", .x = 0, .y = 0, .width = 800, .height = 600};
  // Each field has a value of its own, so the id "window:42:1234:7" shows its order: window,
  // process, launch stamp. The label joins program and title.
  const visual::CaptureWindow window{.bundle_id = "org.example.meet",
                                     .app_name = "Meet",
                                     .title = "Standup",
                                     .icon = "data:image/png;base64,AA==",
                                     .window_id = 42,
                                     .launch_stamp = 7,
                                     .pid = 1234,
                                     .frontmost = true};
  // The flags and the count are the same in all cases, so only the fields that depend on the
  // source differ. The monitor id is filled for a display alone, and an automatic source is
  // reported by its flag with a null source.
  const struct {
    const char* name;
    ScreenshotSource source;
    const char* expected;
  } cases[] = {
      {"a display", monitor,
       R"({"aiEnabled":true,"monitorId":"display:0","source":{"id":"display:0","label":"Built-in"},"automaticSource":false,"windowUnavailable":true,"manualCount":3})"},
      {"a window", window,
       R"({"aiEnabled":true,"monitorId":null,"source":{"id":"window:42:1234:7","label":"Meet · Standup","icon":"data:image/png;base64,AA=="},"automaticSource":false,"windowUnavailable":true,"manualCount":3})"},
      {"the meeting window found at the start", AutomaticSource{},
       R"({"aiEnabled":true,"monitorId":null,"source":null,"automaticSource":true,"windowUnavailable":true,"manualCount":3})"},
      {"none chosen", NoSource{},
       R"({"aiEnabled":true,"monitorId":null,"source":null,"automaticSource":false,"windowUnavailable":true,"manualCount":3})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new runtime for each case, so nothing is left over from the one before.
    auto& runtime = install();
    runtime.source = c.source;
    runtime.ai_enabled = true;
    runtime.window_unavailable = true;
    runtime.manual_count = 3;
    EXPECT_EQ(controls_text(kMeeting), core::Json::parse(c.expected).dump());
  }
}

TEST_F(RecordingVisualControlsTest, AnyOtherMeetingGetsTheEmptyRecordOrTheReason) {
  EXPECT_EQ(controls_text(kMeeting), kEmptyControls.dump());  // no runtime yet
  auto& runtime = install("m2");
  // Values unlike the defaults, so that anything leaking from "m2" into the answer would show.
  runtime.ai_enabled = true;
  runtime.source = AutomaticSource{};
  EXPECT_EQ(controls_text(kMeeting), kEmptyControls.dump());
  // The id is refused as such, although a runtime for "m2" is in the slot.
  EXPECT_EQ(controls_text("../m2"), "Invalid session ID");
  break_lock(m_state->lock);
  // A valid id now gives an error and not the empty record, so a broken state is not mistaken for
  // a meeting without screen context.
  EXPECT_EQ(controls_text(kMeeting), "Screen-context state unavailable");
}

TEST_F(RecordingVisualControlsTest, TheOptionsAreTheMeetingsOwnElseTheDefaults) {
  // No entry has been stored yet, which counts as the defaults.
  EXPECT_EQ(recording_options_for_session(*m_state, kMeeting), commands::DecisionOptions{});
  commands::DecisionOptions chosen;
  chosen.max_screenshot_mib = 2.5;
  chosen.compact_history_enabled = true;
  m_state->recording_options.emplace(std::string(kMeeting), chosen);
  EXPECT_EQ(recording_options_for_session(*m_state, kMeeting), chosen);
  // One meeting's entry does not affect another.
  EXPECT_EQ(recording_options_for_session(*m_state, "m2"), commands::DecisionOptions{});
  break_lock(m_state->options_lock);
  // The entry is still in the map, but behind the poisoned lock the defaults are returned. Unlike
  // the controls, this read has no error to report.
  EXPECT_EQ(recording_options_for_session(*m_state, kMeeting), commands::DecisionOptions{});
}

TEST_F(RecordingVisualControlsTest, ANewSourceRestartsOnlyRunningTasks) {
  // A restart needs AI screenshots on and no pause; either condition missing leaves the tasks
  // alone.
  const struct {
    const char* name;
    bool ai_enabled;
    bool paused;
    bool restart;
  } cases[] = {
      {"capturing", true, false, true},
      {"AI screenshots off", false, false, false},
      {"paused", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& runtime = install();
    runtime.ai_enabled = c.ai_enabled;
    runtime.paused = c.paused;
    runtime.window_unavailable = true;
    runtime.stop_token = std::make_shared<CaptureStopToken>();
    // A task and a stop token are set in all three cases, so the two flags decide about the
    // restart and not the presence of a handle.
    runtime.capture_task = core::JoinHandle<void>::spawn(until_aborted());
    runtime.history->raw.push_back(compact_frame(1, 1'000, 1'000));

    // The result tells whether the tasks have to be started again; the function itself leaves the
    // task handle empty in that case.
    EXPECT_EQ(set_runtime_source(runtime, AutomaticSource{.text = "Standup"}), c.restart);
    EXPECT_EQ(runtime.source, ScreenshotSource(AutomaticSource{.text = "Standup"}));
    // The new source and the cleared flag apply in every case, restart or not.
    EXPECT_FALSE(runtime.window_unavailable);
    // Captures of the old source are dropped only with a restart; otherwise the history, the task
    // and the token stay as they were.
    EXPECT_EQ(runtime.history->raw.empty(), c.restart);
    EXPECT_EQ(!runtime.capture_task, c.restart);
    EXPECT_EQ(!runtime.stop_token, c.restart);
  }
}

TEST_F(RecordingVisualControlsTest, OnlyARefusedPermissionIsAlsoShownInTheWindows) {
  // The error's code marks it as a refused permission; the second error below has an empty code.
  const core::Error refused{std::string(visual::kPermissionRequestRefused), std::string(kPermissionRequiredCode)};
  // Both errors come back as their own plain message, for the caller to show.
  EXPECT_EQ(screen_context_failure_text(app(), "m1", refused), visual::kPermissionRequestRefused);
  const core::Error other{"Sign in to Quorvil to include screen context", {}};
  EXPECT_EQ(screen_context_failure_text(app(), "m1", other), other.message);
  const auto errors = events_named("error");
  // Two failures but one event: only the one with the permission code is sent to the windows.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].payload["code"], "MACOS_SCREENSHOT_PERMISSION_REQUIRED");
  // The event wraps the reason in a fuller sentence, which also says that the audio recording goes
  // on.
  EXPECT_EQ(errors[0].payload["message"],
            "Screen context unavailable: Allow Quorvil in Screen & System Audio Recording to use screenshots. "
            "Audio recording continues.");
}

}  // namespace
}  // namespace quorvil::visual_commands
