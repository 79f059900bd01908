#include "roster_reader/accessibility_walk.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string>

#include "platform/accessibility/fake/json_accessibility_tree.h"

namespace quorvil::roster_reader {
namespace accessibility_walk_test {

using nlohmann::json;
using platform::AxElement;
using platform::AxList;
using platform::AxText;
using platform::JsonAccessibilityTree;
using Reason = ScanUnavailableReason;

constexpr auto kLater = std::chrono::hours(1);

std::unique_ptr<JsonAccessibilityTree> load(const json& fixture) {
  auto tree = JsonAccessibilityTree::load(fixture.dump());
  EXPECT_TRUE(tree) << tree.error().message;
  return tree ? std::move(*tree) : nullptr;
}

AxElement first_window(JsonAccessibilityTree& tree) {
  auto app = tree.application(JsonAccessibilityTree::kDefaultPid);
  auto windows = read_element_list(tree, *app.value, AxList::Windows, false);
  EXPECT_TRUE(windows && windows->size() == 1);
  return windows->front();
}

// Walks the fixture's window.
AxResult<AxNode> walk(const json& window, ScanDeadline deadline = std::chrono::steady_clock::now() + kLater) {
  auto tree = load(window);
  std::size_t counter = 0;
  return walk_tree(*tree, first_window(*tree), 0, counter, deadline);
}

json group(json children = json::array()) { return {{"role", "AXGroup"}, {"children", std::move(children)}}; }
json window(json children) { return {{"role", "AXWindow"}, {"title", "Call"}, {"children", std::move(children)}}; }

// A chain of `levels` groups below `top`, with `leaf` at the bottom.
json chain(std::size_t levels, json leaf) {
  for (std::size_t i = 0; i < levels; ++i) leaf = group(json::array({leaf}));
  return leaf;
}

TEST(AccessibilityWalkTest, CopiesTheSubtreeWithTheAttributesEachRoleHas) {
  json page = window({{{"role", "AXWebArea"},
                       {"url", "https://teams.microsoft.com/v2/"},
                       {"children",
                        {{{"role", "AXGroup"}, {"id", "roster"}, {"classes", {"fui-Tile", "speaking"}},
                          {"subrole", "AXLandmarkComplementary"}},
                         {{"role", "AXStaticText"}, {"value", "Ada"}, {"description", "unread"}},
                         {{"role", "AXImage"}, {"description", "Ada's picture"}, {"value", "unread"}},
                         {{"role", "AXButton"}, {"title", "Mute"}, {"value", "unread"}, {"description", "unread"},
                          {"faults", {{"AXChildren", "unsupported"}}}}}}}});
  auto node = walk(page);
  ASSERT_TRUE(node);
  AxNode web{.children = {AxNode{.dom_identifier = "roster",
                                 .subrole = "AXLandmarkComplementary",
                                 .classes = std::vector<std::string>{"fui-Tile", "speaking"},
                                 .kind = AxNodeKind::AxGroup},
                          AxNode{.value = "Ada", .kind = AxNodeKind::AxStaticText},
                          AxNode{.description = "Ada's picture", .kind = AxNodeKind::AxImage},
                          AxNode{.title = "Mute", .kind = AxNodeKind::AxOther}},
             .kind = AxNodeKind::AxOther};
  EXPECT_EQ(*node, (AxNode{.children = {web}, .title = "Call", .kind = AxNodeKind::AxWindow}));
}

TEST(AccessibilityWalkTest, ReadsTheValueOnlyOfTextsAndTheDescriptionOnlyOfImagesAndMenuItems) {
  auto tree = load(window({{{"role", "AXButton"}, {"faults", {{"AXChildren", "unsupported"}}}},
                           {{"role", "AXStaticText"}, {"value", "x"}}}));
  std::size_t counter = 0;
  ASSERT_TRUE(walk_tree(*tree, first_window(*tree), 0, counter, std::chrono::steady_clock::now() + kLater));
  EXPECT_EQ(tree->reads(AxText::Value), 1u);
  EXPECT_EQ(tree->reads(AxText::Description), 0u);
}

TEST(AccessibilityWalkTest, AnAnswerOfTheTreeMapsToAbsenceOrOneReason) {
  struct Case {
    const char* attribute;
    const char* fault;
    std::optional<Reason> failure;  // none: the walk goes on without the attribute
  };
  const Case cases[] = {
      {"AXTitle", "no_value", std::nullopt},        {"AXTitle", "unsupported", std::nullopt},
      {"AXTitle", "disabled", Reason::PermissionRequired}, {"AXTitle", "failed", Reason::IncompleteTree},
      {"AXTitle", "empty", Reason::IncompleteTree},  {"AXDOMClassList", "unsupported", std::nullopt},
      {"AXDOMClassList", "disabled", Reason::PermissionRequired}, {"AXDOMClassList", "empty", Reason::IncompleteTree},
      {"AXRole", "no_value", Reason::IncompleteTree}, {"AXRole", "disabled", Reason::PermissionRequired},
      {"AXChildren", "no_value", std::nullopt},     {"AXChildren", "unsupported", Reason::IncompleteTree},
      {"AXChildren", "disabled", Reason::PermissionRequired}, {"AXChildren", "failed", Reason::IncompleteTree},
      {"AXChildren", "short", Reason::IncompleteTree}, {"AXChildren", "empty", Reason::IncompleteTree},
  };
  for (const Case& c : cases) {
    json inner = group(json::array({group()}));
    inner["title"] = "t";
    inner["classes"] = {"c"};
    inner["faults"] = {{c.attribute, c.fault}};
    auto node = walk(window({inner}));
    SCOPED_TRACE(std::string(c.attribute) + " " + c.fault);
    if (c.failure) {
      ASSERT_FALSE(node);
      EXPECT_EQ(node.error(), *c.failure);
    } else {
      EXPECT_TRUE(node);
    }
  }
}

TEST(AccessibilityWalkTest, TextsAreCheckedForLengthAndNul) {
  struct Case {
    std::string title;
    bool accepted;
  };
  std::string emoji;
  for (int i = 0; i < 4096; ++i) emoji += "\xF0\x9F\x98\x80";  // two UTF-16 units each
  const Case cases[] = {{std::string(8192, 'a'), true},
                        {std::string(8193, 'a'), false},
                        {emoji, true},
                        {emoji + "a", false},
                        {std::string("Ada\0Lovelace", 12), false}};
  for (const Case& c : cases) {
    auto node = walk(window({{{"role", "AXGroup"}, {"title", c.title}}}));
    EXPECT_EQ(node.has_value(), c.accepted) << c.title.size();
    if (!c.accepted && !node) {
      EXPECT_EQ(node.error(), Reason::IncompleteTree);
    }
  }
}

TEST(AccessibilityWalkTest, ClassListsAndChildListsKeepTheirBounds) {
  struct Case {
    std::size_t classes;
    std::size_t class_bytes;
    std::size_t children;
    bool accepted;
  };
  const Case cases[] = {{256, 1024, 256, true}, {257, 1, 0, false}, {1, 1025, 0, false}, {0, 0, 257, false}};
  for (const Case& c : cases) {
    json element = group();
    element["classes"] = json::array();
    for (std::size_t i = 0; i < c.classes; ++i) element["classes"].push_back(std::string(c.class_bytes, 'c'));
    for (std::size_t i = 0; i < c.children; ++i) {
      element["children"].push_back({{"role", "AXStaticText"}, {"value", std::to_string(i)}});
    }
    auto node = walk(window({element}));
    SCOPED_TRACE(fmt::format("{} classes of {} bytes, {} children", c.classes, c.class_bytes, c.children));
    ASSERT_EQ(node.has_value(), c.accepted);
    if (!node) {
      EXPECT_EQ(node.error(), Reason::IncompleteTree);
      continue;
    }
    const AxNode& copied = node->children.front();
    ASSERT_EQ(copied.children.size(), c.children);
    for (std::size_t i = 0; i < c.children; ++i) EXPECT_EQ(copied.children[i].value, std::to_string(i));
  }
}

TEST(AccessibilityWalkTest, TheWalkStopsAtItsNodeAndDepthLimits) {
  struct Case {
    json window;
    bool accepted;
  };
  auto wide = [](std::size_t nodes) {  // the window, 79 groups and texts below them
    json groups = json::array();
    std::size_t left = nodes - 1;
    while (left > 0) {
      json row = group();
      --left;
      for (std::size_t i = 0; i < 255 && left > 0; ++i, --left) row["children"].push_back({{"role", "AXStaticText"}});
      groups.push_back(row);
    }
    return window(groups);
  };
  const Case cases[] = {{wide(20'000), true},
                        {wide(20'001), false},
                        {window({chain(63, group())}), true},
                        {window({chain(64, group())}), false}};
  for (const Case& c : cases) {
    auto node = walk(c.window);
    EXPECT_EQ(node.has_value(), c.accepted);
    if (!node) {
      EXPECT_EQ(node.error(), Reason::IncompleteTree);
    }
  }
}

TEST(AccessibilityWalkTest, ADeadlinePassingMidWayGivesTimedOutNotAPartialTree) {
  json slow = group();
  slow["stall_ms"] = 30;
  auto node = walk(window({group(), slow, group()}), std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
  ASSERT_FALSE(node);
  EXPECT_EQ(node.error(), Reason::TimedOut);
}

TEST(AccessibilityWalkTest, TheWebAreaIsFoundWithinItsDepthAndBudget) {
  const json web = {{"role", "AXWebArea"}, {"title", "page"}};
  auto siblings = [&](std::size_t before) {  // `before` plain elements are visited first
    json children = json::array();
    for (std::size_t i = 0; i < before; ++i) children.push_back({{"role", "AXButton"}});
    children.push_back(web);
    return window({group(children)});
  };
  struct Case {
    json window;
    bool found;
  };
  const Case cases[] = {
      {window({chain(11, web)}), true},  // depth 12
      {window({chain(12, web)}), false},
      {siblings(125), true},  // the window, the group and 125 buttons: the web area is the 128th element
      {siblings(126), false},
      {window({{{"role", "AXButton"}, {"children", {web}}}}), false},  // only containers are searched
      {window({{{"role", "AXScrollArea"}, {"children", {{{"role", "AXSplitGroup"}, {"children", {web}}}}}}}), true},
  };
  for (const Case& c : cases) {
    auto tree = load(c.window);
    std::size_t budget = kWebAreaBudget;
    auto found = find_web_area(*tree, first_window(*tree), 0, budget, std::chrono::steady_clock::now() + kLater);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->has_value(), c.found) << c.window.dump().substr(0, 120);
  }
}

TEST(AccessibilityWalkTest, ASearchFailureOrAPassedDeadlineEndsTheWebAreaSearch) {
  auto tree = load(window({{{"role", "AXGroup"}, {"faults", {{"AXRole", "disabled"}}}}}));
  std::size_t budget = kWebAreaBudget;
  auto failed = find_web_area(*tree, first_window(*tree), 0, budget, std::chrono::steady_clock::now() + kLater);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), Reason::PermissionRequired);
  budget = kWebAreaBudget;
  auto late = find_web_area(*tree, first_window(*tree), 0, budget, std::chrono::steady_clock::now());
  ASSERT_TRUE(late);
  EXPECT_FALSE(*late);
}

TEST(AccessibilityWalkTest, OnlyHttpsAddressesOnTheTeamsHostsAreTeamsWebAddresses) {
  struct Case {
    const char* address;
    bool teams;
  };
  const Case cases[] = {
      {"https://teams.microsoft.com/v2/", true},
      {"https://teams.cloud.microsoft/light-meetings/launch?x=1", true},
      {"https://TEAMS.Microsoft.com/", true},
      {"https://teams.microsoft.com:443/v2/", true},
      {"https://teams.microsoft.com:8443/v2/", false},
      {"http://teams.microsoft.com/v2/", false},
      {"https://ada@teams.microsoft.com/", false},
      {"https://ada:secret@teams.microsoft.com/", false},
      {"https://teams.microsoft.com.example.org/", false},
      {"https://example.org/teams.microsoft.com", false},
      {"https://microsoft.com/", false},
      {"teams.microsoft.com/v2/", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_teams_web_address(c.address), c.teams) << c.address;
}

TEST(AccessibilityWalkTest, TheWebAddressIsReadAsGivenOrNotAtAll) {
  struct Case {
    json web;
    AxResult<std::optional<std::string>> expected;
  };
  const std::string address = "https://teams.microsoft.com:443/v2/?meeting=1";
  std::string long_address = "https://teams.microsoft.com/";  // 8,200 bytes in fewer UTF-16 units
  for (int i = 0; i < 4086; ++i) long_address += "\xC3\xA9";
  const std::string too_many_units = "https://teams.microsoft.com/" + std::string(8193 - 28, 'a');
  const Case cases[] = {
      {{{"role", "AXWebArea"}, {"url", address}}, std::optional<std::string>(address)},
      {{{"role", "AXWebArea"}, {"url", long_address}}, std::optional<std::string>()},
      {{{"role", "AXWebArea"}, {"url", too_many_units}}, std::unexpected(Reason::IncompleteTree)},
      {{{"role", "AXWebArea"}}, std::optional<std::string>()},
      {{{"role", "AXWebArea"}, {"faults", {{"AXURL", "unsupported"}}}}, std::optional<std::string>()},
      {{{"role", "AXWebArea"}, {"faults", {{"AXURL", "disabled"}}}}, std::unexpected(Reason::PermissionRequired)},
      {{{"role", "AXWebArea"}, {"faults", {{"AXURL", "failed"}}}}, std::unexpected(Reason::IncompleteTree)},
  };
  for (const Case& c : cases) {
    auto tree = load(window({c.web}));
    auto web = read_element_list(*tree, first_window(*tree), AxList::Children, false);
    ASSERT_TRUE(web && web->size() == 1);
    EXPECT_EQ(read_teams_web_url(*tree, web->front()), c.expected) << c.web.dump().substr(0, 120);
  }
}

TEST(AccessibilityWalkTest, TheAccessibilitySwitchIsTurnedOnOncePerProcessWhenOff) {
  struct Case {
    json start;  // the switch: off, on or unreadable
    std::size_t turned_on;
    bool recorded;
  };
  const Case cases[] = {{false, 1, true}, {true, 0, false}, {nullptr, 0, false}};
  for (const Case& c : cases) {
    auto tree = load({{"processes", json::array()}, {"accessibility_switch", c.start}});
    std::set<int> requested;
    ::testing::internal::CaptureStderr();
    request_web_accessibility(*tree, 31, requested);
    request_web_accessibility(*tree, 31, requested);
    const std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(tree->switch_turned_on(), c.turned_on);
    EXPECT_EQ(requested.contains(31), c.recorded);
    EXPECT_EQ(lines, c.recorded ? "[meeting-speakers] Teams accessibility requested pid=31 status=0\n" : "");
  }
}

TEST(AccessibilityWalkTest, WithoutAnAccessibilityBusInitialisationAsksForPermission) {
  auto missing = load({{"processes", json::array()}, {"accessibility_bus", false}});
  EXPECT_EQ(init_accessibility(*missing), std::unexpected(Reason::PermissionRequired));
  auto present = load({{"processes", json::array()}});
  EXPECT_TRUE(init_accessibility(*present));
}

}  // namespace accessibility_walk_test
}  // namespace quorvil::roster_reader
