// An accessibility tree read from a JSON fixture, for tests. An element is an object with
// "role" and, each optional, "title", "id", "subrole", "value", "description", "classes",
// "url", "frame" (x, y, width, height; kept for tile fixtures, not read here), "children",
// "faults" (attribute name, such as "AXTitle" or "AXChildren", to what its call answers:
// "no_value", "unsupported", "disabled", "failed", "empty" for success without a value, or
// for a child list "short" for one element fewer than counted) and "stall_ms" (the role read
// sleeps that long). The fixture is one element, a window of the process "chromium" with
// pid 4242, or {"processes": [{"pid", "name", "windows": [...]}], "accessibility_bus": true,
// "accessibility_switch": false, "window_owners": [pid, ...]}: the processes that own a window
// in the desktop's window list (absent: the list cannot tell).
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/accessibility/accessibility_tree.h"

namespace quorvil::platform {

class JsonAccessibilityTree final : public AccessibilityTree {
 public:
  static constexpr int kDefaultPid = 4242;
  static core::Result<std::unique_ptr<JsonAccessibilityTree>> load(std::string_view text);

  AxCode connect() override;
  bool may_show_candidate_windows() override;
  std::vector<AxProcess> processes() override;
  AxAnswer<AxElement> application(int pid) override;
  AxAnswer<std::string> text(const AxElement& element, AxText attribute) override;
  AxAnswer<std::vector<std::string>> classes(const AxElement& element) override;
  AxAnswer<std::size_t> count(const AxElement& element, AxList list) override;
  AxAnswer<std::vector<AxElement>> elements(const AxElement& element, AxList list, std::size_t start,
                                            std::size_t count) override;
  AxAnswer<bool> accessibility_switch() override;
  AxCode turn_on_accessibility_switch() override;

  // How often an attribute was read, over all elements.
  std::size_t reads(AxText attribute) const { return m_reads[static_cast<std::size_t>(attribute)]; }
  // How often the switch was turned on.
  std::size_t switch_turned_on() const { return m_switch_turned_on; }
  // How often the processes were listed, and how many questions went to the applications
  // and their elements (and the switch).
  std::size_t process_listings() const { return m_process_listings; }
  std::size_t tree_calls() const { return m_tree_calls; }

  struct Node {
    std::map<std::string, std::string, std::less<>> texts;  // by attribute name ("AXTitle", ...)
    std::optional<std::vector<std::string>> classes;
    std::vector<std::size_t> children;  // windows for an application
    std::map<std::string, std::string, std::less<>> faults;
    unsigned stall_ms = 0;
  };

 private:
  JsonAccessibilityTree() = default;
  const Node* node_of(const AxElement& element) const;
  AxElement element_of(std::size_t index) const;

  std::vector<Node> m_nodes;
  std::vector<std::pair<AxProcess, std::size_t>> m_processes;  // with the application's node
  bool m_bus = true;
  std::optional<bool> m_switch;
  std::optional<std::vector<int>> m_window_owners;
  std::array<std::size_t, 7> m_reads{};
  std::size_t m_switch_turned_on = 0;
  std::size_t m_process_listings = 0;
  std::size_t m_tree_calls = 0;
  friend class JsonTreeBuilder;
};

}  // namespace quorvil::platform
