// The incognito tray's menu over a real recording start (the fake audio source and the fake
// realtime speech service): the items start, pause, resume and finish the meeting as the
// front end's commands do, one action at a time, and a failed action names itself; entering
// hides the meeting calendar and forgets its requests.
#include "app/incognito_menu.h"

#include <gtest/gtest.h>

#include "desktop/incognito.h"
#include "desktop/incognito_tray.h"
#include "desktop/main_thread_call.h"
#include "detection/calendar_state.h"
#include "host/transition_lock.h"
#include "sessions/session_state_publication.h"
#include "support/recording_app.h"
#include "support/wait.h"

namespace quorvil::app {
namespace {

using namespace std::chrono_literals;

// Test bodies start inside incognito mode, entered in SetUp. The helpers read the outcome from
// outside: the tray's record, the meeting folders and the emitted state events.
class IncognitoMenuTest : public recording::RecordingTest {
 protected:
  void SetUp() override {
    // Installed ahead of enter_incognito, so the hooks are in place at the moment of entry, whose
    // effects the calendar fixture below checks.
    install_incognito_hooks(harness.app());
    {
      std::lock_guard lock(incognito().icon_mutex);
      // 32 x 32 pixels at four bytes each make the 4096 bytes.
      incognito().status_icon = desktop::TrayStatusIcon{std::vector<std::uint8_t>(4096, 200), 32, 32};
    }
    ASSERT_TRUE(harness.shell().create_window({.label = "main", .visible = true}));
    ASSERT_TRUE(desktop::call_on_main_thread(harness.app(), [this] { return desktop::enter_incognito(harness.app()); }));
  }
  void TearDown() override { incognito().active.store(false); }

  desktop::IncognitoState& incognito() { return harness.states().state<desktop::IncognitoState>(); }
  std::optional<shell::HeadlessShell::TrayRecord> tray() { return harness.shell().tray(desktop::kIncognitoTray); }
  void choose(const std::string& item) { harness.shell().choose_tray_item(desktop::kIncognitoTray, item); }
  // An empty call that waits its turn on the main thread: when it returns, work queued there
  // earlier has run. A check that something did not happen needs this, or it could pass merely
  // because the work was still waiting.
  bool drained() {
    return static_cast<bool>(desktop::call_on_main_thread(harness.app(), [] { return core::ok(); }));
  }
  // The menu's second item once no action runs.
  bool offers(const std::string& id) {
    // The flag matters as much as the item, since a click made while an action runs is ignored.
    // The record is fetched once per poll, so the id and the enabled mark belong to the same menu.
    return testing::wait_until([&] {
      auto record = tray();
      return record && !incognito().action_in_flight.load() && record->setup.menu[1].id == id &&
             record->setup.menu[1].enabled;
    }, 30s);
  }
  // The whole history since the test began, in order, so a state published twice fails a
  // comparison as surely as a missing one.
  std::vector<std::string> states() {
    std::vector<std::string> seen;
    for (const auto& payload : payloads("session:state_changed")) seen.push_back(payload["state"]);
    return seen;
  }
};

TEST_F(IncognitoMenuTest, TheItemsRecordAMeetingAsTheCommandsDoOneActionAtATime) {
  use_realtime_peer();
  // Two clicks on start: the second comes while the first runs and is ignored.
  choose("incognito-start");
  choose("incognito-start");
  ASSERT_TRUE(offers("incognito-pause"));
  // Had the second click run as well, there would be another folder or another state event.
  EXPECT_EQ(meeting_folders().size(), 1u);
  EXPECT_EQ(states(), std::vector<std::string>{"recording"});
  EXPECT_TRUE(tray()->setup.menu[2].enabled);

  // Each click is followed by a wait for the next item, because a click that came too early would
  // be dropped and the test would stall.
  choose("incognito-pause");
  ASSERT_TRUE(offers("incognito-resume"));
  choose("incognito-resume");
  ASSERT_TRUE(offers("incognito-pause"));
  EXPECT_EQ(states(), (std::vector<std::string>{"recording", "paused", "recording"}));
  // Pausing and resuming must stay with the meeting that the start created, so its id is compared
  // with that of each later event.
  const std::string id = payloads("session:state_changed").front()["sessionId"];
  for (const auto& payload : payloads("session:state_changed")) EXPECT_EQ(payload["sessionId"], id);

  // Finishing waits for a first transcript line, so the meeting has some speech to process.
  ASSERT_TRUE(testing::wait_until([&] { return saw("transcript:line"); }, 30s));
  choose("incognito-finish");
  ASSERT_TRUE(testing::wait_until([&] { return !states().empty() && states().back() == "ready"; }, 60s));
  // Processed in incognito: the tray tells it once the meeting is ready.
  EXPECT_TRUE(testing::wait_until([&] { return tray()->setup.tooltip == desktop::kProcessingFinishedTooltip; }));
  EXPECT_EQ(meeting_folders().size(), 1u);
}

TEST_F(IncognitoMenuTest, OtherIdsAndAnyIdOutsideIncognitoDoNothing) {
  // Only a whole id counts: some of these lack the prefix, and the last one merely begins with a
  // real id.
  for (const char* item : {"incognito-bogus", "incognito-", "start", "restore-quorvil", "incognito-start-now"}) {
    SCOPED_TRACE(item);
    handle_incognito_menu_event(harness.app(), item);
    EXPECT_FALSE(incognito().action_in_flight.load());
    EXPECT_TRUE(incognito().active.load());
  }
  // Only the flag is cleared and the tray stays up. The tray still being there after the queue has
  // drained shows that the restore item did nothing.
  incognito().active.store(false);
  handle_incognito_menu_event(harness.app(), "incognito-start");
  handle_incognito_menu_event(harness.app(), "incognito-restore-quorvil");
  EXPECT_FALSE(incognito().action_in_flight.load());
  ASSERT_TRUE(drained());
  EXPECT_TRUE(meeting_folders().empty());
  EXPECT_TRUE(tray());
  incognito().active.store(true);

  // Show Quorvil leaves incognito mode.
  choose("incognito-restore-quorvil");
  ASSERT_TRUE(testing::wait_until([&] { return !incognito().active.load(); }));
  // The flag may fall before the window and the tray have been dealt with, so the queue is drained
  // before they are looked at.
  ASSERT_TRUE(drained());
  EXPECT_TRUE(harness.shell().window("main")->visible);
  EXPECT_FALSE(tray());
}

TEST_F(IncognitoMenuTest, AFailedActionNamesItselfInTheTooltipUntilTheNextState) {
  {
    // Holding the lock plays another recording transition under way, which makes the finish action
    // fail with the message checked below.
    auto held = host::recording_transition_lock().try_acquire();
    ASSERT_TRUE(held);
    ::testing::internal::CaptureStderr();
    choose("incognito-finish");
    ASSERT_TRUE(testing::wait_until([&] { return tray()->setup.tooltip == desktop::failed_action_tooltip("finish"); }));
    // The tooltip may change before the action is over, so its end is awaited too before the
    // captured output is collected.
    ASSERT_TRUE(testing::wait_until([&] { return !incognito().action_in_flight.load(); }));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("[incognito] finish: Recording transition in progress; retry when it completes"),
              std::string::npos)
        << printed;
  }
  EXPECT_EQ(tray()->setup.tooltip, "Quorvil — finish failed; open Quorvil for details");
  // The failure stays in the tooltip after the lock is released; a newly published state puts the
  // usual text back.
  sessions::publish_session_state(harness.app(), "m1", storage::SessionState::Idle);
  ASSERT_TRUE(drained());
  EXPECT_EQ(tray()->setup.tooltip, desktop::kIncognitoTooltip);
}

// The meeting calendar is open with a meeting to open and a connection set-up waiting when
// incognito mode is entered.
class IncognitoCalendarTest : public IncognitoMenuTest {
 protected:
  void SetUp() override {
    // All of this comes before the base SetUp, which enters incognito mode: a request or window
    // added after it would miss the entry being tested.
    harness.states().manage(calendar);
    {
      std::lock_guard lock(calendar->mutex);
      calendar->pending_open = detection::PendingCalendarOpen{"r", "m", "7", std::chrono::steady_clock::now()};
    }
    {
      // The set-up scope has a mutex of its own, apart from the one that guards the pending open.
      std::lock_guard lock(calendar->connection_setup_mutex);
      calendar->connection_setup_scope = "7";
    }
    ASSERT_TRUE(harness.shell().create_window({.label = "session-calendar", .visible = true}));
    IncognitoMenuTest::SetUp();
  }
  std::shared_ptr<detection::CalendarState> calendar = std::make_shared<detection::CalendarState>();
};

TEST_F(IncognitoCalendarTest, EnteringHidesTheCalendarAndForgetsItsRequests) {
  EXPECT_FALSE(harness.shell().window("session-calendar")->visible);
  {
    std::lock_guard lock(calendar->mutex);
    EXPECT_FALSE(calendar->pending_open);
  }
  {
    std::lock_guard lock(calendar->connection_setup_mutex);
    EXPECT_FALSE(calendar->connection_setup_scope);
  }
  // Comparing the full list of targets shows that the event was sent once, and to the calendar
  // window alone.
  std::vector<std::string> targets;
  for (const auto& event : events()) {
    if (event.event == "calendar:hidden") targets.push_back(event.target);
  }
  EXPECT_EQ(targets, std::vector<std::string>{"session-calendar"});
}

}  // namespace
}  // namespace quorvil::app
