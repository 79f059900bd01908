// A window of the program destroyed by another X client, as `xdotool windowclose` does (a plain
// DestroyWindow, no close request): the window reads as closed by the person, by the program's
// own close path, and the rest of the program goes on and can show it again. The focused
// settings window opened by its command, then the shown chat and a file panel, on a desktop
// with openbox and the program's own window event and close handlers. GDK ends a process on an
// X error it was not told to expect, so the program runs in a child process.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>

#include "app/run_events.h"
#include "app/shell_assembly.h"
#include "app/window_event_routing.h"
#include "app/window_title_catalog.h"
#include "desktop/incognito.h"
#include "desktop/ui_state.h"
#include "desktop/utility_windows.h"
#include "shell/close_requests.h"
#include "shell/window_events.h"
#include "support/child_output.h"
#include "support/gtk_host.h"
#include "support/wait.h"

namespace quorvil::app {
namespace {

using namespace std::chrono_literals;

constexpr const char* kOpenSettings = "return await window.__QUORVIL_IPC__.invoke('show_settings_window');";

// Another client's DestroyWindow on `window`, sent and answered before this returns.
void destroy_from_outside(const testing::GtkHost& host, std::uint64_t window) {
  xcb_connection_t* c = xcb_connect(host.x().display().c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  xcb_generic_error_t* error = xcb_request_check(c, xcb_destroy_window_checked(c, static_cast<xcb_window_t>(window)));
  EXPECT_EQ(error, nullptr) << "the window was not destroyed";
  std::free(error);
  xcb_disconnect(c);
}

// Run by the case below in a process of its own.
TEST(ForeignWindowDestroyChild, DISABLED_TheProgramGoesOn) {
  auto* host = testing::GtkHost::get();
  ASSERT_TRUE(host);
  shell::Shell& shell = host->shell();
  const host::AppHandle app{&shell, &host->states()};
  (void)host->state<desktop::UiStateWrapper>();
  (void)host->state<desktop::IncognitoState>();
  auto windows = host->context().config.windows;
  adjust_window_definitions(windows, WebViewProfile::AsDeclared);
  (void)host->states().try_manage(std::make_shared<desktop::WindowDefinitions>(desktop::WindowDefinitions{windows}));
  install_window_titles(app);
  shell::set_window_event_handler(
      [app](std::string_view window, shell::WindowEvent event, std::span<const std::string> dropped) {
        route_window_event(app, window, event, dropped);
      });
  shell::set_close_request_handler([app](std::string_view window) { return handle_close_requested(app, window); });
  ASSERT_TRUE(host->open_widget_and_chat());

  // The settings window as its command opens it: shown, focused and kept above.
  ASSERT_EQ(host->eval("chatbot", kOpenSettings), core::Json());
  ASSERT_TRUE(testing::wait_until([&] {
    auto state = shell.window_state("settings");
    return state && state->visible && state->focused && state->always_on_top;
  })) << "the settings window was not focused";

  // Losing the focus, the settings window is read and put back below: by then it is gone.
  auto native = shell.native_window_id("settings");
  ASSERT_TRUE(native);
  destroy_from_outside(*host, *native);
  EXPECT_TRUE(testing::wait_until([&] { return !shell.window_exists("settings"); })) << "the window stayed";

  // The rest goes on: the chat's page still answers, and its command opens the settings window
  // anew, which can be read and focused.
  ASSERT_EQ(host->eval("chatbot", kOpenSettings), core::Json());
  EXPECT_TRUE(testing::wait_until([&] {
    auto state = shell.window_state("settings");
    return state && state->visible;
  })) << "the settings window was not shown";
  EXPECT_TRUE(shell.focus_window("settings"));
  EXPECT_TRUE(shell.window_level("settings"));
  EXPECT_EQ(host->eval("chatbot", "return 6 * 7;"), core::Json(42));

  // The shown chat: closed by the person it is hidden, kept for the widget to show again. Gone,
  // it is made anew, hidden, and the widget's command shows it.
  auto chat = shell.native_window_id("chatbot");
  ASSERT_TRUE(chat);
  destroy_from_outside(*host, *chat);
  // (A window never shown has no X window yet.)
  EXPECT_TRUE(testing::wait_until([&] {
    auto made = shell.native_window_id("chatbot");
    return shell.is_window_visible("chatbot") == false && (!made || *made != *chat);
  })) << "the chat was not made anew, hidden";
  EXPECT_EQ(host->eval("main", "return 6 * 7;"), core::Json(42));
  auto shown = host->eval("main", "return await window.__QUORVIL_IPC__.invoke('show_chatbot', {mode: 'pinned'});");
  ASSERT_TRUE(shown) << shown.error().message;
  EXPECT_TRUE(testing::wait_until([&] { return shell.is_window_visible("chatbot") == true; }))
      << "the chat was not shown again";
  EXPECT_TRUE(testing::wait_until([&] {
    auto answer = host->eval("chatbot", "return !!window.__QUORVIL_IPC__ && 6 * 7;", 5s);
    return answer && *answer == core::Json(42);
  })) << "the chat's page did not run again";

  // The file panel asked from the chat: gone, it is cancelled and chooses nothing.
  std::set<std::uint64_t> own;
  for (const char* label : {"main", "chatbot", "settings"}) {
    if (auto id = shell.native_window_id(label)) own.insert(*id);
  }
  auto chosen = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
  auto answer = chosen->get_future();
  shell.pick_file({"Choose a recording to import", "Audio", {"wav"}},
                  [chosen](auto path) { chosen->set_value(std::move(path)); });
  std::uint64_t panel = 0;
  ASSERT_TRUE(testing::wait_until([&] {
    auto active = host->x().active_window();
    panel = active ? *active : 0;
    return panel != 0 && !own.contains(panel);
  })) << "the panel did not take the focus";
  destroy_from_outside(*host, panel);
  ASSERT_EQ(answer.wait_for(120s), std::future_status::ready) << "the panel's choice never came";
  EXPECT_EQ(answer.get(), std::nullopt);
  EXPECT_EQ(host->eval("chatbot", "return 6 * 7;"), core::Json(42));
  shell::set_window_event_handler(nullptr);
  shell::set_close_request_handler(nullptr);
}

TEST(ForeignWindowDestroyDesktopTest, TheSettingsWindowAndTheChatReadAsClosedAndTheProgramGoesOn) {
  // The child's output goes where this test's does: how it ended shows there.
  auto child = testing::disabled_test_child("ForeignWindowDestroyChild.DISABLED_TheProgramGoesOn", {});
  child.pipe_stdout = false;
  EXPECT_TRUE(testing::child_succeeds(child, 240s));
}

}  // namespace
}  // namespace quorvil::app
