/*
 * Runs the window commands by name through a command harness and checks their answers against the
 * shell's windows and the shared state. The fixture registers its state objects with the harness
 * and keeps pointers to two of them, so a test can read directly what a command wrote. The shell's
 * loop runs on its own thread while the tests call from theirs, which is why some effects are
 * waited for after a command has answered. Placement results depend on the monitor set up with the
 * windows; the last test calls the menu placement function by itself with the same work area.
 */
#include "desktop/window_commands.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "desktop/chat_window_state.h"
#include "desktop/widget_position.h"
#include "support/command_harness.h"
#include "support/wait.h"

namespace quorvil::desktop {
namespace {

using testing::CallOptions;

class WindowCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.states().manage(incognito);
    harness.states().manage(ui);
    harness.states().manage(std::make_shared<desktop::ChatbotMaximizeState>());
    harness.states().manage(std::make_shared<desktop::ChatbotDragState>());
    // Registered before the loop thread starts, so no event of the loop is missed. The counter is
    // atomic because an event may be observed on a thread other than the test's.
    harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      if (event.event == "state-changed") ++state_changes;
    });
    loop = std::thread([this] { harness.shell().run([](const shell::RunEvent&) {}); });
  }

  void TearDown() override {
    // Refreshes still under way are waited for while the loop is running, since after the exit
    // request nothing would serve their work on the main thread.
    testing::wait_until([] { return desktop::ui_refreshes_in_flight() == 0; });
    harness.shell().request_exit(std::nullopt);
    // The loop thread uses the harness through `this`, so it has to end before the members are
    // destroyed; destroying a std::thread that is still joinable would also terminate the process.
    loop.join();
    // The drag id is reached through a free function and outlives the fixture. Clearing it here
    // keeps a test that stopped halfway through a simulated drag from passing that drag on to the
    // next one.
    desktop::native_widget_drag_id() = 0;
  }

  // A failed ASSERT leaves this helper but not the calling test, which then goes on with the
  // windows that were created.
  void open_windows() {
    ASSERT_TRUE(harness.shell().create_window({.label = "main", .width = 80, .height = 80}));
    ASSERT_TRUE(harness.shell().create_window({.label = "chatbot", .width = 432, .height = 720}));
    ASSERT_TRUE(harness.shell().create_window({.label = "context-menu", .width = 160, .height = 140}));
    shell::MonitorInfo monitor;
    monitor.geometry = {{0, 0}, {1512, 982}};
    // Given as origin and size: the bottom edge is 25 + 944 = 969 and the right edge 1512. The
    // expected positions in the tests are worked out from these edges.
    monitor.work_area = {{0, 25}, {1512, 944}};
    harness.shell().set_monitors({monitor});
  }

  core::Json call_ok(const std::string& name, core::Json args, const std::string& window = "main") {
    auto answer = harness.call(name, std::move(args), CallOptions{.window_label = window});
    EXPECT_TRUE(answer) << answer.error().message;
    // The missing answer has already been recorded as a failure; null just lets the test go on
    // without dereferencing it.
    if (!answer) return nullptr;
    EXPECT_TRUE(answer->ok) << name << ": " << answer->error_text();
    return answer->value;
  }

  // Expects the command to answer with an error. A call that gets no answer at all also fails the
  // expectation, and then yields an empty text.
  std::string call_error(const std::string& name, core::Json args, const std::string& window = "main") {
    auto answer = harness.call(name, std::move(args), CallOptions{.window_label = window});
    EXPECT_TRUE(answer && !answer->ok);
    return answer ? answer->error_text() : "";
  }

  // The label must name an open window, because the result is dereferenced.
  shell::Point position(std::string_view label) { return harness.shell().window(label)->position; }

  testing::CommandHarness harness;
  std::shared_ptr<desktop::IncognitoState> incognito = std::make_shared<desktop::IncognitoState>();
  std::shared_ptr<UiStateWrapper> ui = std::make_shared<UiStateWrapper>();
  std::atomic<int> state_changes{0};
  std::thread loop;
};

TEST_F(WindowCommandsTest, PreviewFromTheWidgetOpensTheChatBesideIt) {
  open_windows();
  EXPECT_EQ(call_ok("show_chatbot", {{"mode", "preview"}}), nullptr);
  ASSERT_TRUE(testing::wait_until([&] { return harness.shell().window("chatbot")->visible; }));
  // The event is awaited separately from the visible window, as neither has to be there when the
  // command answers.
  ASSERT_TRUE(testing::wait_until([&] { return state_changes.load() > 0; }));
  // With its window closed, the context menu must still have an entry in the state, holding the
  // values of a window that is not there.
  ASSERT_TRUE(harness.shell().close_window("context-menu"));
  auto state = call_ok("get_ui_state", core::Json::object());
  EXPECT_EQ(state["chatbot_mode"], "preview");
  EXPECT_EQ(state["windows"]["chatbot"]["visible"], true);
  EXPECT_EQ(state["windows"]["context-menu"], core::Json::parse(R"({"visible":false,"position":null,"anchor_to":null})"));
  // Widget at (100, 100): the chat goes below it, centred and kept inside the work area.
  EXPECT_EQ(position("chatbot").x, 0);
  // The y is the widget's top plus its height, 100 + 80 = 180. Centring the 432 wide chat on the
  // widget would give x = 100 + 40 - 216 = -76, which the work area's left edge raises to 0.
  EXPECT_EQ(position("chatbot").y, 180);
  // The widget releases its hold; nobody else holds the preview, so the chat closes.
  call_ok("hide_chatbot", core::Json::object());
  EXPECT_TRUE(testing::wait_until([&] { return !harness.shell().window("chatbot")->visible; }));
}

TEST_F(WindowCommandsTest, ModeArgumentsAreStrictAboutTheirNames) {
  open_windows();
  // A mode may also be written as an object with the mode's name as its key and null as its value,
  // equal to the plain string.
  call_ok("show_chatbot", {{"mode", {{"pinned", nullptr}}}});
  EXPECT_TRUE(testing::wait_until([&] { return harness.shell().window("chatbot")->visible; }));
  // Names are matched with their case, so a capital letter makes the mode unknown, and the error
  // lists the accepted spellings.
  auto error = call_error("show_chatbot", {{"mode", "Pinned"}});
  EXPECT_NE(error.find("unknown variant `Pinned`"), std::string::npos) << error;
  EXPECT_NE(error.find("`preview`, `pinned`, `hidden`"), std::string::npos) << error;
}

TEST_F(WindowCommandsTest, IncognitoModeIgnoresShowAndToggle) {
  open_windows();
  call_ok("update_tray_status_icon", {{"rgba", std::vector<int>(4096, 255)}});
  call_ok("enter_incognito_mode", core::Json::object());
  EXPECT_EQ(call_ok("is_incognito_mode", core::Json::object()), true);
  // Both commands still answer without an error in incognito mode; what shows that they were
  // ignored is the chat mode staying hidden.
  call_ok("show_chatbot", {{"mode", "pinned"}});
  call_ok("toggle_chatbot", core::Json::object());
  EXPECT_EQ(ui->record.chatbot_mode, ChatbotMode::Hidden);
  EXPECT_FALSE(harness.shell().window("main")->visible);
}

TEST_F(WindowCommandsTest, TheWidgetIsKeptInsideTheWorkArea) {
  open_windows();
  ASSERT_TRUE(harness.shell().set_window_position("main", {200, 200}));
  call_ok("set_widget_position", {{"x", 5000}, {"y", -3000}});
  // The largest x that keeps the 80 pixel widget inside is 1512 - 80 = 1432, and the smallest y is
  // the work area's top, 25.
  EXPECT_EQ(ui->record.widget_position, (shell::PixelPoint{1432, 25}));
  EXPECT_EQ(position("main").x, 1432);
  EXPECT_EQ(position("main").y, 25);

  // During a native drag the clamped point is recorded but the widget is not moved back.
  desktop::native_widget_drag_id() = 7;
  call_ok("set_widget_position", {{"x", -50}, {"y", 300}});
  EXPECT_EQ(ui->record.widget_position, (shell::PixelPoint{0, 300}));
  EXPECT_EQ(position("main").x, 1432);
  // The record now says 0 while the window is at 1432, so a reanchoring that ignored the drag
  // would show up as a jump to the recorded place.
  call_ok("reanchor_widget", core::Json::object());
  EXPECT_EQ(position("main").x, 1432);
  desktop::native_widget_drag_id() = 0;

  // A minimized widget keeps what it had.
  harness.shell().set_minimized("main", true);
  call_ok("set_widget_position", {{"x", 10}, {"y", 500}});
  EXPECT_EQ(ui->record.widget_position, (shell::PixelPoint{0, 300}));

  auto error = call_error("set_widget_position", {{"x", 1.5}, {"y", 0}});
  EXPECT_FALSE(error.empty());
  // Unlike 5000 above, which is clamped, 3000000000 does not fit a signed 32-bit integer (at most
  // 2147483647) and is refused, as is the fraction before it.
  error = call_error("set_widget_position", {{"x", 3000000000LL}, {"y", 0}});
  EXPECT_FALSE(error.empty());
}

TEST_F(WindowCommandsTest, TrayIconNeedsTheWidgetAndExactlyOneIconOfBytes) {
  std::vector<int> icon(4096, 255);
  // The icon is valid, so the refusal can come just from the calling window's label. No window has
  // to be open for that check.
  EXPECT_EQ(call_error("update_tray_status_icon", {{"rgba", icon}}, "chatbot"), "Only the widget can update tray status");
  // One byte either side of 32 * 32 * 4 = 4096, the length of a 32x32 icon with four bytes a
  // pixel.
  for (std::size_t size : {4095u, 4097u}) {
    std::vector<int> wrong(size, 1);
    EXPECT_EQ(call_error("update_tray_status_icon", {{"rgba", wrong}}), "Expected a 32x32 RGBA icon");
  }
  EXPECT_EQ(call_ok("update_tray_status_icon", {{"rgba", icon}}), nullptr);
  std::lock_guard lock(incognito->icon_mutex);
  ASSERT_TRUE(incognito->status_icon);
  EXPECT_EQ(incognito->status_icon->width, 32u);
}

TEST_F(WindowCommandsTest, TheContextMenuOpensTowardsTheInsideOfTheWorkArea) {
  open_windows();
  call_ok("show_context_menu", {{"x", 1502}, {"y", 400}});
  // 1502 + 160 would pass the right edge at 1512, so the menu opens to the left of the pointer.
  EXPECT_EQ(position("context-menu").x, 1502 - 160);
  EXPECT_EQ(position("context-menu").y, 400);
  EXPECT_TRUE(harness.shell().window("context-menu")->visible);
  EXPECT_TRUE(harness.shell().window("context-menu")->focused);
  call_ok("show_context_menu", {{"x", 300}, {"y", 3}});
  // The pointer at y = 3 is above the work area, so the menu's top is moved down to 25.
  EXPECT_EQ(position("context-menu").y, 25);
  call_ok("hide_context_menu", core::Json::object());
  EXPECT_FALSE(harness.shell().window("context-menu")->visible);
}

TEST(ContextMenuPlacement, FlipsThenClamps) {
  // Left, top, right and bottom edges, not a size.
  const shell::PixelArea area{0, 25, 1512, 969};
  EXPECT_EQ(place_context_menu({1502, 400}, {160, 140}, area), (shell::PixelPoint{1342, 400}));
  // 900 + 140 = 1040 passes the bottom edge at 969, so the menu opens upwards from the pointer, at
  // 900 - 140 = 760.
  EXPECT_EQ(place_context_menu({300, 900}, {160, 140}, area), (shell::PixelPoint{300, 760}));
  EXPECT_EQ(place_context_menu({-40, 3}, {160, 140}, area), (shell::PixelPoint{0, 25}));
}

}  // namespace
}  // namespace quorvil::desktop
