#include "roster_reader/ax_node.h"

#include <array>
#include <utility>

namespace quorvil::roster_reader {
namespace {

constexpr std::array<std::pair<std::string_view, AxNodeKind>, 7> kRoleKinds = {{
    {"AXMenuItem", AxNodeKind::AxMenuItem},
    {"AXGroup", AxNodeKind::AxGroup},
    {"AXStaticText", AxNodeKind::AxStaticText},
    {"AXImage", AxNodeKind::AxImage},
    {"AXWindow", AxNodeKind::AxWindow},
    {"AXOutline", AxNodeKind::AxOutline},
    {"AXRow", AxNodeKind::AxRow},
}};

bool text_fits(const std::optional<std::string>& text) { return !text || text->size() <= kMaxNodeTextBytes; }

bool node_fits(const AxNode& node) {
  if (node.children.size() > kMaxChildren) return false;
  if (!text_fits(node.title) || !text_fits(node.dom_identifier) || !text_fits(node.subrole) ||
      !text_fits(node.value) || !text_fits(node.description)) {
    return false;
  }
  if (!node.classes) return true;
  if (node.classes->size() > kMaxClasses) return false;
  for (const std::string& name : *node.classes) {
    if (name.size() > kMaxClassBytes) return false;
  }
  return true;
}

// Depth first; stops below the deepest accepted level, so a malformed tree never recurses far.
bool validate_from(const AxNode& node, std::size_t depth, std::size_t& count) {
  if (++count > kMaxSnapshotNodes || depth > kMaxSnapshotDepth || !node_fits(node)) return false;
  for (const AxNode& child : node.children) {
    if (!validate_from(child, depth + 1, count)) return false;
  }
  return true;
}

}  // namespace

AxNodeKind ax_node_kind_from_role(std::string_view role) {
  for (const auto& [name, kind] : kRoleKinds) {
    if (name == role) return kind;
  }
  return AxNodeKind::AxOther;
}

bool validate_tree(const AxNode& node) {
  std::size_t count = 0;
  return validate_from(node, 0, count);
}

bool contains_dom_identifier(const AxNode& node, std::string_view id) {
  std::vector<const AxNode*> pending{&node};
  while (!pending.empty()) {
    const AxNode* current = pending.back();
    pending.pop_back();
    if (current->dom_identifier == id) return true;
    for (const AxNode& child : current->children) pending.push_back(&child);
  }
  return false;
}

bool has_class(const AxNode& node, std::string_view name) {
  if (!node.classes) return false;
  for (const std::string& entry : *node.classes) {
    if (entry == name) return true;
  }
  return false;
}

}  // namespace quorvil::roster_reader
