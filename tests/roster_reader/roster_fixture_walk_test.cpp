// The layout fixtures walked over the fake accessibility backend give the very snapshot the
// parser tests read, so every parser case holds for a tree the walk copied.
#include <gtest/gtest.h>

#include "platform/accessibility/fake/json_accessibility_tree.h"
#include "roster_reader/accessibility_walk.h"
#include "support/ax_tree_fixture.h"

namespace quorvil::roster_reader {
namespace roster_fixture_walk_test {

// The fixture's element walked as the only window of the fake's browser, or for a web page as
// the web area found in a window around it.
AxResult<AxNode> walk_fixture(const nlohmann::json& element, bool web) {
  const nlohmann::json window =
      web ? nlohmann::json{{"role", "AXWindow"}, {"title", "Meeting"}, {"children", {element}}} : element;
  auto tree = platform::JsonAccessibilityTree::load(window.dump());
  if (!tree) return std::unexpected(ScanUnavailableReason::IncompleteTree);
  const auto app = (*tree)->application(platform::JsonAccessibilityTree::kDefaultPid);
  auto windows = read_element_list(**tree, *app.value, platform::AxList::Windows, false);
  if (!windows || windows->size() != 1) return std::unexpected(ScanUnavailableReason::IncompleteTree);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  platform::AxElement root = windows->front();
  if (web) {
    std::size_t budget = kWebAreaBudget;
    auto area = find_web_area(**tree, root, 0, budget, deadline);
    if (!area || !*area) return std::unexpected(ScanUnavailableReason::NoCandidate);
    root = **area;
  }
  std::size_t counter = 0;
  return walk_tree(**tree, root, 0, counter, deadline);
}

TEST(RosterFixtureWalkTest, EachLayoutFixtureWalksToItsSnapshot) {
  for (const auto& [name, surface] : std::vector<std::pair<std::string, std::optional<AxNodeKind>>>{
           {"web_gallery", AxNodeKind::WebDocument},
           {"web_self_label_en", AxNodeKind::WebDocument},
           {"web_self_label_zh", AxNodeKind::WebDocument},
           {"web_hold", AxNodeKind::WebDocument},
           {"light_meeting", AxNodeKind::LightMeetingDocument},
           {"app_tiles_panel", std::nullopt},
           {"app_tiles", std::nullopt},
           {"app_roster_panel", std::nullopt},
           {"compact_note", std::nullopt},
       }) {
    SCOPED_TRACE(name);
    const nlohmann::json element = testing::roster_fixture(name);
    auto walked = walk_fixture(element, surface.has_value());
    ASSERT_TRUE(walked) << static_cast<int>(walked.error());
    if (surface) walked->kind = *surface;
    const AxNode expected = testing::ax_node_from_fixture(element, surface);
    EXPECT_EQ(*walked, expected);
    EXPECT_EQ(testing::roster_outcome_json(extract_window_roster(*walked)),
              testing::roster_outcome_json(extract_window_roster(expected)));
  }
}

}  // namespace roster_fixture_walk_test
}  // namespace quorvil::roster_reader
