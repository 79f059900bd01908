// Seeded changes to the layout fixtures' trees (nodes dropped, copied or moved, kinds, classes,
// DOM ids and texts swapped for the client's own words): the parsers always end, and every
// roster they return holds at most 256 participants with valid names.
#include <random>

#include <gtest/gtest.h>

#include "observation/observation_records.h"
#include "roster_reader/roster_parser.h"
#include "support/ax_tree_fixture.h"

namespace quorvil::roster_reader {
namespace roster_parser_fuzz_test {
namespace {

constexpr int kRounds = 4000;

const std::vector<std::string> kWords = {
    "hangup-button", "resume-button", "hold-timer", "roster-title-section-2", "roster-title-section-3",
    "calling-roster-item-1", "calling-roster-item-", "roster-avatar-img-1", "roster-avatar-img-",
    "vdi-dynamic-occlusion", "vdi-occlusion", "vdi-frame-occlusion", "fui-Primitive", "fui-Flex",
    "AXSystemDialog", "AXDocumentNote", "AXLandmarkComplementary", "AXOutlineRow", "Participants", "Attendees",
    "Unverified", "In this meeting, 1 total", "In this meeting, 300 total", "You are speaking", "Noise suppressed",
    "Myself video, ", "我本人的视频,", "我本人的视频, ", ", Muted, Has context menu", ", Has context menu",
    ", Context menu is available", ", hand raised", "、已举手", "raisehand", " (Guest)", "Dana", "\t", "",
    "Myself video, Dana, Unmuted, Has context menu", "Dana, muted, hand raised, Context menu is available"};
const std::vector<AxNodeKind> kKinds = {AxNodeKind::AxMenuItem, AxNodeKind::AxGroup,  AxNodeKind::AxStaticText,
                                        AxNodeKind::AxImage,    AxNodeKind::AxWindow, AxNodeKind::AxOutline,
                                        AxNodeKind::AxRow,      AxNodeKind::AxOther};

class TreeMutator {
 public:
  explicit TreeMutator(unsigned seed) : random_(seed) {}

  void mutate(AxNode& root) {
    std::vector<AxNode*> nodes;
    collect(root, nodes);
    AxNode& node = *nodes[pick(nodes.size())];
    switch (pick(7)) {
      case 0:
        if (!node.children.empty()) node.children.erase(node.children.begin() + pick(node.children.size()));
        break;
      case 1:
        if (!node.children.empty() && nodes.size() < 4000) node.children.push_back(node.children[pick(node.children.size())]);
        break;
      case 2:
        node.kind = kKinds[pick(kKinds.size())];
        break;
      case 3:
        node.classes = std::vector<std::string>{word(), word()};
        break;
      case 4:
        node.dom_identifier = word();
        break;
      case 5:
        text_field(node) = pick(3) == 0 ? word() : text_field(node).value_or("") + word();
        break;
      default:
        if (node.children.size() > 1) std::swap(node.children.front(), node.children.back());
        break;
    }
  }

 private:
  static void collect(AxNode& node, std::vector<AxNode*>& nodes) {
    nodes.push_back(&node);
    for (AxNode& child : node.children) collect(child, nodes);
  }
  std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }
  const std::string& word() { return kWords[pick(kWords.size())]; }
  std::optional<std::string>& text_field(AxNode& node) {
    switch (pick(4)) {
      case 0: return node.title;
      case 1: return node.subrole;
      case 2: return node.value;
      default: return node.description;
    }
  }

  std::mt19937 random_;
};

void expect_sound(const WindowOutcome& outcome, const std::string& trace) {
  const auto* result = std::get_if<RosterResult>(&outcome);
  if (!result) return;
  EXPECT_LE(result->participants.size(), kMaxWindowParticipants) << trace;
  for (const auto& participant : result->participants) {
    if (participant.name) {
      EXPECT_TRUE(observation::is_valid_label_text(*participant.name, 120)) << trace;
    }
  }
  for (const auto& name : result->joined_names) EXPECT_TRUE(observation::is_valid_label_text(name, 120)) << trace;
}

TEST(RosterParserFuzzTest, ChangedTreesGiveAnOutcomeWithValidNames) {
  const std::vector<std::pair<std::string, std::optional<AxNodeKind>>> seeds = {
      {"web_gallery", AxNodeKind::WebDocument}, {"web_self_label_en", AxNodeKind::WebDocument},
      {"web_self_label_zh", AxNodeKind::WebDocument}, {"web_hold", AxNodeKind::WebDocument},
      {"light_meeting", AxNodeKind::LightMeetingDocument}, {"app_tiles_panel", std::nullopt},
      {"app_tiles", std::nullopt}, {"app_roster_panel", std::nullopt}, {"compact_note", std::nullopt}};
  std::vector<AxNode> trees;
  for (const auto& [fixture, surface] : seeds) {
    trees.push_back(testing::ax_node_from_fixture(testing::roster_fixture(fixture), surface));
  }
  TreeMutator mutator(60107);
  std::size_t rosters = 0;
  for (int round = 0; round < kRounds; ++round) {
    AxNode tree = trees[static_cast<std::size_t>(round) % trees.size()];
    for (int step = 0; step <= round % 6; ++step) mutator.mutate(tree);
    if (!validate_tree(tree)) continue;
    const std::string trace = "round " + std::to_string(round);
    const WindowOutcome outcome = extract_window_roster(tree);
    expect_sound(outcome, trace);
    rosters += std::holds_alternative<RosterResult>(outcome) ? 1 : 0;
    // The readers the dispatcher picks from stay sound on their own, on any surface.
    (void)parse_web_tiles(tree);
    (void)parse_app_tiles(tree, std::nullopt);
    (void)parse_roster_panel(tree);
    (void)parse_compact_note(tree);
  }
  EXPECT_GT(rosters, 0u);                                // many changes keep a readable call
  EXPECT_LT(rosters, static_cast<std::size_t>(kRounds));  // and many break one
}

}  // namespace
}  // namespace roster_parser_fuzz_test
}  // namespace quorvil::roster_reader
