// The whole-monitor case's incognito transitions on the headless shell's loop: entering hides
// every window behind the tray entry and keeps the widget's position in the case record;
// restoring proves the widget back exactly there, and each breach answers its code.
#include "selfcheck/whole_monitor/incognito_transition.h"

#include <gtest/gtest.h>

#include <functional>
#include <shared_mutex>
#include <future>
#include <thread>
#include <type_traits>

#include "app/translation_catalogs.h"
#include "desktop/incognito.h"
#include "desktop/ui_state.h"
#include "sealed_case/whole_monitor_case.h"
#include "shell/window_geometry.h"
#include "support/command_harness.h"

namespace quorvil::selfcheck {
namespace {

// The headless shell's loop with the widget at (300, 200), the chat shown and a hidden menu
// window, the state incognito mode needs, and the case record with no position kept.
class ShellLoop {
 public:
  // Sets up the states first, then starts the loop, and places the widget from the loop's own
  // thread. The test's thread is thus never the main thread and acts as a worker.
  ShellLoop() {
    harness.states().manage(incognito);
    harness.states().manage(ui);
    incognito->hooks.menu_text = [](std::string_view key) { return std::string(app::context_menu_text("en", key)); };
    {
      std::lock_guard lock(incognito->icon_mutex);
      // Four bytes for each of 32 by 32 pixels. The icon is set under its mutex before the loop's
      // thread exists.
      incognito->status_icon = desktop::TrayStatusIcon{std::vector<std::uint8_t>(32 * 32 * 4, 200), 32, 32};
    }
    loop = std::thread([this] { harness.shell().run([](const shell::RunEvent&) {}); });
    EXPECT_TRUE(harness.shell().create_window({.label = "main", .visible = true}));
    EXPECT_TRUE(harness.shell().create_window({.label = "chatbot", .visible = true}));
    EXPECT_TRUE(harness.shell().create_window({.label = "context-menu", .skip_taskbar = true}));
    on_main([this] { move_widget({300, 200}); });
    (void)sealed_case::install_whole_monitor_case(sealed_case::new_whole_monitor_case("/check", 1, false, false));
    // A case installed by an earlier test may still be in place, and the result of installing is
    // ignored above, so a position left from that test is removed explicitly.
    sealed_case::with_whole_monitor_case([](auto& state) { state.incognito_position.reset(); });
  }
  ~ShellLoop() { stop(); }
  // May be called more than once: after the join the thread is no longer joinable and the call
  // returns at once, so a test can stop the loop early and the destructor still runs it. The join
  // is needed because destroying a joinable thread ends the process.
  void stop() {
    if (!loop.joinable()) return;
    incognito->active.store(false);
    harness.shell().request_exit(std::nullopt);
    loop.join();
  }

  // Runs `step` on the loop's thread and waits for it.
  template <class F>
  auto on_main(F step) -> decltype(step()) {
    // Carries the step's value, or just its end for a void step, back to the waiting thread.
    std::promise<decltype(step())> answer;
    auto future = answer.get_future();
    EXPECT_TRUE(harness.shell().run_on_main_thread([&] {
      if constexpr (std::is_void_v<decltype(step())>) {
        step();
        answer.set_value();
      } else {
        answer.set_value(step());
      }
    }));
    // The posted lambda refers to `step` and `answer` on this stack frame, so the wait also keeps
    // them alive until it has run.
    return future.get();
  }
  // No value means the transition succeeded; otherwise it is the code of the breach.
  std::optional<std::string> transition(bool enter) {
    return on_main([&] { return run_incognito_transition(harness.app(), enter); });
  }
  // Changes a window, so the tests call it only from inside on_main().
  void move_widget(shell::PixelPoint to) {
    EXPECT_TRUE(shell::set_window_physical_position(harness.shell(), "main", to));
  }
  // The window has to exist: the result is dereferenced without a check.
  bool visible(std::string_view label) { return harness.shell().window(label)->visible; }

  testing::CommandHarness harness;
  std::shared_ptr<desktop::IncognitoState> incognito = std::make_shared<desktop::IncognitoState>();
  std::shared_ptr<desktop::UiStateWrapper> ui = std::make_shared<desktop::UiStateWrapper>();
  std::thread loop;
};

// Copies the position out while the case is held, so the comparison works on a value of its own.
std::optional<sealed_case::CasePoint> kept_position() {
  std::optional<sealed_case::CasePoint> kept;
  sealed_case::with_whole_monitor_case([&](auto& state) { kept = state.incognito_position; });
  return kept;
}

TEST(IncognitoTransitionTest, EnteringHidesEverythingAndRestoringBringsTheWidgetBackWhereItStood) {
  ShellLoop world;
  EXPECT_EQ(world.transition(true), std::nullopt);
  // Kept on entering, before there is anything to restore; this is the point that restoring
  // compares with.
  EXPECT_EQ(kept_position(), (sealed_case::CasePoint{300, 200}));
  for (const char* label : {"main", "chatbot", "context-menu"}) EXPECT_FALSE(world.visible(label)) << label;
  EXPECT_TRUE(world.harness.shell().tray(desktop::kIncognitoTray));

  EXPECT_EQ(world.transition(false), std::nullopt);
  EXPECT_TRUE(world.visible("main"));
  EXPECT_FALSE(world.harness.shell().tray(desktop::kIncognitoTray));
  // The comparison is exact and has no tolerance: one pixel to the right no longer matches.
  EXPECT_EQ(incognito_position_matches(300, 200), true);
  EXPECT_EQ(incognito_position_matches(301, 200), false);
  // The loop is still running, so the record is read under its mutex.
  std::lock_guard lock(world.ui->mutex);
  EXPECT_EQ(world.ui->record.chatbot_mode, desktop::ChatbotMode::Pinned) << "asked for as the widget asks";
}

TEST(IncognitoTransitionTest, EachBreachAnswersItsCode) {
  struct Case {
    const char* name;
    // Run on the loop's thread before entering, and between entering and restoring.
    std::function<void(ShellLoop&)> before, between;
    // What entering and restoring answer; no value stands for success.
    std::optional<std::string> entered;
    std::optional<std::string> restored;
  };
  // A moved widget and a missing kept position give the same code, since neither proves the widget
  // back in its place. Without a widget both transitions fail, each with its own code.
  const Case cases[] = {
      {"the widget moved by one pixel while hidden", {}, [](ShellLoop& d) { d.move_widget({301, 200}); },
       std::nullopt, "whole_monitor_restore_position"},
      {"no position kept", {},
       [](ShellLoop&) { sealed_case::with_whole_monitor_case([](auto& state) { state.incognito_position.reset(); }); },
       std::nullopt, "whole_monitor_restore_position"},
      {"no widget", [](ShellLoop& d) { (void)d.harness.shell().close_window("main"); }, {},
       "whole_monitor_widget_missing", "whole_monitor_incognito_restore"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellLoop world;
    // Calling an empty std::function throws, so a row without a step skips it.
    if (c.before) world.on_main([&] { c.before(world); });
    EXPECT_EQ(world.transition(true), c.entered);
    if (c.between) world.on_main([&] { c.between(world); });
    // Restoring is tried even where entering was refused; the row without a widget depends on
    // that.
    EXPECT_EQ(world.transition(false), c.restored);
  }
  // Without a status area the entry fails and hides nothing.
  ShellLoop world;
  // Taken away after the shell is set up, so the failure comes from entering and not from the
  // construction.
  world.harness.shell().set_tray_available(false);
  EXPECT_EQ(world.transition(true), "whole_monitor_incognito_enter");
  EXPECT_TRUE(world.visible("main"));
}

TEST(IncognitoTransitionTest, AWorkerSendsTheTransitionToTheMainThreadAndDrainsTheCapturesFirst) {
  ShellLoop world;
  // Called straight from the test's thread, unlike transition(), so the step itself has to reach
  // the loop's thread and wait for the answer.
  EXPECT_EQ(run_incognito_step(world.harness.app(), true), std::nullopt);
  EXPECT_FALSE(world.visible("main"));
  EXPECT_EQ(run_incognito_step(world.harness.app(), false), std::nullopt);
  EXPECT_TRUE(world.visible("main"));

  // A capture in flight on another thread keeps the exclusive side until it ends.
  std::promise<void> taken, ended;
  std::thread capture([&] {
    // Captures hold the lock shared, while a transition needs it exclusively.
    std::shared_lock hold(sealed_case::whole_monitor_case()->capture_lock);
    taken.set_value();
    ended.get_future().wait();
  });
  // Without this wait the drain could run before the capture has its lock, and would then succeed.
  taken.get_future().wait();
  // With no time to wait, the answer comes at once and shows whether the lock is free right now.
  auto drained = drain_capture_transitions(std::chrono::milliseconds(0));
  // The capture is ended and joined before the first assertion, because an assertion that returns
  // early would otherwise destroy a running thread.
  ended.set_value();
  capture.join();
  ASSERT_FALSE(drained);
  EXPECT_EQ(drained.error().message, "whole_monitor_transition_drain_timeout");
  drained = drain_capture_transitions(std::chrono::milliseconds(0));
  ASSERT_TRUE(drained);
  // The drain hands the exclusive lock to its caller, who holds it until releasing it.
  EXPECT_TRUE(drained->owns_lock());
  drained->unlock();

  // With the loop ended there is no main thread to send the step to, and this has a code of its
  // own.
  world.stop();
  EXPECT_EQ(run_incognito_step(world.harness.app(), true), "whole_monitor_incognito_dispatch");
}

}  // namespace
}  // namespace quorvil::selfcheck
