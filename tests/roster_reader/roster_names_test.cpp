// Names cleaned from the tree's texts, and the two hand-raise tests.
#include <gtest/gtest.h>

#include "roster_reader/roster_parser.h"

namespace quorvil::roster_reader {
namespace roster_names_test {

using observation::ScanUnavailableReason;

TEST(RosterNamesTest, CleanDisplayNameTrimsDropsTheGuestMarkAndRefusesBrokenNames) {
  const auto broken = std::unexpected(ScanUnavailableReason::IncompleteTree);
  const std::string chinese_120 = [] {
    std::string text;
    for (int i = 0; i < 120; ++i) text += "李";
    return text;
  }();
  struct Case {
    std::string text;
    Parsed<std::optional<std::string>> expected;
  };
  for (const Case& c : std::vector<Case>{
           {"  Dana Reyes \u3000", std::optional<std::string>("Dana Reyes")},
           {"Lena Vogel (Guest)", std::optional<std::string>("Lena Vogel")},
           {"Lena Vogel (Guest) ", std::optional<std::string>("Lena Vogel")},
           {"Lena Vogel  (Guest)", std::optional<std::string>("Lena Vogel")},
           {"Lena Vogel(Guest)", std::optional<std::string>("Lena Vogel(Guest)")},
           {"Lena (Guest) (Guest)", std::optional<std::string>("Lena (Guest)")},
           {" (Guest)", std::optional<std::string>()},
           {" \t\n", std::optional<std::string>()},
           {"", std::optional<std::string>()},
           {std::string(120, 'a'), std::optional<std::string>(std::string(120, 'a'))},
           {" " + std::string(120, 'a') + " ", std::optional<std::string>(std::string(120, 'a'))},
           {chinese_120, std::optional<std::string>(chinese_120)},
           {std::string(121, 'a'), broken},
           {chinese_120 + "李", broken},
           {"Dana\tReyes", broken},
           {"Dana\u0085Reyes", broken},
           {"Dana\x7fReyes", broken},
           {"Dana \xff Reyes", broken},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(clean_display_name(c.text), c.expected);
  }
}

AxNode tile_with(std::optional<std::string> description, std::optional<std::string> title = std::nullopt) {
  AxNode tile;
  tile.kind = AxNodeKind::AxMenuItem;
  tile.description = std::move(description);
  tile.title = std::move(title);
  return tile;
}

TEST(RosterNamesTest, HandRaisedFromLabelNeedsAKnownCompleteLabel) {
  struct Case {
    std::string label;
    std::optional<bool> expected;
  };
  for (const Case& c : std::vector<Case>{
           {"Ahmed, muted, hand raised, Context menu is available", true},
           {"Ahmed, muted, Context menu is available", false},
           {"Ahmed, Context menu is available", false},
           {"Ahmed, muted", std::nullopt},
           {"Ahmed, Unmuted, Context menu is available", std::nullopt},
           {"Ahmed,, camera off ,Has control of production tools, Context menu is available", false},
           {"Ahmed、已静音、已举手、上下文菜单可用", true},
           {"Ahmed, 摄像头已关闭、有权控制生产工具, 上下文菜单可用", false},
           {"Ahmed, Hand raised, Context menu is available", std::nullopt},
           {"Ahmed Karim, hand raised, Context menu is available", std::nullopt},
           {"ahmed, hand raised, Context menu is available", std::nullopt},
           {"Ahmed", std::nullopt},
       }) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(hand_raised_from_label(tile_with(c.label), "Ahmed"), c.expected);
  }
  EXPECT_EQ(hand_raised_from_label(tile_with(std::nullopt, "Ahmed, hand raised, Context menu is available"), "Ahmed"),
            true);
  EXPECT_EQ(hand_raised_from_label(tile_with(std::nullopt), "Ahmed"), std::nullopt);

  AxNode raised = tile_with("Someone else");
  raised.children.push_back(tile_with("raisehand"));
  EXPECT_EQ(hand_raised_from_label(raised, "Ahmed"), true);
  raised.children.back().description = "raisehan";
  EXPECT_EQ(hand_raised_from_label(raised, "Ahmed"), std::nullopt);
}

TEST(RosterNamesTest, RaisedHandMarkerIsTheImageOrTheTitle) {
  struct Case {
    std::optional<std::string> description;
    std::optional<std::string> title;
    bool expected;
  };
  for (const Case& c : std::vector<Case>{
           {"raisehand", std::nullopt, true},
           {"raisehand-icon", std::nullopt, true},
           {"raisehan", std::nullopt, false},
           {"Raisehand", std::nullopt, false},
           {std::nullopt, "hand raised", true},
           {std::nullopt, "Hand raised", true},
           {std::nullopt, "已举手", true},
           {std::nullopt, "Hand Raised", false},
           {std::nullopt, "raisehand", false},
       }) {
    SCOPED_TRACE(c.description.value_or("") + "|" + c.title.value_or(""));
    EXPECT_EQ(has_raised_hand_marker(tile_with(c.description, c.title)), c.expected);
    AxNode outer = tile_with(std::nullopt);
    outer.children.push_back(tile_with(std::nullopt));
    outer.children.back().children.push_back(tile_with(c.description, c.title));
    EXPECT_EQ(has_raised_hand_marker(outer), c.expected);
  }
}

}  // namespace roster_names_test
}  // namespace quorvil::roster_reader
