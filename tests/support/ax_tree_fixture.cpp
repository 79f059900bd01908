/*
 * Loads accessibility trees from JSON, lets a test edit them, and turns them into the nodes the
 * roster parser reads. The usual path is roster_fixture, then fixture_element or
 * remove_fixture_element to change the JSON in place, then ax_node_from_fixture. Edits have to
 * come before the conversion, because the nodes hold their own copies. roster_outcome_json works
 * at the other end and flattens a parse outcome into JSON that can be compared.
 */
#include "support/ax_tree_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

namespace quorvil::testing {
namespace {

using roster_reader::AxNode;
using roster_reader::AxNodeKind;

// A missing key gives nullopt, but a key that is present with another type throws, and that
// includes an explicit null.
std::optional<std::string> text_of(const nlohmann::json& element, const char* key) {
  const auto found = element.find(key);
  if (found == element.end()) return std::nullopt;
  if (!found->is_string()) throw std::invalid_argument(std::string("not a text: ") + key);
  return found->get<std::string>();
}

AxNode node_of(const nlohmann::json& element) {
  static const std::set<std::string> kKeys = {"role",        "title",   "id",  "subrole", "value",
                                              "description", "classes", "url", "frame",   "children"};
  if (!element.is_object()) throw std::invalid_argument("an element is not an object");
  for (const auto& [key, value] : element.items()) {
    // Rejecting unknown keys at every depth makes a misspelt key fail the test instead of silently
    // dropping a field. "url" and "frame" are accepted but not copied to the node.
    if (!kKeys.contains(key)) throw std::invalid_argument("unknown key: " + key);
  }
  const auto role = text_of(element, "role");
  if (!role) throw std::invalid_argument("an element without a role");
  AxNode node;
  node.kind = roster_reader::ax_node_kind_from_role(*role);
  node.title = text_of(element, "title");
  node.dom_identifier = text_of(element, "id");
  node.subrole = text_of(element, "subrole");
  // On any other role a "value" is ignored without a check of its type; the same goes for
  // "description" below.
  if (*role == "AXStaticText") node.value = text_of(element, "value");
  if (*role == "AXImage" || *role == "AXMenuItem") node.description = text_of(element, "description");
  if (element.contains("classes")) node.classes = element.at("classes").get<std::vector<std::string>>();
  if (element.contains("children")) {
    for (const auto& child : element.at("children")) node.children.push_back(node_of(child));
  }
  return node;
}

bool element_matches(const nlohmann::json& element, const std::string& key, const std::string& text) {
  const auto found = element.find(key);
  if (found == element.end()) return false;
  // An array matches when one of its items equals the text, so key "classes" with text "a" finds
  // ["a", "b"]. Other values must equal the text as a whole.
  if (found->is_array()) return std::find(found->begin(), found->end(), text) != found->end();
  return *found == text;
}

// The parent's children array and the index of the match in it.
std::pair<nlohmann::json*, std::size_t> find_in_children(nlohmann::json& parent, const std::string& key,
                                                         const std::string& text) {
  if (!parent.contains("children")) return {nullptr, 0};
  auto& children = parent["children"];
  for (std::size_t i = 0; i < children.size(); ++i) {
    // A child is tested before its descendants, and its whole subtree before the next sibling. The
    // array returned is the one directly holding the match, which is what lets the caller erase
    // it.
    if (element_matches(children[i], key, text)) return {&children, i};
    if (auto found = find_in_children(children[i], key, text); found.first) return found;
  }
  return {nullptr, 0};
}

// An absent flag becomes null and so stays distinct from false in a comparison.
nlohmann::json optional_json(const std::optional<bool>& value) { return value ? nlohmann::json(*value) : nlohmann::json(); }

}  // namespace

nlohmann::json roster_outcome_json(const roster_reader::WindowOutcome& outcome) {
  if (const auto* reason = std::get_if<observation::ScanUnavailableReason>(&outcome)) {
    // The enum value is the index into the name table, so the two must keep the same order;
    // activities and layouts below rely on this too.
    return std::string(observation::kScanUnavailableNames[static_cast<std::size_t>(*reason)]);
  }
  const auto& result = std::get<roster_reader::RosterResult>(outcome);
  nlohmann::json participants = nlohmann::json::array();
  for (const auto& p : result.participants) {
    participants.push_back({p.name ? nlohmann::json(*p.name) : nlohmann::json(),
                            observation::kActivityNames[static_cast<std::size_t>(p.activity)], optional_json(p.is_self),
                            optional_json(p.hand_raised)});
  }
  return {{"layout", observation::kLayoutNames[static_cast<std::size_t>(result.layout)]},
          {"participants", participants},
          {"joined", result.joined_names}};
}

// The reference points into `root`, so writing through it edits the tree.
nlohmann::json& fixture_element(nlohmann::json& root, const std::string& key, const std::string& text) {
  if (element_matches(root, key, text)) return root;
  const auto [children, index] = find_in_children(root, key, text);
  if (!children) throw std::invalid_argument("no element with " + key + " " + text);
  return (*children)[index];
}

void remove_fixture_element(nlohmann::json& root, const std::string& key, const std::string& text) {
  // The root is not tested, having no parent array to be erased from. If both the root and a
  // descendant match, fixture_element gives the root while this removes the descendant. Erasing
  // also invalidates references to the removed element and to its later siblings.
  const auto [children, index] = find_in_children(root, key, text);
  if (!children) throw std::invalid_argument("no element with " + key + " " + text);
  children->erase(index);
}

nlohmann::json roster_fixture(const std::string& name) {
  const auto path = std::filesystem::path(QUORVIL_TEST_DIR) / "fixtures" / "roster" / (name + ".json");
  std::ifstream in(path);
  if (!in) throw std::invalid_argument("no fixture " + path.string());
  return nlohmann::json::parse(in);
}

AxNode ax_node_from_fixture(const nlohmann::json& element, std::optional<AxNodeKind> root_kind) {
  AxNode node = node_of(element);
  // Replaced only after the conversion: the root still needs a "role", and that role, not
  // `root_kind`, decides whether its value and description are kept.
  if (root_kind) node.kind = *root_kind;
  return node;
}

}  // namespace quorvil::testing
