#include "platform/accessibility/linux/atspi_tree.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/accessibility/fake/json_accessibility_tree.h"
#include "roster_reader/accessibility_walk.h"
#include "roster_reader/roster_scan.h"
#include "support/accessibility_desktop.h"
#include "support/ax_tree_fixture.h"
#include "support/child_output.h"
#include "support/temp_dir.h"

namespace quorvil::roster_reader {
namespace atspi_tree_test {

using nlohmann::json;
using platform::AxCode;
using platform::AxElement;
using Reason = observation::ScanUnavailableReason;

ScanDeadline later() { return std::chrono::steady_clock::now() + std::chrono::hours(1); }

// The web area's address and the snapshot under it, as a scan reads a browser window.
struct Reading {
  std::optional<std::string> address;
  AxNode snapshot;
  bool operator==(const Reading&) const = default;
};

Reading read_window(platform::AccessibilityTree& tree, const AxElement& window) {
  std::size_t budget = kWebAreaBudget;
  auto web = find_web_area(tree, window, 0, budget, later());
  EXPECT_TRUE(web && *web);
  if (!web || !*web) return {};
  auto address = read_teams_web_url(tree, **web);
  EXPECT_TRUE(address);
  std::size_t counter = 0;
  auto snapshot = walk_tree(tree, **web, 0, counter, later());
  EXPECT_TRUE(snapshot) << static_cast<int>(snapshot.error());
  return {address.value_or(std::nullopt), snapshot.value_or(AxNode{})};
}

Reading read_fixture(const std::filesystem::path& fixture) {
  auto tree = platform::JsonAccessibilityTree::load(testing::read_file(fixture));
  EXPECT_TRUE(tree);
  auto app = (*tree)->application(platform::JsonAccessibilityTree::kDefaultPid);
  auto windows = read_element_list(**tree, *app.value, platform::AxList::Windows, false);
  return read_window(**tree, windows->front());
}

std::optional<bool> desktop_status(const char* property) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return std::nullopt;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                                "Get", g_variant_new("(ss)", "org.a11y.Status", property),
                                                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool on = g_variant_get_boolean(value) != FALSE;
  g_variant_unref(value);
  g_variant_unref(reply);
  return on;
}

void expect_passes_in_private_desktop(std::string_view test) {
  if (!testing::accessibility_desktop_available()) GTEST_SKIP() << "dbus-run-session or at-spi-bus-launcher is missing";
  auto run = testing::run_in_accessibility_desktop(testing::disabled_test_child(test, {}));
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_TRUE(run->status.success() && run->out.find("[  PASSED  ] 1 test") != std::string::npos)
      << run->out << run->err;
}

TEST(AtspiTreeTest, AWindowReadOverAtSpiGivesTheSnapshotOfItsFixture) {
  expect_passes_in_private_desktop("AtspiDesktopChild.DISABLED_ReadsTheFixtureWindow");
}
TEST(AtspiTreeTest, TheFirstRequestTurnsTheDesktopSwitchOnOnceAndStartsNoScreenReader) {
  expect_passes_in_private_desktop("AtspiDesktopChild.DISABLED_TurnsTheSwitchOn");
}
TEST(AtspiTreeTest, AWindowStartedWithoutTheBridgeIsReadOnlyAfterARestart) {
  expect_passes_in_private_desktop("AtspiDesktopChild.DISABLED_ReadsARestartedWindow");
}

TEST(AtspiTreeTest, WholeScansOfTheWindowsShownAnswerAsOverTheFixtures) {
  expect_passes_in_private_desktop("AtspiDesktopChild.DISABLED_ScansTheWindowsShown");
}

// libatspi ends a process that asks it without a bus; the tree answers instead, each time.
TEST(AtspiTreeTest, WithoutAnAccessibilityBusEveryInitialisationAsksForPermission) {
  for (const char* variable : {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"}) {
    auto child = testing::disabled_test_child("AtspiDesktopChild.DISABLED_AnswersWithoutABus",
                                              {{variable, "unix:path=/nonexistent/bus"}, {"DISPLAY", std::nullopt}});
    auto run = core::run_process(std::move(child), std::chrono::minutes(1));
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_TRUE(run->status.success() && run->out.find("[  PASSED  ] 1 test") != std::string::npos)
        << variable << ": " << run->out << run->err;
  }
}

// Inside the private desktop.
TEST(AtspiDesktopChild, DISABLED_ReadsTheFixtureWindow) {
  const auto fixture = testing::accessibility_fixture("call_window.json");
  auto window = testing::AccessibleWindow::start(fixture);
  ASSERT_TRUE(window) << window.error().message;
  auto tree = platform::open_atspi_tree();
  ASSERT_TRUE(init_accessibility(*tree));
  const auto processes = tree->processes();
  EXPECT_NE(std::find(processes.begin(), processes.end(), platform::AxProcess{window->pid(), "chromium"}),
            processes.end());
  auto frame = testing::wait_for_accessible_window(*tree, window->pid());
  ASSERT_TRUE(frame) << frame.error().message;
  const Reading read = read_window(*tree, *frame);
  EXPECT_EQ(read.address, "https://teams.microsoft.com/v2/?meetingjoin=true");
  EXPECT_EQ(read, read_fixture(fixture));
  // The same web area found again is the same element.
  std::size_t budget = kWebAreaBudget;
  auto first = find_web_area(*tree, *frame, 0, budget, later());
  budget = kWebAreaBudget;
  auto again = find_web_area(*tree, *frame, 0, budget, later());
  ASSERT_TRUE(first && *first && again && *again);
  EXPECT_EQ(**first, **again);
}

TEST(AtspiDesktopChild, DISABLED_TurnsTheSwitchOn) {
  auto tree = platform::open_atspi_tree();
  ASSERT_TRUE(init_accessibility(*tree));
  EXPECT_EQ(tree->accessibility_switch().value, false);
  std::set<int> requested;
  ::testing::internal::CaptureStderr();
  request_web_accessibility(*tree, 4711, requested);
  request_web_accessibility(*tree, 4711, requested);
  request_web_accessibility(*tree, 4712, requested);  // the switch is on now: nothing to do
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[meeting-speakers] Teams accessibility requested pid=4711 status=0\n");
  EXPECT_EQ(requested, std::set<int>{4711});
  EXPECT_EQ(tree->accessibility_switch().value, true);
  EXPECT_EQ(desktop_status("IsEnabled"), true);
  EXPECT_EQ(desktop_status("ScreenReaderEnabled"), false);
}

TEST(AtspiDesktopChild, DISABLED_ReadsARestartedWindow) {
  const auto fixture = testing::accessibility_fixture("call_window.json");
  auto tree = platform::open_atspi_tree();
  ASSERT_TRUE(init_accessibility(*tree));
  {
    auto hidden = testing::AccessibleWindow::start(fixture, "chromium", false);
    ASSERT_TRUE(hidden) << hidden.error().message;
    const auto processes = tree->processes();
    EXPECT_NE(std::find(processes.begin(), processes.end(), platform::AxProcess{hidden->pid(), "chromium"}),
              processes.end());
    EXPECT_EQ(tree->application(hidden->pid()).code, AxCode::NoValue);
  }
  auto shown = testing::AccessibleWindow::start(fixture);
  ASSERT_TRUE(shown) << shown.error().message;
  auto frame = testing::wait_for_accessible_window(*tree, shown->pid());
  ASSERT_TRUE(frame) << frame.error().message;
  EXPECT_EQ(read_window(*tree, *frame), read_fixture(fixture));
}

// One scan request as the reader serves it, its progress replies dropped.
observation::TeamsScan scan_once(ReaderState& state, platform::AccessibilityTree& tree) {
  const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ProgressSink progress(sink, 1, "0123456789abcdef0123456789abcdef");
  auto scanned = scan_request(state, tree, progress);
  ::close(sink);
  return scanned;
}

// A browser window showing the web gallery call, with `change` made to every element of its
// web area's subtree.
json call_window_with(const std::function<void(json&)>& change) {
  json web = testing::roster_fixture("web_gallery");
  std::function<void(json&)> each = [&](json& node) {
    change(node);
    if (node.contains("children")) {
      for (json& child : node["children"]) each(child);
    }
  };
  each(web);
  return {{"role", "AXWindow"}, {"title", "Teams"}, {"children", json::array({web})}};
}

TEST(AtspiDesktopChild, DISABLED_ScansTheWindowsShown) {
  const json call = call_window_with([](json&) {});
  const json without_hangup = call_window_with([](json& node) {
    if (node.value("id", "") == "hangup-button") node.erase("id");
  });
  const json elsewhere = call_window_with([](json& node) {
    if (node.contains("url")) node["url"] = "https://teams.example.com/v2/";
  });
  // What a scan of the same window answers over the JSON tree.
  auto fake = platform::JsonAccessibilityTree::load(
      json{{"processes", {{{"pid", 7}, {"name", "chromium"}, {"windows", {call}}}}},
           {"accessibility_bus", true},
           {"accessibility_switch", true}}
          .dump());
  ASSERT_TRUE(fake);
  ReaderState fake_state;
  const observation::TeamsScan complete = scan_once(fake_state, **fake);
  ASSERT_TRUE(std::holds_alternative<observation::CompleteScan>(complete));
  const observation::TeamsScan no_candidate = observation::UnavailableScan{Reason::NoCandidate};

  struct Case {
    const char* what;
    std::vector<json> windows;  // one program each
    std::vector<observation::TeamsScan> scans;
    bool gone_before_last_scan = false;
  };
  const std::vector<Case> cases = {
      {"one call window, scanned twice", {call}, {complete, complete}},
      {"a second call window", {call, call}, {observation::UnavailableScan{Reason::AmbiguousCandidates}}},
      {"no hang-up button", {without_hangup}, {no_candidate}},
      {"another host", {elsewhere}, {no_candidate}},
      {"the program gone", {call}, {complete, no_candidate}, true},
  };
  auto tree = platform::open_atspi_tree();
  for (const Case& c : cases) {
    testing::TempDir folder;
    std::vector<testing::AccessibleWindow> shown;
    for (std::size_t i = 0; i < c.windows.size(); ++i) {
      const auto fixture = folder / ("window-" + std::to_string(i) + ".json");
      testing::write_file(fixture, c.windows[i].dump());
      auto window = testing::AccessibleWindow::start(fixture);
      ASSERT_TRUE(window) << c.what << ": " << window.error().message;
      shown.push_back(std::move(*window));
    }
    ASSERT_TRUE(init_accessibility(*tree));
    for (const auto& window : shown) {
      auto frame = testing::wait_for_accessible_window(*tree, window.pid());
      ASSERT_TRUE(frame) << c.what << ": " << frame.error().message;
    }
    ReaderState state;
    for (std::size_t i = 0; i < c.scans.size(); ++i) {
      if (c.gone_before_last_scan && i + 1 == c.scans.size()) shown.clear();
      EXPECT_EQ(scan_once(state, *tree), c.scans[i]) << c.what << ", scan " << i + 1;
    }
  }
}

TEST(AtspiDesktopChild, DISABLED_AnswersWithoutABus) {
  auto tree = platform::open_atspi_tree();
  EXPECT_EQ(init_accessibility(*tree), std::unexpected(ScanUnavailableReason::PermissionRequired));
  EXPECT_EQ(init_accessibility(*tree), std::unexpected(ScanUnavailableReason::PermissionRequired));
  EXPECT_EQ(tree->accessibility_switch().code, AxCode::Failed);
}

}  // namespace atspi_tree_test
}  // namespace quorvil::roster_reader
