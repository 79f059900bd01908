/*
 * Builds a flat list of nodes from JSON text and answers the accessibility calls from it. load
 * parses the text and lets JsonTreeBuilder append the nodes; after that the calls only look nodes
 * up, and just the switch and the counters change. An element handed out carries its node's index
 * as a decimal path, which node_of turns back into the node on the next call. Faults stored on a
 * node change what single calls answer, so that a reader's handling of failures can be exercised.
 */
#include "platform/accessibility/fake/json_accessibility_tree.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "core/json_tree.h"

namespace quorvil::platform {
namespace {

constexpr std::string_view kBusName = ":fixture";
// Indexed by the numeric value of AxText, so the order must stay that of the enum; m_reads uses
// the same positions.
constexpr std::array<std::string_view, 7> kTextNames = {"AXRole",        "AXSubrole",       "AXTitle", "AXValue",
                                                        "AXDescription", "AXDOMIdentifier", "AXURL"};
// The attribute names a fixture may put a fault on: the texts above, the class list and the two
// child lists.
constexpr std::array<std::string_view, 10> kFaultNames = {"AXRole",  "AXSubrole",       "AXTitle",        "AXValue",
                                                          "AXDescription", "AXDOMIdentifier", "AXURL", "AXDOMClassList",
                                                          "AXChildren",    "AXWindows"};
// A kind added here also needs a case in fault_code, or it answers Failed.
constexpr std::array<std::string_view, 6> kFaultKinds = {"no_value", "unsupported", "disabled",
                                                         "failed",   "empty",       "short"};
constexpr std::size_t kMaxFixtureDepth = 150;  // elements; deeper than any walk goes

std::string_view list_name(AxList list) { return list == AxList::Children ? "AXChildren" : "AXWindows"; }

// "empty" is a success that carries no value. "failed" ends in the last line, and so does "short"
// when it is set on something other than a child list.
AxCode fault_code(std::string_view fault) {
  if (fault == "no_value") return AxCode::NoValue;
  if (fault == "unsupported") return AxCode::Unsupported;
  if (fault == "disabled") return AxCode::Disabled;
  if (fault == "empty") return AxCode::Success;
  return AxCode::Failed;
}

template <class T>
AxAnswer<T> fault_answer(std::string_view fault) {
  return AxAnswer<T>{fault_code(fault), std::nullopt};
}

template <std::size_t N>
bool known(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view known_name : names) {
    if (known_name == name) return true;
  }
  return false;
}

}  // namespace

// Fills a tree that load has just created, as a friend of its private members. A failure can leave
// nodes behind, which does no harm because load then drops the whole tree.
class JsonTreeBuilder {
 public:
  explicit JsonTreeBuilder(JsonAccessibilityTree& tree) : m_tree(tree) {}

  // Appends the element and its subtree and returns the element's index. A parent comes before its
  // children: an element with two children, the first having one child itself, gives indexes 0, 1,
  // 2 and 3, and node 0 lists 1 and 3.
  core::Result<std::size_t> element(const core::JsonNode& json, std::size_t depth) {
    // The code below uses these positions as numbers: 6 is the classes, 9 the children, 10 the
    // faults and 11 the stall. Reordering the keys means changing those numbers and kTexts too.
    // "role" must stay first, as the one required key.
    static constexpr std::string_view kKeys[] = {"role",    "title",    "id",       "subrole", "value",   "description",
                                                 "classes", "url",      "frame",    "children", "faults", "stall_ms"};
    if (depth > kMaxFixtureDepth) return core::fail("fixture nested too deep");
    auto found = QV_TRY(core::record_members(json, "AccessibleElement", kKeys, core::UnknownMembers::Denied));
    QV_TRY(core::require_members(found, kKeys, 1));
    JsonAccessibilityTree::Node node;
    static constexpr std::pair<std::size_t, std::string_view> kTexts[] = {
        {0, "AXRole"}, {1, "AXTitle"}, {2, "AXDOMIdentifier"}, {3, "AXSubrole"},
        {4, "AXValue"}, {5, "AXDescription"}, {7, "AXURL"}};
    for (const auto& [index, name] : kTexts) {
      // A null text is treated like a missing one, so reading it answers NoValue.
      if (found[index] && found[index]->kind != core::JsonNode::Kind::Null) {
        node.texts.emplace(std::string(name), QV_TRY(core::node_string(*found[index])));
      }
    }
    if (found[6]) node.classes = QV_TRY(core::node_strings(*found[6]));
    if (found[10]) QV_TRY(read_faults(*found[10], node));
    if (found[11]) node.stall_ms = QV_TRY(core::node_u32(*found[11]));
    // The index is kept instead of a reference, because appending the children can reallocate
    // m_nodes.
    const std::size_t index = m_tree.m_nodes.size();
    m_tree.m_nodes.push_back(std::move(node));
    if (found[9]) {
      for (const core::JsonNode& child : QV_TRY(core::node_array(*found[9]))) {
        // The recursion has to finish before m_nodes[index] is looked up, for the same reason.
        const std::size_t child_index = QV_TRY(element(child, depth + 1));
        m_tree.m_nodes[index].children.push_back(child_index);
      }
    }
    return index;
  }

  // The application becomes a node of its own with the windows as its children, so count and
  // elements treat it like any other element. Its faults can therefore make the window list fail.
  core::Status process(const core::JsonNode& json) {
    static constexpr std::string_view kKeys[] = {"pid", "name", "windows", "faults"};
    auto found = QV_TRY(core::record_members(json, "Process", kKeys, core::UnknownMembers::Denied));
    QV_TRY(core::require_members(found, kKeys, 3));
    AxProcess process{static_cast<int>(QV_TRY(core::node_u32(*found[0]))), QV_TRY(core::node_string(*found[1]))};
    JsonAccessibilityTree::Node application;
    application.texts.emplace("AXRole", "AXApplication");
    if (found[3]) QV_TRY(read_faults(*found[3], application));
    const std::size_t index = m_tree.m_nodes.size();
    m_tree.m_nodes.push_back(std::move(application));
    for (const core::JsonNode& window : QV_TRY(core::node_array(*found[2]))) {
      // Windows start at depth 1, so the limit counts elements from the window down and leaves out
      // the application.
      const std::size_t window_index = QV_TRY(element(window, 1));
      m_tree.m_nodes[index].children.push_back(window_index);
    }
    m_tree.m_processes.emplace_back(std::move(process), index);
    return core::ok();
  }

  core::Status fixture(const core::JsonNode& json) {
    // The key "role" alone decides the form; an object without it is read as a full fixture and
    // needs "processes".
    const bool element = json.kind == core::JsonNode::Kind::Object &&
                         std::any_of(json.members.begin(), json.members.end(),
                                     [](const auto& member) { return member.first == "role"; });
    if (element) {
      // The single element is wrapped as the one window of a process and read by the same path as
      // the full form, so the same checks apply.
      core::JsonNode single;
      single.kind = core::JsonNode::Kind::Object;
      single.members = {{"pid", core::JsonNode{.kind = core::JsonNode::Kind::Unsigned,
                                               .unsigned_value = JsonAccessibilityTree::kDefaultPid}},
                        {"name", core::JsonNode{.kind = core::JsonNode::Kind::String, .text = "chromium"}},
                        {"windows", core::JsonNode{.kind = core::JsonNode::Kind::Array, .elements = {json}}}};
      return process(single);
    }
    static constexpr std::string_view kKeys[] = {"processes", "accessibility_bus", "accessibility_switch",
                                                 "window_owners"};
    auto found = QV_TRY(core::record_members(json, "AccessibilityFixture", kKeys, core::UnknownMembers::Denied));
    QV_TRY(core::require_members(found, kKeys, 1));
    for (const core::JsonNode& process_json : QV_TRY(core::node_array(*found[0]))) QV_TRY(process(process_json));
    if (found[1]) m_tree.m_bus = QV_TRY(core::node_bool(*found[1]));
    // Null means that the switch cannot be read, and accessibility_switch then answers Failed. A
    // missing key keeps the value that load has set.
    if (found[2] && found[2]->kind == core::JsonNode::Kind::Null) m_tree.m_switch.reset();
    if (found[2] && found[2]->kind != core::JsonNode::Kind::Null) m_tree.m_switch = QV_TRY(core::node_bool(*found[2]));
    // An empty list differs from a missing one: with [] no process owns a window and
    // may_show_candidate_windows is false, without the key it is true.
    if (found[3]) {
      std::vector<int> owners;
      for (const core::JsonNode& owner : QV_TRY(core::node_array(*found[3]))) {
        owners.push_back(static_cast<int>(QV_TRY(core::node_u32(owner))));
      }
      m_tree.m_window_owners = std::move(owners);
    }
    return core::ok();
  }

 private:
  static core::Status read_faults(const core::JsonNode& json, JsonAccessibilityTree::Node& node) {
    if (json.kind != core::JsonNode::Kind::Object) return std::unexpected(core::invalid_node_type(json, "a map"));
    for (const auto& [name, value] : json.members) {
      auto fault = QV_TRY(core::node_string(value));
      // Unknown names fail the load, since a misspelt fault would otherwise have no effect and go
      // unnoticed. Name and kind are checked separately, so "short" on "AXTitle" is accepted.
      if (!known(kFaultNames, name) || !known(kFaultKinds, fault)) {
        return core::fail("unknown fault " + name + " " + fault);
      }
      // If a name is given twice, the first fault stays.
      node.faults.emplace(name, std::move(fault));
    }
    return core::ok();
  }
  JsonAccessibilityTree& m_tree;
};

core::Result<std::unique_ptr<JsonAccessibilityTree>> JsonAccessibilityTree::load(std::string_view text) {
  // Each element can nest two levels, its object and its array of children, which makes 300 for
  // 150 elements. The other 4 cover the fixture object, the process array, the process and its
  // window array.
  auto json = QV_TRY(core::parse_json_tree(text, 2 * kMaxFixtureDepth + 4));
  std::unique_ptr<JsonAccessibilityTree> tree(new JsonAccessibilityTree());
  // Set before the builder runs, so that a fixture without the key reads as switched off and one
  // with null can still clear it.
  tree->m_switch = false;
  QV_TRY(JsonTreeBuilder(*tree).fixture(json));
  return tree;
}

// Gives null for another bus name, an empty path, a character that is no digit or an index past
// the end; callers answer Failed for it. Path "12" is node 12 and needs at least 13 nodes. `run`
// is not looked at.
const JsonAccessibilityTree::Node* JsonAccessibilityTree::node_of(const AxElement& element) const {
  if (element.bus_name != kBusName) return nullptr;
  std::size_t index = 0;
  for (char c : element.path) {
    if (c < '0' || c > '9') return nullptr;
    index = index * 10 + static_cast<std::size_t>(c - '0');
  }
  return element.path.empty() || index >= m_nodes.size() ? nullptr : &m_nodes[index];
}

// Asking twice for the same node gives equal elements, because the path is its index and the bus
// name and run are fixed.
AxElement JsonAccessibilityTree::element_of(std::size_t index) const {
  return AxElement{std::string(kBusName), std::to_string(index), 0, nullptr};
}

AxCode JsonAccessibilityTree::connect() { return m_bus ? AxCode::Success : AxCode::Disabled; }

// One listed process among the window owners is enough. The call changes no counter, so it does
// not show up in process_listings or tree_calls.
bool JsonAccessibilityTree::may_show_candidate_windows() {
  if (!m_window_owners) return true;
  return std::any_of(m_processes.begin(), m_processes.end(), [&](const auto& process) {
    return std::find(m_window_owners->begin(), m_window_owners->end(), process.first.pid) != m_window_owners->end();
  });
}

// Keeps the fixture's order and counts as a listing, not as a tree call.
std::vector<AxProcess> JsonAccessibilityTree::processes() {
  ++m_process_listings;
  std::vector<AxProcess> listed;
  for (const auto& [process, index] : m_processes) listed.push_back(process);
  return listed;
}

AxAnswer<AxElement> JsonAccessibilityTree::application(int pid) {
  ++m_tree_calls;
  // If two processes share a pid, the first one in the fixture answers.
  for (const auto& [process, index] : m_processes) {
    if (process.pid == pid) return {AxCode::Success, element_of(index)};
  }
  return {AxCode::NoValue, std::nullopt};
}

AxAnswer<std::string> JsonAccessibilityTree::text(const AxElement& element, AxText attribute) {
  ++m_tree_calls;
  const Node* node = node_of(element);
  if (!node) return {AxCode::Failed, std::nullopt};
  const std::string_view name = kTextNames[static_cast<std::size_t>(attribute)];
  // Counted once the element is known but before faults apply, so a read that fails by a fault is
  // counted, while one of an unknown element adds only to m_tree_calls.
  ++m_reads[static_cast<std::size_t>(attribute)];
  // The sleep comes before the fault lookup, so a role read can be both slow and failing. It
  // blocks the calling thread.
  if (attribute == AxText::Role && node->stall_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(node->stall_ms));
  }
  // A fault wins over a text that the fixture also gives.
  if (auto fault = node->faults.find(name); fault != node->faults.end()) {
    return fault_answer<std::string>(fault->second);
  }
  auto found = node->texts.find(name);
  if (found == node->texts.end()) return {AxCode::NoValue, std::nullopt};
  return {AxCode::Success, found->second};
}

AxAnswer<std::vector<std::string>> JsonAccessibilityTree::classes(const AxElement& element) {
  ++m_tree_calls;
  const Node* node = node_of(element);
  if (!node) return {AxCode::Failed, std::nullopt};
  if (auto fault = node->faults.find("AXDOMClassList"); fault != node->faults.end()) {
    return fault_answer<std::vector<std::string>>(fault->second);
  }
  // Without the key there is no value; an empty list in the fixture is a success with no classes.
  if (!node->classes) return {AxCode::NoValue, std::nullopt};
  return {AxCode::Success, node->classes};
}

AxAnswer<std::size_t> JsonAccessibilityTree::count(const AxElement& element, AxList list) {
  ++m_tree_calls;
  const Node* node = node_of(element);
  if (!node) return {AxCode::Failed, std::nullopt};
  auto fault = node->faults.find(list_name(list));
  // "short" is passed over here, so the full number is answered and elements then returns fewer
  // than promised.
  if (fault != node->faults.end() && fault->second != "short") return fault_answer<std::size_t>(fault->second);
  return {AxCode::Success, node->children.size()};
}

// The range is cut at the end of the list: from 5 children, start 3 and count 10 give the last
// two. A start past the end fails. Both kinds of list read the same children; `list` only selects
// which fault applies.
AxAnswer<std::vector<AxElement>> JsonAccessibilityTree::elements(const AxElement& element, AxList list,
                                                                 std::size_t start, std::size_t count) {
  ++m_tree_calls;
  const Node* node = node_of(element);
  if (!node || start > node->children.size()) return {AxCode::Failed, std::nullopt};
  // Only "short" matters here: of 5 children asked for from 0, 4 come back. Other faults on the
  // list show in count alone.
  auto fault = node->faults.find(list_name(list));
  const bool short_list = fault != node->faults.end() && fault->second == "short";
  std::vector<AxElement> answer;
  const std::size_t end = std::min(node->children.size(), start + count) - (short_list && count > 0 ? 1 : 0);
  for (std::size_t i = start; i < end; ++i) answer.push_back(element_of(node->children[i]));
  return {AxCode::Success, std::move(answer)};
}

AxAnswer<bool> JsonAccessibilityTree::accessibility_switch() {
  ++m_tree_calls;
  if (!m_switch) return {AxCode::Failed, std::nullopt};
  return {AxCode::Success, m_switch};
}

// Also ends the unreadable state, so the next accessibility_switch answers true. It adds to its
// own counter and not to m_tree_calls.
AxCode JsonAccessibilityTree::turn_on_accessibility_switch() {
  ++m_switch_turned_on;
  m_switch = true;
  return AxCode::Success;
}

}  // namespace quorvil::platform
