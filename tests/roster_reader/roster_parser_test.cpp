// Each layout of a call window read from its fixture tree, and the variants of those trees that
// change the outcome: the call markers, the self marking, the name rules, the participants
// panel's checks, the compact window and the participant limit.
#include "roster_reader/roster_parser.h"

#include <functional>

#include <gtest/gtest.h>

#include "support/ax_tree_fixture.h"

namespace quorvil::roster_reader {
namespace roster_parser_test {

using nlohmann::json;
using testing::fixture_element;
using testing::remove_fixture_element;

constexpr auto kWeb = AxNodeKind::WebDocument;
constexpr auto kLight = AxNodeKind::LightMeetingDocument;
constexpr std::optional<AxNodeKind> kApp = std::nullopt;

struct Case {
  std::string name;
  std::string fixture;
  std::optional<AxNodeKind> surface;
  std::function<void(json&)> change;  // none: the fixture as it is
  std::string expected;
};

json outcome_of(json tree, const Case& c) {
  if (c.change) c.change(tree);
  const AxNode snapshot = testing::ax_node_from_fixture(tree, c.surface);
  EXPECT_TRUE(validate_tree(snapshot));
  return testing::roster_outcome_json(extract_window_roster(snapshot));
}

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome_of(testing::roster_fixture(c.fixture), c), json::parse(c.expected));
  }
}

TEST(RosterParserTest, EachLayoutReadsItsFixture) {
  expect_cases({
      {"web gallery", "web_gallery", kWeb, {},
       R"({"layout":"gallery","joined":[],"participants":[["Dana Reyes","unavailable",true,null],
           ["Ahmed Karim","active",false,true],["Lena Vogel","inactive",false,false]]})"},
      {"English self label", "web_self_label_en", kWeb, {},
       R"({"layout":"gallery","joined":[],"participants":[["Dana Reyes","unavailable",true,null],
           ["Ahmed Karim","inactive",false,false]]})"},
      {"Chinese self label", "web_self_label_zh", kWeb, {},
       R"({"layout":"gallery","joined":[],"participants":[["李娜","unavailable",true,null],
           ["王伟","active",false,true]]})"},
      {"call on hold", "web_hold", kWeb, {}, R"("no_candidate")"},
      {"light-meeting tiles", "light_meeting", kLight, {},
       R"({"layout":"gallery","joined":[],"participants":[["Dana Reyes","unavailable",true,null],
           ["Ahmed Karim","active",false,true],["Lena Vogel","inactive",false,null],
           ["Priya Natarajan","inactive",false,false]]})"},
      {"light-meeting tiles on the main web page", "light_meeting", kWeb, {}, R"("unsupported_layout")"},
      {"app tiles with the participants panel", "app_tiles_panel", kApp, {},
       R"({"layout":"gallery","joined":["Dana Reyes","Ahmed Karim","Lena Vogel","Priya Natarajan"],
           "participants":[["Dana Reyes","unavailable",true,null],["Ahmed Karim","active",false,false],
           ["Lena Vogel","active",null,true],["Priya Natarajan","unavailable",false,null]]})"},
      {"app tiles without a panel", "app_tiles", kApp, {},
       R"({"layout":"gallery","joined":[],"participants":[["Ahmed Karim","active",false,false],
           [null,"active",null,true],["Priya Natarajan","unavailable",false,null],
           ["Omar Haddad","unavailable",true,null]]})"},
      {"participants panel alone", "app_roster_panel", kApp, {},
       R"({"layout":"roster","joined":[],"participants":[["Dana Reyes","unavailable",null,null],
           ["Ahmed Karim","unavailable",null,null],["Lena Vogel","unavailable",null,null],
           ["Priya Natarajan","unavailable",null,null]]})"},
      {"compact call window", "compact_note", kApp, {},
       R"({"layout":"compact","joined":[],"participants":[["Ahmed Karim","active",false,null]]})"},
  });
}

TEST(RosterParserTest, WebVariantsChangeTheOutcome) {
  const auto set = [](std::string key, std::string text, std::string field, json value) {
    return [=](json& tree) { fixture_element(tree, key, text)[field] = value; };
  };
  expect_cases({
      {"resume button without the hold timer is a live call", "web_hold", kWeb,
       [](json& tree) { remove_fixture_element(tree, "id", "hold-timer"); },
       R"({"layout":"gallery","joined":[],"participants":[["Ahmed Karim","inactive",false,false]]})"},
      {"no hang-up button", "web_gallery", kWeb, [](json& tree) { remove_fixture_element(tree, "id", "hangup-button"); },
       R"("no_candidate")"},
      {"two tiles marked as the user", "web_gallery", kWeb,
       [](json& tree) {
         auto& tile = fixture_element(tree, "description", "Ahmed Karim, hand raised, Context menu is available");
         tile["classes"] = {"vdi-dynamic-occlusion"};
         tile["description"] = "Myself video, Ahmed Karim, Unmuted, Has context menu";
       },
       R"("unsupported_layout")"},
      {"two texts in one name box", "web_gallery", kWeb,
       [](json& tree) {
         auto& tile = fixture_element(tree, "description", "Lena Vogel (Guest), muted, Context menu is available");
         tile["children"][0]["children"].push_back({{"role", "AXStaticText"}, {"value", "LV"}});
       },
       R"("unsupported_layout")"},
      {"a 121-character name", "web_gallery", kWeb, set("value", "Dana Reyes", "value", std::string(121, 'd')),
       R"("incomplete_tree")"},
      {"only the dynamic class: neither self nor other", "web_gallery", kWeb,
       set("description", "Ahmed Karim, hand raised, Context menu is available", "classes", {"vdi-dynamic-occlusion"}),
       R"({"layout":"gallery","joined":[],"participants":[["Dana Reyes","unavailable",true,null],
           ["Ahmed Karim","unavailable",null,null],["Lena Vogel","inactive",false,false]]})"},
      {"Chinese self label without its space", "web_self_label_zh", kWeb,
       set("classes", "vdi-dynamic-occlusion", "description", "我本人的视频,李娜, 已静音, 具有上下文菜单"),
       R"("unsupported_layout")"},
      {"self label without the microphone state", "web_self_label_en", kWeb,
       set("classes", "vdi-dynamic-occlusion", "description", "Myself video, Dana Reyes, Has context menu"),
       R"("unsupported_layout")"},
      {"light-meeting body of four", "light_meeting", kLight,
       [](json& tree) {
         auto& tile = fixture_element(tree, "title", "Ahmed Karim");
         tile["children"][0]["children"][0]["children"].erase(4);
       },
       R"("unsupported_layout")"},
  });
}

TEST(RosterParserTest, AppVariantsChangeTheOutcome) {
  const auto remove_panel = [](json& tree) { remove_fixture_element(tree, "title", "Participants"); };
  const std::string unnamed =
      R"({"layout":"gallery","joined":[],"participants":[[null,"unavailable",true,null],
          ["Ahmed Karim","active",false,false],[null,"active",null,true],["Priya Natarajan","unavailable",false,null]]})";
  const auto in_meeting = [](std::string title) {
    return [=](json& tree) { fixture_element(tree, "id", "roster-title-section-2")["title"] = title; };
  };
  expect_cases({
      {"the user's tile named by no panel", "app_tiles_panel", kApp, remove_panel, unnamed},
      {"a nested window keeps the panel out of the tiles", "app_tiles_panel", kApp,
       [](json& tree) { tree["children"].push_back({{"role", "AXWindow"}, {"title", "Share"}}); }, unnamed},
      {"the user's title matching the label's name", "app_tiles_panel", kApp,
       [&](json& tree) {
         remove_panel(tree);
         fixture_element(tree, "description", "Myself video, Dana Reyes, Unmuted, Has context menu")["title"] =
             "Dana Reyes";
       },
       R"({"layout":"gallery","joined":[],"participants":[["Dana Reyes","unavailable",true,null],
           ["Ahmed Karim","active",false,false],[null,"active",null,true],["Priya Natarajan","unavailable",false,null]]})"},
      {"the user's label naming no one in the panel", "app_tiles_panel", kApp,
       [](json& tree) {
         fixture_element(tree, "description", "Myself video, Dana Reyes, Unmuted, Has context menu")["description"] =
             "Myself video, Zoe Park, Unmuted, Has context menu";
       },
       R"({"layout":"gallery","joined":["Dana Reyes","Ahmed Karim","Lena Vogel","Priya Natarajan"],
           "participants":[[null,"unavailable",true,null],["Ahmed Karim","active",false,false],
           ["Lena Vogel","active",null,true],["Priya Natarajan","unavailable",false,null]]})"},
      {"tiles that fail leave the panel's roster", "app_tiles_panel", kApp,
       [](json& tree) {
         fixture_element(tree, "description", "Myself video, Dana Reyes, Unmuted, Has context menu")["children"] = {
             {{"role", "AXGroup"},
              {"classes", {"vdi-occlusion"}},
              {"children", {{{"role", "AXStaticText"}, {"value", "Dana"}}, {{"role", "AXStaticText"}, {"value", "DR"}}}}}};
       },
       R"({"layout":"roster","joined":[],"participants":[["Dana Reyes","unavailable",null,null],
           ["Ahmed Karim","unavailable",null,null],["Lena Vogel","unavailable",null,null],
           ["Priya Natarajan","unavailable",null,null]]})"},
      {"a count above the rows", "app_roster_panel", kApp, in_meeting("In this meeting, 5 total"), R"("incomplete_tree")"},
      {"a count of zero", "app_roster_panel", kApp, in_meeting("In this meeting, 0 total"), R"("incomplete_tree")"},
      {"a count of 257", "app_roster_panel", kApp, in_meeting("In this meeting, 257 total"), R"("incomplete_tree")"},
      {"a count in words", "app_roster_panel", kApp, in_meeting("In this meeting, four total"), R"("incomplete_tree")"},
      {"the same roster item twice", "app_roster_panel", kApp,
       [](json& tree) {
         auto& item = fixture_element(tree, "id", "calling-roster-item-8:orgid:ahmed");
         item["id"] = "calling-roster-item-8:orgid:dana";
         item["children"][0]["id"] = "roster-avatar-img-8:orgid:dana";
       },
       R"("incomplete_tree")"},
      {"an avatar of another item", "app_roster_panel", kApp,
       [](json& tree) { fixture_element(tree, "id", "roster-avatar-img-8:orgid:lena")["id"] = "roster-avatar-img-8:orgid:x"; },
       R"("incomplete_tree")"},
      {"the user speaking in the compact window", "compact_note", kApp,
       [](json& tree) { fixture_element(tree, "value", "Ahmed Karim")["value"] = " You are speaking "; },
       R"({"layout":"compact","joined":[],"participants":[[null,"active",true,null]]})"},
      {"two notes in the compact window", "compact_note", kApp,
       [](json& tree) {
         const json note = fixture_element(tree, "subrole", "AXDocumentNote");
         tree["children"].push_back(note);
       },
       R"("ambiguous_candidates")"},
      {"a compact window without its note", "compact_note", kApp,
       [](json& tree) { remove_fixture_element(tree, "subrole", "AXDocumentNote"); }, R"("unsupported_layout")"},
  });
}

// A web gallery of `count` other participants' tiles.
AxNode gallery_of(std::size_t count) {
  json tree = testing::roster_fixture("web_gallery");
  const json tile = fixture_element(tree, "description", "Ahmed Karim, hand raised, Context menu is available");
  json& gallery = fixture_element(tree, "title", "Gallery");
  gallery["children"] = json::array();
  for (std::size_t i = 0; i < count; ++i) {
    json copy = tile;
    copy["description"] = "Person " + std::to_string(i) + ", Context menu is available";
    copy["children"][1]["children"][0]["value"] = "Person " + std::to_string(i);
    gallery["children"].push_back(copy);
  }
  return testing::ax_node_from_fixture(tree, AxNodeKind::WebDocument);
}

TEST(RosterParserTest, AWindowHoldsAtMost256Participants) {
  const auto full = extract_window_roster(gallery_of(256));
  ASSERT_TRUE(std::holds_alternative<RosterResult>(full));
  EXPECT_EQ(std::get<RosterResult>(full).participants.size(), 256u);
  EXPECT_EQ(std::get<RosterResult>(full).participants.back().name, "Person 255");
  const auto over = extract_window_roster(gallery_of(257));
  ASSERT_TRUE(std::holds_alternative<observation::ScanUnavailableReason>(over));
  EXPECT_EQ(std::get<observation::ScanUnavailableReason>(over), observation::ScanUnavailableReason::IncompleteTree);
}

}  // namespace roster_parser_test
}  // namespace quorvil::roster_reader
