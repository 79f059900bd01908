// The window event routing on a desktop: a private X server with openbox, the GTK shell with the
// widget, the chat and the settings window, and the program's own window event and close
// handlers. The native inputs dropped on the chat count only in their phase; the focused
// settings window is kept above the others and goes behind once the widget takes the focus; the
// window manager's close button destroys it.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstring>

#include "app/run_events.h"
#include "app/window_event_routing.h"
#include "core/process.h"
#include "host/native_import_selection.h"
#include "sealed_case/ui_check_state.h"
#include "selfcheck/native_drop_observation.h"
#include "shell/close_requests.h"
#include "shell/file_drop.h"
#include "shell/window_events.h"
#include "support/gtk_host.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The X window's property as xprop prints it.
std::string x_property(const testing::GtkHost& host, const std::string& window, const char* property) {
  auto out = core::run_process({.argv = {"xprop", window == "root" ? "-root" : "-id", window, property},
                                .env = {{"DISPLAY", host.x().display()}}},
                               10s);
  return out ? out->out : std::string();
}

// The window manager's close button: WM_DELETE_WINDOW sent to the window.
void request_close(const testing::GtkHost& host, std::uint64_t window) {
  xcb_connection_t* c = xcb_connect(host.x().display().c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  auto atom = [c](const char* name) {
    auto* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return value;
  };
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(window);
  event.type = atom("WM_PROTOCOLS");
  event.data.data32[0] = atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, static_cast<xcb_window_t>(window), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

TEST(WindowRoutingDesktopTest, DropsCountInTheirPhaseAndTheFocusedSettingsWindowStaysAbove) {
  auto* host = testing::GtkHost::get();
  ASSERT_TRUE(host);
  shell::Shell& shell = host->shell();
  const host::AppHandle app{&shell, &host->states()};
  shell::set_window_event_handler(
      [app](std::string_view label, shell::WindowEvent event, std::span<const std::string> dropped) {
        route_window_event(app, label, event, dropped);
      });
  shell::set_close_request_handler([app](std::string_view label) { return handle_close_requested(app, label); });
  ASSERT_TRUE(host->open_widget_and_chat());
  ASSERT_TRUE(host->open_shown("settings", {420, 90}));

  // The workbook, slides and reference dropped on the chat, in its phase and in another.
  testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  fs::create_directories(root / host::kNativeInputsFolder);
  std::string uri_list;
  for (std::size_t i : {1, 2, 3}) {
    const fs::path input = host::native_input_paths(root)[i];
    testing::write_file(input, input.filename().string());
    uri_list += "file://" + input.string() + "\r\n";
  }
  sealed_case::UiCheckState state;
  state.data_root = root;
  state.report.phase = std::string(selfcheck::kChatDropPhase);
  state.native_import = sealed_case::NativeImportRecord{};
  sealed_case::install_ui_check_state(state);
  const auto drop = [&] {
    ASSERT_TRUE(shell.run_on_main_thread(
        [&shell, uri_list] { (void)shell::deliver_file_drop(shell, "chatbot", uri_list, {40, 40}); }));
  };
  drop();
  EXPECT_TRUE(testing::wait_until([] { return sealed_case::ui_check_state()->native_import->chat_drops == 1; }));
  sealed_case::update_ui_check_state([](sealed_case::UiCheckState& s) { s.report.phase = "waiting_for_native_picker"; });
  drop();
  EXPECT_TRUE(testing::wait_until([] { return sealed_case::ui_check_state()->native_import->unexpected_events == 1; }));
  EXPECT_EQ(sealed_case::ui_check_state()->native_import->chat_drops, 1u);
  sealed_case::install_ui_check_state(std::nullopt);

  // Focused, the settings window is kept above; once the widget has the focus it is not, and it
  // lies below the widget and the chat.
  auto settings = shell.native_window_id("settings");
  auto widget = shell.native_window_id("main");
  ASSERT_TRUE(settings && widget);
  const std::string settings_id = std::to_string(*settings);
  ASSERT_TRUE(shell.focus_window("settings"));
  EXPECT_TRUE(testing::wait_until(
      [&] { return x_property(*host, settings_id, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos; }))
      << x_property(*host, settings_id, "_NET_WM_STATE");
  EXPECT_TRUE(testing::pictured(*host, "settings", "routing-settings-above", {"body"}));
  ASSERT_TRUE(shell.focus_window("main"));
  EXPECT_TRUE(testing::wait_until(
      [&] { return x_property(*host, settings_id, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") == std::string::npos; }))
      << x_property(*host, settings_id, "_NET_WM_STATE");
  EXPECT_TRUE(testing::wait_until([&] {
    // Bottom first: the settings window before the widget.
    const std::string stacking = x_property(*host, "root", "_NET_CLIENT_LIST_STACKING");
    char settings_hex[32], widget_hex[32];
    std::snprintf(settings_hex, sizeof settings_hex, "0x%llx", static_cast<unsigned long long>(*settings));
    std::snprintf(widget_hex, sizeof widget_hex, "0x%llx", static_cast<unsigned long long>(*widget));
    const auto below = stacking.find(settings_hex), above = stacking.find(widget_hex);
    return below != std::string::npos && above != std::string::npos && below < above;
  })) << x_property(*host, "root", "_NET_CLIENT_LIST_STACKING");
  // For people: the screen with the settings window behind the chat.
  EXPECT_TRUE(host->x().screenshot(testing::screenshot_folder() / "routing-settings-lowered-screen.png"));

  request_close(*host, *settings);
  EXPECT_TRUE(testing::wait_until([&] { return !shell.window_exists("settings"); })) << "the settings window stayed";
  shell::set_window_event_handler(nullptr);
  shell::set_close_request_handler(nullptr);
}

}  // namespace
}  // namespace quorvil::app
