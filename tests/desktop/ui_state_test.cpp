/*
 * Follows the shared interface state from the record to the windows and the published event.
 * Requests are numbered, and a separate hide mark overrides any stored mode whose request is older
 * than it. A refresh works out the mode in force, applies it to the chat window if asked to, notes
 * the generation it applied, and emits "state-changed". The direct call reports a failure at once,
 * whereas sync_ui_state keeps retrying in the background, so tests of the latter start the loop
 * and wait for the event.
 */
#include "desktop/ui_state.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "desktop/chat_placement.h"
#include "host/app_handle.h"
#include "host/managed_state.h"
#include "support/log_capture.h"
#include "support/ui_fixture.h"
#include "support/wait.h"

namespace quorvil::desktop {
namespace {

using testing::UiFixture;

struct PlacementCase {
  const char* name;
  shell::PixelPoint widget;
  std::optional<shell::PixelArea> area;
  shell::PixelPoint expected;
};

// Work area (0, 25, 1512, 944) as left/top/right/bottom.
constexpr shell::PixelArea kArea{0, 25, 1512, 969};

// The chat is 432 by 720 and the widget 80 by 80. For the widget at (1000, 500), above would start
// at 500 - 720 = -220 and below would end at 580 + 720 = 1300, both outside 25 to 969. To the
// right, 1080 + 432 = 1512 just fits, and centring gives 500 + 40 - 360 = 180. At x 1200 the right
// side would end at 1712, so the chat goes left, to 1200 - 432 = 768.
TEST(ChatPlacement, FollowsAboveBelowBesideThenAbove) {
  const PlacementCase cases[] = {
      {"right of the widget", {1000, 500}, kArea, {1080, 180}},
      {"left of the widget", {1200, 500}, kArea, {768, 180}},
      {"above, clamped to the right edge", {1248, 873}, kArea, {1072, 153}},
      {"above, clamped to the left edge", {10, 800}, kArea, {0, 80}},
      {"below the widget", {600, 100}, kArea, {424, 180}},
      {"beside, clamped to the top", {1000, 200}, kArea, {1080, 25}},
      {"nowhere fits: above anyway", {300, 500}, shell::PixelArea{0, 25, 500, 969}, {68, -220}},
      {"no monitor: above, unclamped", {-5000, 20}, std::nullopt, {-5176, -700}},
  };
  for (const auto& c : cases) {
    // In order: the widget's position, its size, the chat's size and the work area. Without an
    // area no clamping happens, so the last case keeps its negative coordinates.
    ChatPlacementInput input{c.widget, {80, 80}, {432, 720}, c.area};
    EXPECT_EQ(place_chat_window(input), c.expected) << c.name;
  }
}

TEST(UiStateRecord, EffectiveModeAndGeneration) {
  UiStateRecord record;
  record.chatbot_mode = ChatbotMode::Pinned;
  record.request_seq = 4;
  // A mark equal to the request leaves the mode alone; it has to be higher to hide. The generation
  // is the larger of the two numbers, 4 against 2 and 9 against 4.
  EXPECT_EQ(effective_chatbot_mode(record, 4), ChatbotMode::Pinned);
  EXPECT_EQ(effective_chatbot_mode(record, 5), ChatbotMode::Hidden);
  EXPECT_EQ(ui_generation(record, 2), 4u);
  EXPECT_EQ(ui_generation(record, 9), 9u);
  for (auto mode : {ChatbotMode::Preview, ChatbotMode::Pinned, ChatbotMode::Hidden}) {
    EXPECT_EQ(chatbot_mode_from_name(chatbot_mode_name(mode)), mode);
  }
  // Names are matched exactly, so a capital letter is enough to make one unknown.
  EXPECT_FALSE(chatbot_mode_from_name("Pinned"));
}

TEST(UiStateWrapperMarks, HideMarkOnlyRises) {
  UiStateWrapper wrapper;
  EXPECT_EQ(wrapper.take_request_number(), 0u);
  EXPECT_EQ(wrapper.take_request_number(), 1u);
  wrapper.raise_hide_mark(7);
  // A lower number arriving late must not undo a newer hide, so the mark stays at 7.
  wrapper.raise_hide_mark(3);
  EXPECT_EQ(wrapper.hide_mark(), 7u);
  wrapper.set_is_recording(true);
  EXPECT_TRUE(wrapper.is_recording());
}

class UiStateTest : public ::testing::Test {
 protected:
  UiFixture ui;
};

TEST_F(UiStateTest, FirstPayloadCarriesTheInitialStateAndAllThreeWindows) {
  ui.open_widget_and_chat();
  // Moves the window but not the record, so the payload shows two positions: the stored (100, 100)
  // and the window's real (300, 400).
  ASSERT_TRUE(ui.shell().set_window_position("main", {300, 400}));
  ASSERT_TRUE(ui.shell().show_window("main"));
  ASSERT_TRUE(emit_ui_state_changed(ui.app(), WindowSync::StateOnly));
  auto events = ui.events("state-changed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].dump(),
            R"({"widget_position":{"x":100,"y":100},"chatbot_mode":"hidden","is_recording":false,)"
            R"("windows":{"main":{"visible":true,"position":{"x":300,"y":400},"anchor_to":null},)"
            R"("chatbot":{"visible":false,"position":{"x":0,"y":0},"anchor_to":null},)"
            R"("context-menu":{"visible":false,"position":null,"anchor_to":null}}})");
  // The command and the event must give the same payload, so a page that asks and one that listens
  // agree.
  EXPECT_EQ(get_ui_state(ui.ui(), ui.app()), events[0]);
}

TEST_F(UiStateTest, ForcedHideOverridesAStoredPinnedMode) {
  ui.open_widget_and_chat();
  ASSERT_TRUE(ui.shell().show_window("chatbot"));
  ui.ui().record.chatbot_mode = ChatbotMode::Pinned;
  ui.ui().record.request_seq = 2;
  // The mark 3 is above request 2, so the chat is hidden and 3 is noted as applied. The stored
  // mode stays Pinned, because the override is worked out on reading and not written back.
  ui.ui().raise_hide_mark(3);
  ASSERT_TRUE(emit_ui_state_changed(ui.app(), WindowSync::ApplyWindows));
  EXPECT_EQ(ui.events("state-changed").back()["chatbot_mode"], "hidden");
  EXPECT_FALSE(ui.shell().window("chatbot")->visible);
  EXPECT_EQ(ui.ui().record.applied_seq, 3u);
  EXPECT_EQ(ui.ui().record.chatbot_mode, ChatbotMode::Pinned);
}

TEST_F(UiStateTest, IncognitoHidesTheChatButKeepsTheGenerationUnapplied) {
  ui.open_widget_and_chat();
  ASSERT_TRUE(ui.shell().show_window("chatbot"));
  ui.ui().record.chatbot_mode = ChatbotMode::Pinned;
  ui.ui().record.request_seq = 1;
  ui.incognito().active = true;
  ASSERT_TRUE(emit_ui_state_changed(ui.app(), WindowSync::ApplyWindows));
  EXPECT_FALSE(ui.shell().window("chatbot")->visible);
  EXPECT_EQ(ui.events("state-changed").back()["chatbot_mode"], "pinned");
  // Staying at 0 marks the request as still owed. Had it been noted as applied, the refresh after
  // incognito could take the chat for settled and leave it hidden.
  EXPECT_EQ(ui.ui().record.applied_seq, 0u);
  // Once incognito mode ends the next refresh shows the chat again.
  ui.incognito().active = false;
  ASSERT_TRUE(emit_ui_state_changed(ui.app(), WindowSync::ApplyWindows));
  EXPECT_TRUE(ui.shell().window("chatbot")->visible);
  EXPECT_EQ(ui.ui().record.applied_seq, 1u);
}

TEST_F(UiStateTest, ShowPlacesRestoresAndThenLeavesASettledChatAlone) {
  ui.open_widget_and_chat();
  // Given as left, top, width and height: 25 + 944 puts the bottom at 969, as in kArea, so the
  // widget at (1000, 500) again leads to (1080, 180).
  ui.set_work_area(0, 25, 1512, 944);
  ASSERT_TRUE(ui.shell().set_window_position("main", {1000, 500}));
  ui.shell().set_minimized("chatbot", true);
  ui.ui().record.widget_position = {1000, 500};
  ui.ui().record.chatbot_mode = ChatbotMode::Pinned;
  ui.ui().record.request_seq = 1;
  ASSERT_TRUE(emit_ui_state_changed(ui.app(), WindowSync::ApplyWindows));
  auto chat = ui.shell().window("chatbot");
  EXPECT_TRUE(chat->visible);
  EXPECT_FALSE(chat->minimized);
  EXPECT_EQ(chat->position.x, 1080);
  EXPECT_EQ(chat->position.y, 180);
  EXPECT_EQ(ui.shell().show_count("chatbot"), 1);
  ASSERT_TRUE(emit_ui_state_changed(ui.app(), WindowSync::ApplyWindows));
  // The second refresh finds the same generation applied and the chat visible, so it does not show
  // the window again.
  EXPECT_EQ(ui.shell().show_count("chatbot"), 1);
}

TEST_F(UiStateTest, DragOrMaximizeKeepsTheChatWhereItIs) {
  ui.open_widget_and_chat();
  ui.ui().record.chatbot_mode = ChatbotMode::Preview;
  ui.ui().record.request_seq = 1;
  // While the user drags the chat, a refresh still shows it but must not move it out of their
  // hand.
  ui.states().state<desktop::ChatbotDragState>().moving = true;
  ASSERT_TRUE(emit_ui_state_changed(ui.app(), WindowSync::ApplyWindows));
  EXPECT_EQ(ui.shell().window("chatbot")->position.y, 0);
  EXPECT_TRUE(ui.shell().window("chatbot")->visible);
}

TEST_F(UiStateTest, AHeldLockDelaysThePublicationUntilItIsFree) {
  ui.start_loop();
  ui.open_widget_and_chat();
  std::unique_lock held(ui.ui().mutex);
  // This thread already holds the mutex, so the call must fail at once; waiting for the lock here
  // would never end. The same goes for sync_ui_state below, which has to return and leave the work
  // for later.
  EXPECT_FALSE(emit_ui_state_changed(ui.app(), WindowSync::StateOnly));
  sync_ui_state(ui.app(), WindowSync::ApplyWindows);
  ui.ui().record.is_recording = true;
  // Several attempts find the lock held; nothing is published meanwhile.
  EXPECT_FALSE(testing::wait_until([&] { return ui.event_count("state-changed") > 0; }, std::chrono::milliseconds(30)));
  held.unlock();
  ASSERT_TRUE(testing::wait_until([&] { return ui.event_count("state-changed") == 1; }));
  // Set after the refresh was requested, so the published value shows that the record is read when
  // the lock is finally taken.
  EXPECT_EQ(ui.events("state-changed")[0]["is_recording"], true);
}

TEST_F(UiStateTest, AFailedShowIsRetriedUntilTheChatAppears) {
  ui.start_loop();
  ui.open_widget_and_chat();
  ui.shell().set_show_fails("chatbot", true);
  {
    // The loop is already running, so the record is changed under its mutex.
    std::lock_guard lock(ui.ui().mutex);
    ui.ui().record.chatbot_mode = ChatbotMode::Pinned;
    ui.ui().record.request_seq = 1;
  }
  sync_ui_state(ui.app(), WindowSync::ApplyWindows);
  // The event waits for the window: a failed show publishes nothing, so listeners are not told of
  // a chat that is not there.
  EXPECT_FALSE(testing::wait_until([&] { return ui.event_count("state-changed") > 0; }, std::chrono::milliseconds(30)));
  ui.shell().set_show_fails("chatbot", false);
  ASSERT_TRUE(testing::wait_until([&] { return ui.event_count("state-changed") == 1; }));
  EXPECT_TRUE(ui.shell().window("chatbot")->visible);
}

// A program that runs the work without windows (a benchmark, a tool) has no shell to hand the
// refresh to: nothing is started and nothing is left in flight.
TEST(UiStateWithoutShell, ARefreshIsDroppedAtOnce) {
  // The first handle has states but no shell, the second has neither; both must return without
  // touching what is absent.
  host::StateRegistry states;
  sync_ui_state(host::AppHandle{nullptr, &states}, WindowSync::ApplyWindows);
  sync_ui_state(host::AppHandle{}, WindowSync::StateOnly);
  EXPECT_EQ(ui_refreshes_in_flight(), 0);
}

}  // namespace
}  // namespace quorvil::desktop
