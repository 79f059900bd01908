// Incognito mode on the headless shell's tray: entering and leaving, the menu in each state,
// the meeting states the tray mirrors with its pulse, and the failures that leave the windows
// on screen.
#include "desktop/incognito.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "app/translation_catalogs.h"
#include "desktop/activation_policy.h"
#include "desktop/incognito_tray.h"
#include "desktop/main_thread_call.h"
#include "desktop/ui_state.h"
#include "sessions/session_state_publication.h"
#include "support/command_harness.h"
#include "support/wait.h"

namespace quorvil::desktop {
namespace {

using testing::CallOptions;

// A 32×32 icon whose alphas run through 0, 1, 2 ... 255 and again.
std::vector<std::uint8_t> fixture_icon() {
  // Four bytes for each of 1,024 pixels, 4,096 in all, the same length the icon update test sends.
  std::vector<std::uint8_t> rgba(32 * 32 * 4);
  for (std::size_t pixel = 0; pixel < 32 * 32; ++pixel) {
    rgba[pixel * 4] = 200;
    rgba[pixel * 4 + 1] = 100;
    rgba[pixel * 4 + 2] = 50;
    // Alpha wraps at pixel 256, so the icon holds four runs of the full range, including the
    // transparent and opaque ends that the pulse treats differently.
    rgba[pixel * 4 + 3] = static_cast<std::uint8_t>(pixel % 256);
  }
  return rgba;
}

// Runs the headless shell's loop on a second thread while the test thread issues commands. Steps
// that belong on the main thread go through on_main, which waits for their result. The counters
// are atomic because hooks and observers can run on a thread other than the one reading them.
class IncognitoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.states().manage(incognito);
    harness.states().manage(std::make_shared<UiStateWrapper>());
    // Menu labels come from the English catalog, so tests can compare them with fixed texts.
    incognito->hooks.menu_text = [](std::string_view key) { return std::string(app::context_menu_text("en", key)); };
    incognito->hooks.hide_session_calendar_window = [this] { ++calendar_hides; };
    harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      if (event.event == "session:state_changed") ++state_events;
    });
    loop = std::thread([this] { harness.shell().run([](const shell::RunEvent&) {}); });
    // Two windows start visible and the third hidden with its taskbar hint set. That mix shows
    // whether leaving incognito gives each window its own hint back instead of one value for all.
    ASSERT_TRUE(harness.shell().create_window({.label = "main", .visible = true}));
    ASSERT_TRUE(harness.shell().create_window({.label = "chatbot", .visible = true}));
    ASSERT_TRUE(harness.shell().create_window({.label = "context-menu", .skip_taskbar = true}));
  }

  void TearDown() override {
    // Tests may end while still incognito. The flag is cleared directly because a proper exit
    // fails once a test has closed the widget's window.
    incognito->active.store(false);
    testing::wait_until([] { return ui_refreshes_in_flight() == 0; });
    harness.shell().request_exit(std::nullopt);
    loop.join();
  }

  // Entering is refused without an icon, so tests that expect to get in call this first.
  void set_icon() {
    std::lock_guard lock(incognito->icon_mutex);
    incognito->status_icon = TrayStatusIcon{fixture_icon(), 32, 32};
  }

  // The command as the widget's menu calls it: null, or the rejection's text.
  std::string enter() {
    // Folds three outcomes into one string: the harness's own error, the command's refusal, or
    // "null" for success. A single comparison then shows the reason when it fails.
    auto answer = harness.call("enter_incognito_mode", core::Json::object());
    if (!answer) return answer.error().message;
    return answer->ok ? "null" : answer->error_text();
  }
  core::Status on_main(std::function<core::Status()> step) { return call_on_main_thread(harness.app(), std::move(step)); }
  // Waits until the main thread ran everything queued before.
  void drain() { ASSERT_TRUE(on_main([] { return core::ok(); })); }

  // The window must exist, since the lookup is dereferenced unchecked; do not ask about a window
  // after closing it.
  bool visible(std::string_view label) { return harness.shell().window(label)->visible; }
  // Empty when there is no tray. Each call asks the shell again, so a record kept in a variable
  // does not follow later changes.
  std::optional<shell::HeadlessShell::TrayRecord> tray() { return harness.shell().tray(kIncognitoTray); }
  // Starts from a policy that no test here expects, so a failed read cannot pass for a right
  // answer.
  ActivationPolicy policy() {
    ActivationPolicy read = ActivationPolicy::Prohibited;
    EXPECT_TRUE(on_main([&]() -> core::Status {
      read = QV_TRY(read_activation_policy(harness.app()));
      return core::ok();
    }));
    return read;
  }

  testing::CommandHarness harness;
  std::shared_ptr<IncognitoState> incognito = std::make_shared<IncognitoState>();
  std::atomic<int> calendar_hides{0};
  std::atomic<int> state_events{0};
  std::thread loop;
};

TEST_F(IncognitoTest, EnteringHidesEveryWindowAndTheTrayClickBringsTheWidgetBack) {
  set_icon();
  EXPECT_EQ(enter(), "null");
  EXPECT_TRUE(incognito->active.load());
  for (const char* label : {"main", "chatbot", "context-menu"}) EXPECT_FALSE(visible(label)) << label;
  EXPECT_EQ(policy(), ActivationPolicy::Accessory);
  EXPECT_EQ(calendar_hides.load(), 1);
  auto entered = tray();
  ASSERT_TRUE(entered);
  EXPECT_EQ(entered->setup.title, "Quorvil");
  EXPECT_EQ(entered->setup.tooltip, kIncognitoTooltip);
  ASSERT_TRUE(entered->setup.icon);
  EXPECT_EQ(entered->setup.icon->rgba, fixture_icon());
  ASSERT_EQ(entered->setup.menu.size(), 4u);
  EXPECT_EQ(entered->setup.menu[0].label, "Show Quorvil");

  // Entering again changes nothing.
  EXPECT_EQ(enter(), "null");
  EXPECT_EQ(calendar_hides.load(), 1);
  auto answer = harness.call("is_incognito_mode", core::Json::object());
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(answer->value, true);

  // The active flag can turn before the rest of the exit has run on the main thread. The drain
  // after the wait lets those steps finish before windows, tray and policy are checked.
  harness.shell().click_tray(kIncognitoTray);
  ASSERT_TRUE(testing::wait_until([&] { return !incognito->active.load(); }));
  drain();
  EXPECT_TRUE(visible("main"));
  EXPECT_TRUE(harness.shell().window("main")->focused);
  // Only the widget comes back; every window has its own taskbar hint again.
  EXPECT_FALSE(visible("chatbot"));
  EXPECT_FALSE(tray());
  EXPECT_EQ(policy(), ActivationPolicy::Regular);
  EXPECT_FALSE(harness.shell().window("main")->skips_taskbar);
  EXPECT_TRUE(harness.shell().window("context-menu")->skips_taskbar);
}

TEST_F(IncognitoTest, WithoutAStatusAreaOrAnIconNothingIsHidden) {
  // Each row takes away one of the two things entering needs: first the status area with an icon
  // present, then the icon with the status area back.
  const struct {
    bool tray_available;
    bool icon;
    std::string error;
  } cases[] = {
      {false, true, std::string(shell::kNoTrayHost)},
      {true, false, "Application icon is unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    harness.shell().set_tray_available(c.tray_available);
    if (c.icon) set_icon();
    EXPECT_EQ(enter(), c.error);
    EXPECT_FALSE(incognito->active.load());
    EXPECT_TRUE(visible("main"));
    EXPECT_TRUE(visible("chatbot"));
    EXPECT_FALSE(tray());
    EXPECT_EQ(policy(), ActivationPolicy::Regular);
    EXPECT_FALSE(harness.shell().window("main")->skips_taskbar);
    // The icon set for the first row must go, or the second would have one. The lock ends with
    // this pass of the loop, before set_icon could want the same mutex again.
    std::lock_guard lock(incognito->icon_mutex);
    incognito->status_icon.reset();
  }
}

TEST_F(IncognitoTest, AClickWhileEnteringRunsEnteringToItsEndAndThenLeaves) {
  set_icon();
  // The calendar's hide comes in the middle of entering; a click there is what the person does.
  incognito->hooks.hide_session_calendar_window = [this] { handle_incognito_tray_click(harness.app()); };
  // The click lands while entering is still under way, so it cannot leave at once; it is kept
  // until entering is done. The command therefore still succeeds, although incognito is already
  // over when it answers.
  EXPECT_EQ(enter(), "null");
  EXPECT_FALSE(incognito->active.load());
  EXPECT_TRUE(visible("main"));
  EXPECT_FALSE(visible("chatbot"));
  EXPECT_FALSE(tray());
  EXPECT_EQ(policy(), ActivationPolicy::Regular);
  // The next enter starts afresh.
  incognito->hooks.hide_session_calendar_window = [] {};
  // The hook was replaced first, otherwise it would click again and this enter would end like the
  // one before.
  EXPECT_EQ(enter(), "null");
  EXPECT_TRUE(incognito->active.load());
}

TEST_F(IncognitoTest, AFailedRestoreKeepsIncognitoAndTheTray) {
  set_icon();
  ASSERT_EQ(enter(), "null");
  harness.shell().set_show_fails("main", true);
  // Here the widget exists but cannot be shown. Keeping the tray matters because the windows are
  // hidden and the tray is the way back to them.
  EXPECT_FALSE(on_main([&] { return exit_incognito(harness.app()); }));
  EXPECT_TRUE(incognito->active.load());
  EXPECT_TRUE(tray());
  harness.shell().set_show_fails("main", false);

  // The second kind of failure: the widget's window is gone altogether, which has an error text of
  // its own.
  ASSERT_TRUE(harness.shell().close_window("main"));
  auto failed = on_main([&] { return exit_incognito(harness.app()); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Widget window is unavailable");
  EXPECT_TRUE(incognito->active.load());
  EXPECT_TRUE(tray());
  // The transition ended: another try is a try, not a silent success.
  EXPECT_EQ(on_main([&] { return exit_incognito(harness.app()); }).error().message, "Widget window is unavailable");
}

TEST_F(IncognitoTest, TheMenuFollowsTheMeetingStateAndARunningAction) {
  // Recording offers pause and paused offers resume; the other states offer start, disabled during
  // processing. Finish is enabled just for recording and paused. A running action disables both
  // items but keeps the label that belongs to the state, while restore and exit stay enabled
  // throughout.
  const struct {
    std::string state;
    bool busy;
    std::string item;
    std::string label;
    bool item_enabled;
    bool finish_enabled;
  } cases[] = {
      {"idle", false, "incognito-start", "Start Recording", true, false},
      {"recording", false, "incognito-pause", "Pause Recording", true, true},
      {"paused", false, "incognito-resume", "Resume Recording", true, true},
      {"processing", false, "incognito-start", "Start Recording", false, false},
      {"ready", false, "incognito-start", "Start Recording", true, false},
      {"recording", true, "incognito-pause", "Pause Recording", false, false},
      {"paused", true, "incognito-resume", "Resume Recording", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state + (c.busy ? " while an action runs" : ""));
    {
      // The block releases the mutex before the menu is built from this same state, so the build
      // is free to take it.
      std::lock_guard lock(incognito->status_mutex);
      incognito->tray_status.state = c.state;
    }
    incognito->action_in_flight.store(c.busy);
    // Built straight from the state, without entering incognito or having a tray.
    const auto menu = build_incognito_menu(harness.app());
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].id, "incognito-restore-quorvil");
    EXPECT_TRUE(menu[0].enabled);
    EXPECT_EQ(menu[1].id, c.item);
    EXPECT_EQ(menu[1].label, c.label);
    EXPECT_EQ(menu[1].enabled, c.item_enabled);
    EXPECT_EQ(menu[2].id, "incognito-finish");
    EXPECT_EQ(menu[2].label, "Finish Recording");
    EXPECT_EQ(menu[2].enabled, c.finish_enabled);
    EXPECT_EQ(menu[3].id, "incognito-exit");
    EXPECT_EQ(menu[3].label, "Exit");
    EXPECT_TRUE(menu[3].enabled);
  }
}

TEST_F(IncognitoTest, TheTrayPulsesOnlyWhenTheMeetingItProcessedIsReady) {
  set_icon();
  ASSERT_EQ(enter(), "null");
  // Publishing hands the tray's update to the main thread, so the drain is what lets the next line
  // read its result.
  auto publish = [&](const std::string& id, storage::SessionState state) {
    sessions::publish_session_state(harness.app(), id, state);
    drain();
  };
  // Both helpers dereference the tray, so they hold only while incognito is active.
  auto updates = [&] { return tray()->icon_updates.size(); };
  auto menu_item = [&] { return tray()->setup.menu[1].id; };

  publish("m1", storage::SessionState::Recording);
  EXPECT_EQ(menu_item(), "incognito-pause");
  EXPECT_EQ(tray()->setup.tooltip, kIncognitoTooltip);
  // Ready that follows no processing of the same meeting leaves the tray as it is.
  std::size_t before = updates();
  publish("m1", storage::SessionState::Ready);
  publish("m2", storage::SessionState::Processing);
  // Counted after the second meeting's processing, so that whatever its menu change did to the
  // tray is left out and just the first meeting's ready is measured.
  before = updates();
  publish("m1", storage::SessionState::Ready);
  EXPECT_EQ(updates(), before);
  EXPECT_EQ(tray()->setup.tooltip, kIncognitoTooltip);

  // Processing then ready for one meeting: the icon pulses, absent a third of each second.
  publish("m1", storage::SessionState::Processing);
  EXPECT_EQ(menu_item(), "incognito-start");
  EXPECT_FALSE(tray()->setup.menu[1].enabled);
  publish("m1", storage::SessionState::Ready);
  ASSERT_TRUE(testing::wait_until([&] { return tray()->setup.tooltip == kProcessingFinishedTooltip; }));
  // An empty entry is a frame in which the icon was taken away. Waiting for one proves that the
  // animation runs, which the tooltip alone would not.
  ASSERT_TRUE(testing::wait_until([&] {
    const auto record = tray();
    return std::any_of(record->icon_updates.begin(), record->icon_updates.end(), [](const auto& icon) { return !icon; });
  }));
  // Another ready keeps it going; any other state stops it and puts the icon back.
  publish("m2", storage::SessionState::Ready);
  EXPECT_EQ(tray()->setup.tooltip, kProcessingFinishedTooltip);
  publish("m1", storage::SessionState::Idle);
  const auto stopped = tray();
  EXPECT_EQ(stopped->setup.tooltip, kIncognitoTooltip);
  // The pulse may be stopped during a blank or faint frame, so both the icon's presence and its
  // full alphas have to be restored.
  ASSERT_TRUE(stopped->setup.icon);
  EXPECT_EQ(stopped->setup.icon->rgba, fixture_icon());
  // Eight states were published above, repeats of ready included, and each must have reached the
  // windows as an event.
  EXPECT_GE(state_events.load(), 8);
}

TEST_F(IncognitoTest, TheStatusAreaGoneBringsTheWidgetBack) {
  set_icon();
  ASSERT_EQ(enter(), "null");
  // Without its host the tray can no longer be clicked, so incognito has to end by itself or the
  // widget would stay out of reach.
  harness.shell().lose_tray_host(kIncognitoTray);
  ASSERT_TRUE(testing::wait_until([&] { return !incognito->active.load(); }));
  drain();
  EXPECT_TRUE(visible("main"));
  EXPECT_FALSE(tray());
}

TEST_F(IncognitoTest, TheWidgetsNewIconReachesTheTray) {
  set_icon();
  ASSERT_EQ(enter(), "null");
  // 32 × 32 × 4 values, sent as JSON numbers and compared as bytes below. All white differs from
  // the fixture icon, so an unchanged tray would fail.
  std::vector<int> white(4096, 255);
  auto answer = harness.call("update_tray_status_icon", {{"rgba", white}}, CallOptions{.window_label = "main"});
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
  ASSERT_TRUE(tray()->setup.icon);
  EXPECT_EQ(tray()->setup.icon->rgba, std::vector<std::uint8_t>(4096, 255));
}

// The frame depends on the time alone and repeats each second: 0 and 1 give the full icon, while
// 0.25, 0.75 and -0.25 give the same third. At 0.5 there is no icon at all rather than one with
// zero alphas.
TEST(PulseFrameTest, TheIconFadesOutAndBackOnceASecond) {
  const shell::TrayPicture icon{fixture_icon(), 32, 32};
  const struct {
    double seconds;
    bool shown;
    double scale;
  } cases[] = {{0, true, 1.0}, {0.25, true, 1.0 / 3}, {0.5, false, 0}, {0.75, true, 1.0 / 3}, {1.0, true, 1.0},
               {-0.25, true, 1.0 / 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    const auto frame = pulse_frame_icon(icon, c.seconds);
    ASSERT_EQ(frame.has_value(), c.shown);
    if (!frame) continue;
    for (std::size_t at = 0; at < icon.rgba.size(); ++at) {
      const std::uint8_t given = icon.rgba[at];
      std::uint8_t expected = given;
      // Just the fourth byte of a pixel fades; colours stay as given. Transparent pixels are left
      // out because the clamp below would lift them from 0 to 1.
      if (at % 4 == 3 && given != 0) {
        // At a scale of one third, alpha 1 rounds to 0 and the clamp holds it at 1, so a visible
        // pixel does not vanish before the icon does. Alpha 5 gives 1.67, which rounds to 2.
        expected = static_cast<std::uint8_t>(std::clamp(std::round(c.scale * given), 1.0, 255.0));
      }
      ASSERT_EQ(frame->rgba[at], expected) << "byte " << at;
    }
  }
  // The faint end: alpha 1 stays 1, alpha 255 becomes 85, a transparent pixel stays transparent.
  const auto faint = pulse_frame_icon(icon, 0.25);
  // Alpha is the last of four bytes, so index 3 belongs to pixel 0, 7 to pixel 1 and 255 × 4 + 3
  // to pixel 255, whose alphas equal their pixel numbers.
  EXPECT_EQ(faint->rgba[3], 0);
  EXPECT_EQ(faint->rgba[7], 1);
  EXPECT_EQ(faint->rgba[255 * 4 + 3], 85);
}

}  // namespace
}  // namespace quorvil::desktop
