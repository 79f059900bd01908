// The titles of the meeting apps' windows on a private X server whose client list the test
// publishes as a window manager does: the viewable normal windows of each process in the
// window manager's order, 16 distinct ones a process and 64 in all.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_set>

#include "core/process.h"
#include "detection/audio_session_observer.h"
#include "platform/audio/linux/pulse_sessions.h"
#include "platform/processes/executable_name.h"
#include "platform/windows/linux/x11_window_list.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_server.h"

namespace quorvil::detection {
namespace meeting_app_windows_test {

using namespace std::chrono_literals;

// Another program's windows, made through a connection of the test's own.
class Windows {
 public:
  explicit Windows(const std::string& display) : m_c(xcb_connect(display.c_str(), nullptr)) {
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
  }
  ~Windows() { xcb_disconnect(m_c); }
  bool ok() const { return xcb_connection_has_error(m_c) == 0; }

  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                        nullptr);
    xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
  }

  // A top-level window of process `pid`, mapped unless `shown` is false (as a minimised
  // window is), listed in the window manager's client list; `type` names its
  // _NET_WM_WINDOW_TYPE.
  xcb_window_t open(std::uint32_t pid, const std::string& title, const char* type = nullptr, bool shown = true,
                    xcb_window_t parent = XCB_WINDOW_NONE) {
    auto window = xcb_generate_id(m_c);
    xcb_create_window(m_c, XCB_COPY_FROM_PARENT, window, parent == XCB_WINDOW_NONE ? m_root : parent, 0, 0, 40, 40, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    if (type) {
      auto value = atom(type);
      xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                          &value);
    }
    if (shown) xcb_map_window(m_c, window);
    m_listed.push_back(window);
    xcb_flush(m_c);
    return window;
  }

  // A mapped frame, as a window manager puts around a client window.
  xcb_window_t frame() {
    auto window = xcb_generate_id(m_c);
    xcb_create_window(m_c, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 60, 60, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(m_c, window);
    xcb_flush(m_c);
    return window;
  }
  void set_title(xcb_window_t window, const std::string& title) {
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    xcb_flush(m_c);
  }
  void show(xcb_window_t window, bool shown) {
    if (shown) xcb_map_window(m_c, window);
    else xcb_unmap_window(m_c, window);
    xcb_flush(m_c);
  }

  // The test plays the window manager: it publishes the windows in the order they were made.
  void publish_client_list() {
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                        static_cast<std::uint32_t>(m_listed.size()), m_listed.data());
    xcb_flush(m_c);
  }

  std::vector<xcb_window_t> client_list() {
    auto* reply = xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, m_root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 8192), nullptr);
    std::vector<xcb_window_t> windows;
    if (reply && reply->format == 32) {
      const auto* data = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
      windows.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return windows;
  }

  bool viewable(xcb_window_t window) {
    auto* reply = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr);
    bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
  }

 private:
  xcb_connection_t* m_c;
  xcb_window_t m_root = 0;
  std::vector<xcb_window_t> m_listed;
};

std::vector<std::string> numbered(const std::string& prefix, int first, int last) {
  std::vector<std::string> titles;
  for (int i = first; i <= last; ++i) titles.push_back(prefix + std::to_string(i));
  return titles;
}

TEST(MeetingAppWindowsTest, KeepsSixteenTitlesAProcessAndSixtyFourInAll) {
  testing::PulseServer pulse;
  ASSERT_TRUE(pulse.running()) << pulse.error();
  auto x = testing::XServer::start(false);
  ASSERT_TRUE(x) << x.error().message;
  testing::TempDir dir;
  std::filesystem::copy_file(*core::find_program("pacat"), dir / "zoom");

  std::vector<core::ChildProcess> recorders;
  for (int i = 0; i < 5; ++i) {
    auto child = core::ChildProcess::spawn({.argv = {(dir / "zoom").string(), "-r", "--raw"}, .null_stdio = true});
    ASSERT_TRUE(child) << child.error().message;
    recorders.push_back(std::move(*child));
  }

  Windows windows((*x)->display());
  ASSERT_TRUE(windows.ok());
  const auto first = static_cast<std::uint32_t>(recorders[0].pid());
  auto dialog = windows.open(first, "Settings", "_NET_WM_WINDOW_TYPE_DIALOG");
  auto minimised = windows.open(first, "Minimised call", nullptr, false);
  // Twenty windows with one title twice: the first sixteen distinct ones count.
  windows.open(first, "Call 1");
  for (const auto& title : numbered("Call ", 1, 19)) windows.open(first, title);
  for (int i = 1; i < 5; ++i) {
    for (const auto& title : numbered("P" + std::to_string(i) + " ", 1, 20)) {
      windows.open(static_cast<std::uint32_t>(recorders[i].pid()), title);
    }
  }
  windows.publish_client_list();
  ASSERT_EQ(windows.client_list().size(), 102u);
  ASSERT_FALSE(windows.viewable(minimised));
  ASSERT_TRUE(windows.viewable(dialog));

  AudioSessionObserver observer({.audio = [] { return platform::audio::linux_pulse::make_pulse_session_source(); },
                                 .windows = [&] { return platform::make_x11_window_list((*x)->display()); },
                                 .executable_name = [](std::int32_t pid) { return platform::executable_name(pid); },
                                 .own_pid = static_cast<std::int32_t>(::getpid())});
  auto lease = observer.lease();
  std::map<std::string, std::vector<std::string>> expected = {
      {"zoom:" + std::to_string(recorders[0].pid()), numbered("Call ", 1, 16)}};
  for (int i = 1; i < 5; ++i) {
    expected["zoom:" + std::to_string(recorders[i].pid())] =
        i < 4 ? numbered("P" + std::to_string(i) + " ", 1, 16) : std::vector<std::string>{};
  }
  std::map<std::string, std::vector<std::string>> seen;
  EXPECT_TRUE(testing::wait_until(
      [&] {
        auto snapshot = observer.snapshot();
        seen.clear();
        if (snapshot && snapshot->processes) {
          for (const auto& p : *snapshot->processes) seen[p.key] = p.window_titles;
        }
        return seen == expected;
      },
      30s));
  EXPECT_EQ(seen, expected);
}

// The list is kept between questions: each change the display tells of shows in the next
// answers, a client's own, its frame's and the client list's.
TEST(MeetingAppWindowsTest, TheListFollowsTitlesMappingAndTheClientList) {
  auto x = testing::XServer::start(false);
  ASSERT_TRUE(x) << x.error().message;
  Windows windows((*x)->display());
  ASSERT_TRUE(windows.ok());
  const std::uint32_t pid = 4242;
  const auto frame = windows.frame();
  const auto call = windows.open(pid, "Call", nullptr, true, frame);
  windows.publish_client_list();
  auto list = platform::make_x11_window_list((*x)->display());
  auto titles_become = [&](std::vector<std::string> expected) {
    std::vector<std::string> titles;
    const bool seen = testing::wait_until([&] {
      titles.clear();
      auto listed = list->client_windows({static_cast<std::int32_t>(pid)});
      for (const auto& window : listed.value_or(std::vector<platform::ClientWindow>{})) titles.push_back(window.title);
      return titles == expected;
    });
    EXPECT_EQ(titles, expected);
    return seen;
  };
  ASSERT_TRUE(titles_become({"Call"}));
  windows.set_title(call, "Weekly call");
  EXPECT_TRUE(titles_become({"Weekly call"}));
  windows.show(frame, false);
  EXPECT_TRUE(titles_become({}));
  windows.show(frame, true);
  EXPECT_TRUE(titles_become({"Weekly call"}));
  windows.show(call, false);
  EXPECT_TRUE(titles_become({}));
  windows.show(call, true);
  windows.open(pid, "Chat");
  EXPECT_TRUE(titles_become({"Weekly call"}));
  windows.publish_client_list();
  EXPECT_TRUE(titles_become({"Weekly call", "Chat"}));
}

// The owners of the listed windows: every window of the client list counts, shown or not and
// of any type (a minimised call window is still a meeting's window), and the owners follow the
// list.
TEST(MeetingAppWindowsTest, OwnersAreThoseOfEveryListedWindow) {
  auto x = testing::XServer::start(false);
  ASSERT_TRUE(x) << x.error().message;
  Windows windows((*x)->display());
  ASSERT_TRUE(windows.ok());
  auto list = platform::make_x11_window_list((*x)->display());
  auto owners_become = [&](std::unordered_set<std::int32_t> expected) {
    std::optional<std::unordered_set<std::int32_t>> owners;
    const bool seen = testing::wait_until([&] { return (owners = list->window_owners()) == expected; });
    EXPECT_EQ(owners.value_or(std::unordered_set<std::int32_t>{}), expected);
    return seen;
  };
  windows.publish_client_list();
  ASSERT_TRUE(owners_become({}));
  windows.open(10, "Editor");
  windows.open(20, "Minimised call", nullptr, false);
  windows.open(30, "Settings", "_NET_WM_WINDOW_TYPE_DIALOG");
  EXPECT_TRUE(owners_become({}));  // not listed yet
  windows.publish_client_list();
  EXPECT_TRUE(owners_become({10, 20, 30}));
  EXPECT_EQ(list->client_windows({10, 20, 30}), (std::vector<platform::ClientWindow>{{10, "Editor"}}));
}

}  // namespace meeting_app_windows_test
}  // namespace quorvil::detection
