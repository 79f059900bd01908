// The scan over the JSON accessibility tree: which programs and windows it reads, the progress
// it sends, the reason it answers, the numbers it gives the windows it names and the
// accessibility switch it turns on once per browser.
#include "roster_reader/roster_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "platform/accessibility/fake/json_accessibility_tree.h"
#include "roster_reader/frame_reader.h"
#include "roster_reader/reader_protocol.h"
#include "roster_reader/roster_parser.h"
#include "support/ax_tree_fixture.h"

namespace quorvil::roster_reader {
namespace roster_scan_test {

using nlohmann::json;
using platform::JsonAccessibilityTree;
using Reason = observation::ScanUnavailableReason;

std::unique_ptr<JsonAccessibilityTree> load(const json& fixture) {
  auto tree = JsonAccessibilityTree::load(fixture.dump());
  EXPECT_TRUE(tree) << tree.error().message;
  return tree ? std::move(*tree) : nullptr;
}

json process(int pid, json windows, std::string name = "chromium") {
  return {{"pid", pid}, {"name", std::move(name)}, {"windows", std::move(windows)}};
}

json desktop(json processes, json accessibility_switch = true, bool bus = true) {
  return {{"processes", std::move(processes)},
          {"accessibility_bus", bus},
          {"accessibility_switch", std::move(accessibility_switch)}};
}

json page(std::string url, json children = json::array()) {
  return {{"role", "AXWindow"},
          {"title", "Meeting"},
          {"children", {{{"role", "AXWebArea"}, {"url", std::move(url)}, {"children", std::move(children)}}}}};
}

// A scan request with its progress replies read back, as the stages they name.
struct Scanned {
  observation::TeamsScan result;
  std::vector<std::string> stages;
};

Scanned scan(ReaderState& state, platform::AccessibilityTree& tree) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  Scanned out;
  {
    ProgressSink progress(fds[1], 1, "0123456789abcdef0123456789abcdef");
    out.result = scan_request(state, tree, progress);
  }
  ::close(fds[1]);
  FrameReader frames(fds[0]);
  for (auto event = frames.next(); event.kind == FrameEvent::Kind::Line; event = frames.next()) {
    auto reply = read_reply(event.line);
    EXPECT_TRUE(reply) << event.line;
    if (!reply) continue;
    const auto& progress = std::get<ProgressResponse>(reply->response).progress;
    std::string stage(kProgressStageNames[static_cast<std::size_t>(progress.stage)]);
    if (progress.stage == ProgressStage::Window) {
      stage += fmt::format(" {}/{} {} {}", progress.window.index, progress.window.total, progress.window.rosters_found,
                           kWindowPhaseNames[static_cast<std::size_t>(progress.window.phase)]);
    }
    out.stages.push_back(stage);
  }
  ::close(fds[0]);
  return out;
}

observation::TeamsScan unavailable(Reason reason) { return observation::UnavailableScan{reason}; }

TEST(RosterScanTest, ReasonsBeforeAnyRoster) {
  std::vector<json> seventeen;
  for (int pid = 100; pid < 117; ++pid)
    seventeen.push_back(process(pid, json::array({page("https://teams.microsoft.com/")})));
  struct Case {
    const char* what;
    json fixture;
    Reason reason;
    std::vector<std::string> stages;
  };
  const std::vector<Case> cases = {
      {"no browser", desktop(json::array()), Reason::NoCandidate, {"initializing_accessibility", "discovering_teams"}},
      {"no accessibility bus",
       desktop(json::array(), true, false),
       Reason::PermissionRequired,
       {"initializing_accessibility"}},
      {"seventeen browsers",
       desktop(seventeen),
       Reason::IncompleteTree,
       {"initializing_accessibility", "discovering_teams"}},
      {"a page of another host and one without an address",
       desktop({process(7, {page("https://example.com/v2/"), {{"role", "AXWindow"}}})}),
       Reason::NoCandidate,
       {"initializing_accessibility", "discovering_teams", "enabling_web_accessibility", "enumerating_windows",
        "window 1/2 0 walking_tree", "window 2/2 0 walking_tree"}},
      {"a process without a pid", desktop({process(0, json::array())}), Reason::NativeFailure,
       {"initializing_accessibility", "discovering_teams"}},
      {"a browser without windows",
       desktop({process(7, json::array())}),
       Reason::NoCandidate,
       {"initializing_accessibility", "discovering_teams", "enabling_web_accessibility", "enumerating_windows"}},
      {"windows that cannot be listed",
       desktop({{{"pid", 7}, {"name", "chrome"}, {"windows", json::array()}, {"faults", {{"AXWindows", "failed"}}}}}),
       Reason::IncompleteTree,
       {"initializing_accessibility", "discovering_teams", "enabling_web_accessibility", "enumerating_windows"}},
  };
  for (const auto& c : cases) {
    auto tree = load(c.fixture);
    ASSERT_TRUE(tree) << c.what;
    ReaderState state;
    auto scanned = scan(state, *tree);
    EXPECT_EQ(scanned.result, unavailable(c.reason)) << c.what;
    EXPECT_EQ(scanned.stages, c.stages) << c.what;
  }
}

TEST(RosterScanTest, SetUpIsTriedAgainUntilItSucceedsAndThenKept) {
  auto off = load(desktop(json::array(), true, false));
  auto on = load(desktop(json::array()));
  ReaderState state;
  EXPECT_EQ(scan(state, *off).stages, std::vector<std::string>{"initializing_accessibility"});
  EXPECT_EQ(scan(state, *off).stages, std::vector<std::string>{"initializing_accessibility"});
  EXPECT_EQ(scan(state, *on).stages, (std::vector<std::string>{"initializing_accessibility", "discovering_teams"}));
  EXPECT_EQ(scan(state, *on).stages, std::vector<std::string>{"discovering_teams"});
}

TEST(RosterScanTest, TheSwitchIsTurnedOnOncePerBrowserAndForgottenWhenItQuits) {
  auto tree = load(desktop({process(7, json::array()), process(9, json::array(), "msedge")}, false));
  ReaderState state;
  scan(state, *tree);
  EXPECT_EQ(tree->switch_turned_on(), 1u);
  scan(state, *tree);
  EXPECT_EQ(tree->switch_turned_on(), 1u);
  EXPECT_TRUE(state.accessibility_requested.contains(7));
  auto later = load(desktop({process(9, json::array(), "msedge")}, true));
  scan(state, *later);
  EXPECT_FALSE(state.accessibility_requested.contains(7));
}

// A browser window showing the fixture's web area, at `url` when given.
json call_window(const std::string& fixture, std::string url = "") {
  json web = testing::roster_fixture(fixture);
  if (!url.empty()) web["url"] = std::move(url);
  return {{"role", "AXWindow"}, {"title", "Teams"}, {"children", json::array({web})}};
}

// The roster the parser reads from the fixture's page, as a complete scan of `surface` names it.
observation::TeamsScan complete(const std::string& fixture, std::uint32_t surface,
                                AxNodeKind kind = AxNodeKind::WebDocument) {
  auto outcome = extract_window_roster(testing::ax_node_from_fixture(testing::roster_fixture(fixture), kind));
  const auto& roster = std::get<RosterResult>(outcome);
  return observation::CompleteScan{surface, roster.layout, reader_build(), roster.participants, roster.joined_names};
}

TEST(RosterScanTest, TheOneCallWindowDecides) {
  const json gallery = call_window("web_gallery");
  const json off_page = call_window("light_meeting", "https://teams.microsoft.com/v2/");
  struct Case {
    const char* what;
    json fixture;
    observation::TeamsScan result;
  };
  const std::vector<Case> cases = {
      {"one call", desktop({process(7, {gallery})}), complete("web_gallery", 1)},
      {"a call on hold in one window, a call in another", desktop({process(7, {call_window("web_hold"), gallery})}),
       complete("web_gallery", 1)},
      {"the light-meeting page", desktop({process(7, {call_window("light_meeting")})}),
       complete("light_meeting", 1, AxNodeKind::LightMeetingDocument)},
      {"two calls in two browsers", desktop({process(7, {gallery}), process(9, {gallery}, "msedge")}),
       unavailable(Reason::AmbiguousCandidates)},
      {"two calls in one browser", desktop({process(7, {gallery, gallery})}),
       unavailable(Reason::AmbiguousCandidates)},
      {"an unreadable call beside a readable one", desktop({process(7, {gallery}), process(9, {off_page})}),
       unavailable(Reason::UnsupportedLayout)},
      {"a call on another host", desktop({process(7, {call_window("web_gallery", "https://example.com/v2/")})}),
       unavailable(Reason::NoCandidate)},
  };
  for (const auto& c : cases) {
    auto tree = load(c.fixture);
    ASSERT_TRUE(tree) << c.what;
    ReaderState state;
    EXPECT_EQ(scan(state, *tree).result, c.result) << c.what;
  }
}

// The desktop's window list is asked first: while no window in it belongs to a browser, the
// scan answers as with no browser running and asks the accessibility tree nothing, not even
// for the processes. A list that cannot tell, or a browser's window in it, lets the scan read.
TEST(RosterScanTest, NoBrowserWindowOnTheDesktopIsNoCandidateWithoutReadingTheTree) {
  const std::vector<std::string> idle = {"initializing_accessibility", "discovering_teams"};
  struct Case {
    const char* what;
    json owners;
    observation::TeamsScan result;
    bool read;
  };
  const std::vector<Case> cases = {
      {"no window at all", json::array(), unavailable(Reason::NoCandidate), false},
      {"only other programs' windows", {99, 100}, unavailable(Reason::NoCandidate), false},
      {"the browser's window among them", {99, 7}, complete("web_gallery", 1), true},
      {"a list that cannot tell", nullptr, complete("web_gallery", 1), true},
  };
  for (const auto& c : cases) {
    json fixture = desktop({process(7, {call_window("web_gallery")})}, false);
    if (!c.owners.is_null()) fixture["window_owners"] = c.owners;
    auto tree = load(fixture);
    ASSERT_TRUE(tree) << c.what;
    ReaderState state;
    state.accessibility_requested = {7};
    auto scanned = scan(state, *tree);
    EXPECT_EQ(scanned.result, c.result) << c.what;
    if (c.read) {
      EXPECT_GT(tree->tree_calls(), 0u) << c.what;
      EXPECT_TRUE(state.accessibility_requested.contains(7)) << c.what;
    } else {
      EXPECT_EQ(scanned.stages, idle) << c.what;
      EXPECT_EQ(tree->process_listings(), 0u) << c.what;
      EXPECT_EQ(tree->tree_calls(), 0u) << c.what;
      EXPECT_TRUE(state.accessibility_requested.empty()) << c.what;  // as when the browser quit
    }
  }
}

TEST(RosterScanTest, ProgressOfACompleteScan) {
  auto tree = load(desktop({process(7, {{{"role", "AXWindow"}}, call_window("web_gallery")})}, false));
  ReaderState state;
  EXPECT_EQ(scan(state, *tree).stages,
            (std::vector<std::string>{"initializing_accessibility", "discovering_teams", "enabling_web_accessibility",
                                      "enumerating_windows", "window 1/2 0 walking_tree", "window 2/2 0 walking_tree",
                                      "window 2/2 0 parsing_roster", "reading_app_version"}));
}

// A window keeps its number for the life of the reader; another window gets the next one.
TEST(RosterScanTest, SurfacesAreNumberedOncePerWindow) {
  auto first = load(desktop({process(7, {call_window("web_gallery")})}));
  auto second = load(desktop({process(7, {{{"role", "AXWindow"}}, call_window("web_gallery")})}));
  ReaderState state;
  EXPECT_EQ(scan(state, *first).result, complete("web_gallery", 1));
  EXPECT_EQ(scan(state, *first).result, complete("web_gallery", 1));
  EXPECT_EQ(scan(state, *second).result, complete("web_gallery", 2));
  EXPECT_EQ(scan(state, *first).result, complete("web_gallery", 1));
  EXPECT_TRUE(observation::validate_scan_result(scan(state, *second).result));
}

TEST(RosterScanTest, LightMeetingAddresses) {
  EXPECT_TRUE(is_light_meeting_address("https://teams.microsoft.com/light-meetings/launch?x=1#y"));
  EXPECT_FALSE(is_light_meeting_address("https://teams.microsoft.com/light-meetings/launch/more"));
  EXPECT_FALSE(is_light_meeting_address("https://teams.microsoft.com/v2/"));
}

}  // namespace roster_scan_test
}  // namespace quorvil::roster_reader
