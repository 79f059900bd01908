// The limits a copied tree is checked against, each at its bound and one past it, and the
// lookups of DOM ids, classes and role kinds.
#include "roster_reader/ax_node.h"

#include <functional>

#include <gtest/gtest.h>

namespace quorvil::roster_reader {
namespace ax_node_test {

AxNode chain_of_depth(std::size_t depth) {
  AxNode root;
  AxNode* last = &root;
  for (std::size_t i = 0; i < depth; ++i) {
    last->children.emplace_back();
    last = &last->children.back();
  }
  return root;
}

// A root with `count` nodes in all: children of 200 under groups of the root.
AxNode tree_of(std::size_t count) {
  AxNode root;
  std::size_t made = 1;
  while (made < count) {
    AxNode& group = root.children.emplace_back();
    ++made;
    while (made < count && group.children.size() < 200) {
      group.children.emplace_back();
      ++made;
    }
  }
  return root;
}

TEST(AxNodeTest, ValidateTreeAcceptsEachLimitAndRefusesOneMore) {
  using Field = std::optional<std::string> AxNode::*;
  struct Case {
    std::string name;
    std::function<void(AxNode&, std::size_t extra)> shape;
  };
  std::vector<Case> cases = {
      {"children", [](AxNode& n, std::size_t extra) { n.children.resize(kMaxChildren + extra); }},
      {"classes", [](AxNode& n, std::size_t extra) { n.classes.emplace(kMaxClasses + extra, "c"); }},
      {"class bytes", [](AxNode& n, std::size_t extra) { n.classes = {{"a", std::string(kMaxClassBytes + extra, 'c')}}; }},
  };
  for (Field field : {&AxNode::title, &AxNode::dom_identifier, &AxNode::subrole, &AxNode::value, &AxNode::description}) {
    cases.push_back({"text field", [field](AxNode& n, std::size_t extra) {
                       n.*field = std::string(kMaxNodeTextBytes + extra, 't');
                     }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t extra : {0u, 1u}) {
      AxNode root;
      AxNode& inner = root.children.emplace_back();
      c.shape(inner, extra);
      EXPECT_EQ(validate_tree(root), extra == 0) << "extra " << extra;
    }
  }
  EXPECT_TRUE(validate_tree(chain_of_depth(kMaxSnapshotDepth)));
  EXPECT_FALSE(validate_tree(chain_of_depth(kMaxSnapshotDepth + 1)));
  EXPECT_TRUE(validate_tree(tree_of(kMaxSnapshotNodes)));
  EXPECT_FALSE(validate_tree(tree_of(kMaxSnapshotNodes + 1)));
}

TEST(AxNodeTest, LookupsCompareBytes) {
  AxNode root = chain_of_depth(5);
  AxNode* deep = &root;
  while (!deep->children.empty()) deep = &deep->children.front();
  deep->dom_identifier = "hangup-button";
  deep->classes = {{"vdi-occlusion", "fui-Flex"}};
  EXPECT_TRUE(contains_dom_identifier(root, "hangup-button"));
  EXPECT_FALSE(contains_dom_identifier(root, "Hangup-button"));
  EXPECT_FALSE(contains_dom_identifier(root, "hangup"));
  EXPECT_TRUE(has_class(*deep, "fui-Flex"));
  EXPECT_FALSE(has_class(*deep, "fui-flex"));
  EXPECT_FALSE(has_class(root, "fui-Flex"));  // its own classes only

  for (const auto& [role, kind] : std::vector<std::pair<std::string, AxNodeKind>>{
           {"AXMenuItem", AxNodeKind::AxMenuItem},   {"AXGroup", AxNodeKind::AxGroup},
           {"AXStaticText", AxNodeKind::AxStaticText}, {"AXImage", AxNodeKind::AxImage},
           {"AXWindow", AxNodeKind::AxWindow},        {"AXOutline", AxNodeKind::AxOutline},
           {"AXRow", AxNodeKind::AxRow},              {"AXWebArea", AxNodeKind::AxOther},
           {"axgroup", AxNodeKind::AxOther},          {"AXGroup ", AxNodeKind::AxOther},
           {"", AxNodeKind::AxOther}}) {
    EXPECT_EQ(ax_node_kind_from_role(role), kind) << role;
  }
}

}  // namespace ax_node_test
}  // namespace quorvil::roster_reader
