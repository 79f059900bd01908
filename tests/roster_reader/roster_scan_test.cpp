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

namespace quorvil::roster_reader {
namespace {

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

TEST(RosterScanTest, LightMeetingAddresses) {
  EXPECT_TRUE(is_light_meeting_address("https://teams.microsoft.com/light-meetings/launch?x=1#y"));
  EXPECT_FALSE(is_light_meeting_address("https://teams.microsoft.com/light-meetings/launch/more"));
  EXPECT_FALSE(is_light_meeting_address("https://teams.microsoft.com/v2/"));
}

}  // namespace
}  // namespace quorvil::roster_reader
