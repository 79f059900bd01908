// The capture and local-preview tasks of a recording over a scripted screen, ticking every few
// milliseconds: captures kept (an unchanged screen as one entry), each new one previewed once,
// a gone window waited for and its return resumed, the display held off while one of the
// program's own dialogs is shown, a failed display capture ended with its reason on screen, the recording's stop, a finish's end of the tasks and a moved meeting folder (another account, a link), the automatic source, and
// the restart that leaves one task of each kind; and the samples a whole-monitor case counts in
// its incognito step and after the restore.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "desktop/incognito.h"
#include "desktop/ui_state.h"
#include "platform/screen/fake/fake_screen_source.h"
#include "visual/capture_texts.h"
#include "visual_commands/capture_loop.h"
#include "visual_commands/capture_tasks.h"
#include "visual_commands/finish_drain.h"
#include "visual_commands/obsolete_decisions.h"
#include "visual_commands/screen_context_fixture.h"
#include "visual_commands/screen_context_shutdown.h"
#include "visual_commands/screenshot_source.h"
#include "visual_commands/whole_monitor_case_fixture.h"

namespace quorvil::visual_commands {
namespace {

using namespace std::chrono_literals;
using platform::ScreenImage;
using quorvil::testing::wait_until;

// An opaque picture of one colour, four bytes a pixel in the order blue, green, red, alpha. Green
// and red stay 0 from the fill. The width is widened before the product, so the size is not worked
// out in 32 bits; 320 x 180 takes 230400 bytes.
ScreenImage solid(std::uint32_t width, std::uint32_t height, std::uint8_t blue) {
  ScreenImage image{.bgra = std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0), .width = width, .height = height};
  for (std::size_t i = 0; i < image.bgra.size(); i += 4) {
    image.bgra[i] = blue;
    image.bgra[i + 3] = 255;
  }
  return image;
}

// Each test puts a runtime in place with start(), changes the scripted screen or the recording's
// state, and waits for the effect in the log lines, the status events or the runtime itself. The
// capture runs on other threads, so shared state is read under its lock and an expected change is
// waited for, not checked at once.
class CaptureLoopTest : public fixtures::ScreenContextTest {
 protected:
  // The states are registered and the recording switched on before any test starts the tasks,
  // since a recording that is off ends the capture. The picture sizes match the display and the
  // window described in m_content.
  CaptureLoopTest() {
    m_screen->set_content(m_content);
    m_screen->set_display_image(solid(320, 180, 10));
    m_screen->queue_window_images({solid(160, 100, 20)});
    m_states.manage(std::make_shared<ManagedScreen>(ManagedScreen{m_screen}));
    m_states.manage(m_ui);
    m_ui->set_is_recording(true);
    // The display's capture asks the main thread whether a dialog of the program is open.
    m_loop = std::thread([this] { m_shell.run([](const shell::RunEvent&) {}); });
  }
  // The order matters: the capture tasks ask the main loop about dialogs, so they are ended while
  // it still runs. Only then is the loop told to exit and joined; a thread destroyed while still
  // joinable would end the program.
  ~CaptureLoopTest() override {
    shut_down();
    m_shell.request_exit(std::nullopt);
    m_loop.join();
  }

  // Ends the runtime as a cancel does, and waits for its tasks: none outlives the screen.
  void shut_down() { shut_down_screen_context(app(), *m_state); }

  // A runtime with AI screenshots on for `source`, its tasks started.
  void start(ScreenshotSource source) {
    // Ending the earlier runtime first lets a test call start() more than once without two sets of
    // tasks on the same screen.
    shut_down();
    auto runtime = make_runtime();
    runtime->source = std::move(source);
    runtime->ai_enabled = true;
    // A short period keeps the tests quick; they wait for several captures in a row.
    runtime->capture_period = 5ms;
    // Both pointers are taken before the runtime is moved away. They also keep the session and the
    // history readable after the runtime itself is gone.
    m_session = runtime->session;
    m_history = runtime->history;
    {
      // The lock covers just the exchange of the runtime and is given back at the end of the
      // block, before the tasks that work on that runtime are started.
      core::PoisonableMutex::Guard slot(m_state->lock);
      m_state->runtime = std::move(runtime);
    }
    start_visual_capture_tasks(app());
  }
  visual::CaptureMonitor monitor() {
    return visual::list_capture_monitors(capture_context(app())).value().at(0);
  }
  visual::CaptureWindow window() { return visual::list_shareable_windows(capture_context(app())).value().at(0); }
  // Hands the runtime to the callback while the slot's lock is held. The result comes back by
  // value, so nothing of the runtime is referred to once the lock is released. It must not be
  // called before start(), when there may be no runtime to look at.
  template <class F>
  auto with_runtime(F look) {
    core::PoisonableMutex::Guard slot(m_state->lock);
    return look(*m_state->runtime);
  }
  bool capture_ended() {
    return with_runtime([](ScreenContextRuntime& r) { return r.capture_task.is_finished(); });
  }
  // The texts keep the order in which they were sent, so the last one is the status on screen now.
  std::vector<std::string> statuses() {
    std::vector<std::string> texts;
    for (const auto& e : events_named("visual-context:status")) texts.push_back(e.payload["message"]);
    return texts;
  }
  std::size_t status_count(std::string_view text) { return std::ranges::count(statuses(), std::string(text)); }
  // Counts distinct screens kept, not captures taken: an unchanged screen stays one entry. It
  // reads the history of the latest start(), and not after a test has let that pointer go.
  std::size_t raw_entries() {
    core::PoisonableMutex::Guard guard(m_history->lock);
    return m_history->raw.size();
  }
  // The preview the session judges the screen by now; none before the first.
  std::optional<visual::Preview> latest_preview() {
    core::PoisonableMutex::Guard guard(m_session->lock);
    return m_session->session.latest_preview;
  }
  bool session_accepting() {
    core::PoisonableMutex::Guard guard(m_session->lock);
    return m_session->session.accepting;
  }

  std::shared_ptr<platform::fake::FakeScreenSource> m_screen = std::make_shared<platform::fake::FakeScreenSource>();
  std::shared_ptr<desktop::UiStateWrapper> m_ui = std::make_shared<desktop::UiStateWrapper>();
  // The unchanged starting scene, one display and one meeting window. Tests alter a copy of it and
  // can bring the window back by setting this one again.
  platform::ScreenContent m_content{
      .displays = {{.id = 7, .x = 0, .y = 0, .width = 320, .height = 180}},
      .windows = {{.id = 5,
                   .on_screen = true,
                   .frame = {10, 10, 160, 100},
                   .owner = platform::ScreenWindowOwner{.pid = 100, .bundle_id = "zoom", .app_name = "Zoom"},
                   .title = "Zoom Meeting"}}};
  std::thread m_loop;
  std::shared_ptr<visual::LockedVisualSession> m_session;
  std::shared_ptr<CaptureHistory> m_history;
};

TEST_F(CaptureLoopTest, KeepsTheScreenPreviewsEachNewCaptureOnceAndStopsWithTheRecording) {
  start(monitor());
  // Three completed captures are needed: one entry after a single capture would not show that
  // repeats are folded together.
  ASSERT_TRUE(wait_until([&] { return lines("raw_capture_completed").size() >= 3; }));
  // An unchanged screen is one entry, seen again.
  EXPECT_EQ(raw_entries(), 1u);
  const auto first = lines("raw_capture_completed");
  EXPECT_EQ(first[0]["history"]["frameCount"], 1);
  EXPECT_EQ(first[1]["history"]["stable"], true);
  // The first capture has no earlier one to measure an interval from, so the field is null and not
  // 0.
  EXPECT_EQ(first[0]["intervalMs"], nullptr);
  EXPECT_EQ(first[0]["fullEncodingDeferred"], true);
  EXPECT_EQ(status_count(kTextDecisionsStatus), 1u);
  // The unchanged capture's buffer went to the next one.
  EXPECT_TRUE(m_screen->last_given_spare());
  // Each preview is that of the screen shown: red, green, blue of every cell.
  const auto preview_of = [](std::uint8_t blue) {
    // A cell is three bytes in the order red, green, blue, while the screen's pixels start with
    // blue. A blue of 10 therefore becomes 0, 0, 10 in each cell.
    visual::Preview cells;
    for (int i = 0; i < visual::kPreviewWidth * visual::kPreviewHeight; ++i) cells.insert(cells.end(), {0, 0, blue});
    return cells;
  };
  ASSERT_TRUE(wait_until([&] { return latest_preview() == preview_of(10); }));

  // Only the shade changes, from 10 to 200, and that is enough for a second entry and a new
  // preview.
  m_screen->set_display_image(solid(320, 180, 200));
  ASSERT_TRUE(wait_until([&] { return raw_entries() == 2; }));
  ASSERT_TRUE(wait_until([&] { return latest_preview() == preview_of(200); }));
  // Each last-seen time is previewed at most once; the gate stays shut without visual detection.
  ASSERT_TRUE(wait_until([&] { return !lines("visual_gate").empty(); }));
  const auto previews = lines("local_preview_prepared");
  std::set<std::uint64_t> seen;
  // insert reports false for a time that is already in the set, so a capture previewed twice fails
  // here.
  for (const auto& p : previews) EXPECT_TRUE(seen.insert(p["capturedAtMs"].get<std::uint64_t>()).second);
  EXPECT_EQ(previews.front()["algorithm"], "stratified_4x4_bgra");
  EXPECT_EQ(lines("visual_gate").front()["reason"], "disabled");

  m_ui->set_is_recording(false);
  ASSERT_TRUE(wait_until([&] { return capture_ended(); }));
  const auto stopped = lines("capture_stopped");
  // Exactly one line: the loop must report the stop once and then be over.
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0]["reason"], "recording_stopped");
  EXPECT_FALSE(session_accepting());
}

// A finish takes the capture over before the recording reads as stopped: the tasks end and the
// session, its generation and its captures wait for the drain as they are.
TEST_F(CaptureLoopTest, AFinishEndsTheTasksBeforeTheRecordingStopsAndLeavesTheSessionAsItIs) {
  start(monitor());
  ASSERT_TRUE(wait_until([&] { return raw_entries() == 1; }));
  // The generation is read under the lock each time, before the finish and after the tasks have
  // ended, to show that the finish did not start a new one.
  const auto generation = [&] {
    core::PoisonableMutex::Guard guard(m_session->lock);
    return m_session->session.generation;
  };
  const auto before = generation();
  // The finish comes first and the recording is marked as stopped second. The other way round the
  // loop could notice the stop itself and close the session, which the checks below rule out.
  end_screen_capture_for_finish(app());
  m_ui->set_is_recording(false);
  // Empty handles alone would not do: the tasks taken out of the runtime may still be running, so
  // the worker list has to be finished as well before the session is looked at.
  ASSERT_TRUE(wait_until([&] {
    return with_runtime([](ScreenContextRuntime& r) {
      return !r.capture_task && !r.preview_task && !r.stop_token &&
             std::ranges::all_of(r.worker_tasks, [](const auto& task) { return task.is_finished(); });
    });
  }));
  // The log line and the closed session belong to the loop's own stop, seen in the test before;
  // neither may show up here.
  EXPECT_TRUE(lines("capture_stopped").empty());
  EXPECT_TRUE(session_accepting());
  EXPECT_EQ(generation(), before);
  EXPECT_EQ(raw_entries(), 1u);
}

TEST_F(CaptureLoopTest, AGoneWindowIsWaitedForOnceAndItsReturnResumes) {
  start(window());
  ASSERT_TRUE(wait_until([&] { return raw_entries() == 1; }));
  auto gone = m_content;
  gone.windows.clear();
  m_screen->set_content(gone);
  // The flag is waited for first, so that the requests counted from here on are those made while
  // the window is already known to be gone.
  ASSERT_TRUE(wait_until([&] { return with_runtime([](ScreenContextRuntime& r) { return r.window_unavailable; }); }));
  const int asked = m_screen->content_requests();
  // At least five more looks at the screen's content pass before the status is counted. One status
  // after that many shows it is sent once and not on each tick.
  ASSERT_TRUE(wait_until([&] { return m_screen->content_requests() > asked + 4; }));
  EXPECT_EQ(status_count(visual::kWindowUnavailable), 1u);
  // The earlier capture is dropped along with the window, so the one entry after the return below
  // must be a new picture.
  EXPECT_EQ(raw_entries(), 0u);
  EXPECT_FALSE(session_accepting());
  EXPECT_FALSE(capture_ended());

  m_screen->set_content(m_content);
  ASSERT_TRUE(wait_until([&] { return raw_entries() == 1; }));
  EXPECT_FALSE(with_runtime([](ScreenContextRuntime& r) { return r.window_unavailable; }));
  // Sent once at the start and once more when the window is back.
  EXPECT_EQ(status_count(kTextDecisionsStatus), 2u);
  EXPECT_TRUE(session_accepting());
}

TEST_F(CaptureLoopTest, AnOwnDialogHoldsTheDisplayOffUntilItClosesAndLeavesAWindowAlone) {
  m_shell.set_own_dialog_shown(true);
  start(monitor());
  // Three deferrals show that the loop tries again on its own; a single one could also come from a
  // loop that had ended.
  ASSERT_TRUE(wait_until([&] { return lines("capture_deferred_native_dialog").size() >= 3; }));
  EXPECT_EQ(lines("capture_deferred_native_dialog").front()["error"], std::string(visual::kCloseDialog));
  EXPECT_EQ(raw_entries(), 0u);
  EXPECT_FALSE(capture_ended());
  EXPECT_TRUE(lines("capture_error").empty());
  // Holding off is not a failure, so neither an error line nor the failure status may appear.
  EXPECT_EQ(status_count(kScreenCaptureFailedStatus), 0u);

  m_shell.set_own_dialog_shown(false);
  ASSERT_TRUE(wait_until([&] { return raw_entries() == 1; }));
  EXPECT_TRUE(session_accepting());

  // A window's capture takes its own pixels: the dialog does not cover them.
  m_shell.set_own_dialog_shown(true);
  // The loop now has a window as its source. The dialog stays open for the rest of the test, so an
  // entry can only come from a capture that does not wait for it.
  start(window());
  ASSERT_TRUE(wait_until([&] { return raw_entries() == 1; }));
  EXPECT_FALSE(capture_ended());
}

TEST_F(CaptureLoopTest, AFailedDisplayCaptureEndsTheLoopWithItsReasonOnScreen) {
  // The failure is of the kind Other and carries the text "gone". The log shows the fixed text
  // kCaptureFailed in its place.
  m_screen->set_display_image(std::unexpected(platform::ScreenFailure{platform::ScreenFailureKind::Other, "gone"}));
  start(monitor());
  ASSERT_TRUE(wait_until([&] { return capture_ended(); }));
  EXPECT_EQ(statuses().back(), kScreenCaptureFailedStatus);
  const auto errors = lines("capture_error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["error"], std::string(visual::kCaptureFailed));
  EXPECT_FALSE(session_accepting());
}

TEST_F(CaptureLoopTest, AMovedMeetingFolderEndsTheLoopSilently) {
  namespace fs = std::filesystem;
  // The fixture's folder lies two levels below the meeting's own, and it is the meeting's folder
  // that is moved.
  const fs::path meeting = m_folder.parent_path().parent_path();
  const fs::path elsewhere = meeting.parent_path() / "moved";
  struct Move {
    std::string name;
    std::function<void()> apply;
    std::function<void()> undo;
  };
  const std::vector<Move> moves{
      {"another account signed in", [] { storage::set_active_account_scope(2); },
       [] { storage::set_active_account_scope(1); }},
      {"the meeting's folder now a link to another",
       [&] {
         // After the rename the old path leads to the same files, but through a link. The files
         // can still be reached, so the loop has to notice the link itself.
         fs::rename(meeting, elsewhere);
         fs::create_directory_symlink(elsewhere, meeting);
       },
       [&] {
         // remove takes away the link and leaves the folder it points to, which is then renamed
         // back to its old place.
         fs::remove(meeting);
         fs::rename(elsewhere, meeting);
       }},
  };
  for (const auto& move : moves) {
    SCOPED_TRACE(move.name);
    start(monitor());
    ASSERT_TRUE(wait_until([&] { return raw_entries() == 1; }));
    move.apply();
    // The result is kept and asserted only after the undo. A failing assertion leaves the test at
    // once, and the other account or the link would stay behind for whatever runs next.
    const bool ended = wait_until([&] { return capture_ended(); });
    move.undo();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(lines("capture_stopped").empty());
    core::PoisonableMutex::Guard guard(m_session->lock);
    // A silent end still closes the session: both flags are set although no stop is logged.
    EXPECT_TRUE(m_session->session.halted);
    EXPECT_TRUE(m_session->session.stopped);
  }
}

TEST_F(CaptureLoopTest, TheAutomaticSourceTakesTheMeetingWindowOrAsksForOne) {
  start(AutomaticSource{});
  ASSERT_TRUE(wait_until([&] { return raw_entries() == 1; }));
  // The choice is written back to the runtime as a plain window source, so the automatic source is
  // settled and no longer stands there.
  EXPECT_TRUE(with_runtime([](ScreenContextRuntime& r) { return std::holds_alternative<visual::CaptureWindow>(r.source); }));

  auto none = m_content;
  none.windows.clear();
  m_screen->set_content(none);
  // With no window on the screen the source turns into NoSource and the loop ends, where a chosen
  // window that goes away is waited for.
  start(AutomaticSource{});
  ASSERT_TRUE(wait_until([&] { return capture_ended(); }));
  EXPECT_TRUE(with_runtime([](ScreenContextRuntime& r) { return std::holds_alternative<NoSource>(r.source); }));
  EXPECT_EQ(statuses().back(), kChooseWindowStatus);
}

TEST_F(CaptureLoopTest, ARestartLeavesOneTaskOfEachKindAndNoSourceStartsNone) {
  start(monitor());
  // Called again without shut_down, so the first pair of tasks is still there and has to be ended
  // by the restart itself.
  start_visual_capture_tasks(app());
  ASSERT_TRUE(wait_until([&] {
    return with_runtime([](ScreenContextRuntime& r) {
      return std::ranges::all_of(r.worker_tasks, [](const auto& t) { return t.is_finished(); });
    });
  }));
  with_runtime([](ScreenContextRuntime& r) {
    // The count has to be exactly two: the old tasks are kept in the list until they have
    // finished, and the new ones stand in their own handles.
    EXPECT_EQ(r.worker_tasks.size(), 2u);  // the first capture and preview, aborted
    EXPECT_FALSE(r.capture_task.is_finished());
    EXPECT_FALSE(r.preview_task.is_finished());
    return 0;
  });

  start(NoSource{});
  EXPECT_EQ(statuses().back(), kChooseWindowStatus);
  with_runtime([](ScreenContextRuntime& r) {
    // Without a source the handles stay empty, which is not the same as tasks that were started
    // and have finished.
    EXPECT_FALSE(r.capture_task);
    EXPECT_FALSE(r.preview_task);
    return 0;
  });
}

TEST_F(CaptureLoopTest, APauseOrSwitchingOffAndACancelLeaveNoCapturedFrameAlive) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancel" : "pause or switch off");
    start(monitor());
    ASSERT_TRUE(wait_until([&] { return raw_entries() == 1; }));
    // The shade has to differ from the one before, or no second entry would come. The first round
    // goes from 10 to 160, and the second starts with that 160 and goes to 90.
    m_screen->set_display_image(solid(320, 180, cancel ? 90 : 160));
    ASSERT_TRUE(wait_until([&] { return raw_entries() == 2; }));
    // Weak pointers watch the pictures without keeping them alive; a shared pointer held here
    // would spoil the check at the end.
    std::vector<std::weak_ptr<const visual::RawImage>> frames;
    {
      core::PoisonableMutex::Guard guard(m_history->lock);
      for (const auto& entry : m_history->raw) frames.push_back(entry.raw_image);
    }
    std::vector<core::JoinHandle<void>> tasks;
    // The handles are copied out before the cancel, so they can still be awaited once the runtime
    // has let go of them.
    with_runtime([&](ScreenContextRuntime& r) { return tasks = {r.capture_task, r.preview_task}, 0; });
    std::weak_ptr<CaptureHistory> history = m_history;
    if (cancel) {
      m_history.reset();  // the history goes with the runtime and its tasks
      quorvil::testing::run(cancel_screen_context(app()));
    } else {
      cancel_visual_context_decisions(app());
    }
    // A task still on its way out may hold a frame, so both are awaited before anything is
    // checked.
    quorvil::testing::run(await_task_handles(tasks));
    if (cancel) {
      EXPECT_TRUE(history.expired());
    } else {
      EXPECT_EQ(raw_entries(), 0u);
      // The buffer kept for reuse by the next capture has held screen pixels too, so it must be
      // given up and not just emptied: its capacity is 0, not merely its size.
      EXPECT_EQ(m_history->spare->take().capacity(), 0u);
    }
    {
      // The test's own pointer keeps the session alive even after a cancel, which is why its
      // frames and its byte count are checked apart from the history.
      core::PoisonableMutex::Guard guard(m_session->lock);
      EXPECT_TRUE(m_session->session.frames.empty());
      EXPECT_EQ(m_session->session.buffered_bytes, 0u);
    }
    EXPECT_TRUE(std::ranges::all_of(frames, [](const auto& f) { return f.expired(); }));
  }
}

TEST_F(CaptureLoopTest, InTheIncognitoStepTheCaseMeetingsSamplesCountAsIncognitoAndAfterTheRestoreAsVisible) {
  auto incognito = std::make_shared<desktop::IncognitoState>();
  m_states.manage(incognito);
  incognito->active = true;
  fixtures::seal_whole_monitor_case(m_dir.path(), kMeeting, sealed_case::kIncognitoCaseStep);
  // Speech is said to have begun at millisecond 1, so every sample of this run lies after it.
  sealed_case::with_whole_monitor_case(
      [](sealed_case::WholeMonitorCaseState& state) { state.incognito_speech_started_ms = 1; });
  start(monitor());
  ASSERT_TRUE(wait_until([] { return fixtures::whole_monitor_case_copy().report.samples_incognito >= 2; }));
  EXPECT_EQ(fixtures::whole_monitor_case_copy().report.samples_visible, 0u);

  // Restored with incognito mode off: from now on every sample is visible, and after the restore.
  std::uint64_t during_incognito = 0;
  // Incognito goes off before the case moves on to the next step, so no sample after the restore
  // can still find it on.
  incognito->active = false;
  sealed_case::with_whole_monitor_case([&](sealed_case::WholeMonitorCaseState& state) {
    state.case_step = sealed_case::kIncognitoCaseStep + 1;
    state.restored_at_ms = 1;
    // The count is read in the same call that writes the step and the restore time, so it belongs
    // to exactly that moment and no sample can slip in between.
    during_incognito = state.report.samples_incognito;
  });
  ASSERT_TRUE(wait_until([] { return fixtures::whole_monitor_case_copy().samples_after_restore >= 2; }));
  // The tasks are ended before the copy is made, so the numbers compared below no longer change.
  shut_down();
  const auto seen = fixtures::whole_monitor_case_copy();
  // Equal, not just close: a single sample counted as incognito after the restore fails the test.
  EXPECT_EQ(seen.report.samples_incognito, during_incognito);
  EXPECT_GE(seen.report.samples_visible, seen.samples_after_restore);
}

}  // namespace
}  // namespace quorvil::visual_commands
