// The accessibility reads a scan is built from: strict single attributes, child lists in
// bounded batches, the web area of a browser window with its Teams address, and the copy of
// one subtree into an owned `AxNode` snapshot. Every failure is one `ScanUnavailableReason`.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "observation/observation_records.h"
#include "platform/accessibility/accessibility_tree.h"
#include "roster_reader/ax_node.h"

namespace quorvil::roster_reader {

using observation::ScanUnavailableReason;
template <class T>
using AxResult = std::expected<T, ScanUnavailableReason>;
// A scan's deadline on the monotonic clock.
using ScanDeadline = std::chrono::steady_clock::time_point;

inline constexpr std::size_t kMaxTextUnits = 8'192;  // UTF-16 units of one attribute text
inline constexpr std::size_t kChildBatch = 64;
inline constexpr std::size_t kWebAreaBudget = 128;
inline constexpr std::size_t kWebAreaDepthLimit = 13;
inline constexpr std::size_t kMaxUrlBytes = 8'192;

// Connects to the accessibility bus: permission_required when it does not answer. Run on
// the first scan and again after a failure.
AxResult<void> init_accessibility(platform::AccessibilityTree& tree);

// One text: absent, or valid UTF-8 without NUL of at most 8,192 UTF-16 units.
AxResult<std::optional<std::string>> read_text_attribute(platform::AccessibilityTree& tree,
                                                         const platform::AxElement& element,
                                                         platform::AxText attribute);
// The DOM classes: at most 256, each at most 1,024 bytes.
AxResult<std::optional<std::vector<std::string>>> read_class_list(platform::AccessibilityTree& tree,
                                                                  const platform::AxElement& element);
// Children or windows: at most 256, fetched 64 at a time; an unsupported list is empty only
// when `allow_unsupported`.
AxResult<std::vector<platform::AxElement>> read_element_list(platform::AccessibilityTree& tree,
                                                             const platform::AxElement& element,
                                                             platform::AxList list, bool allow_unsupported);

// The first web area depth first through windows, groups, tab groups, split groups and scroll
// areas; none past depth 12, after `budget` elements (128 for a scan) or past the deadline.
AxResult<std::optional<platform::AxElement>> find_web_area(platform::AccessibilityTree& tree,
                                                           const platform::AxElement& element, std::size_t depth,
                                                           std::size_t& budget, ScanDeadline deadline);
// The web area's address as read, when it is https on one of the Teams web hosts with no
// user, password or port other than 443.
AxResult<std::optional<std::string>> read_teams_web_url(platform::AccessibilityTree& tree,
                                                        const platform::AxElement& web_area);
// The address test alone.
bool is_teams_web_address(std::string_view address);

// Copies the subtree under `element` (depth 0 and counter 0 for a root): incomplete_tree past
// 20,000 nodes or depth 64, timed_out past the deadline, never a partial tree.
AxResult<AxNode> walk_tree(platform::AccessibilityTree& tree, const platform::AxElement& element,
                           std::size_t depth, std::size_t& counter, ScanDeadline deadline);

// Turns on the desktop's accessibility switch once for `pid` when it is off, writes "[meeting-speakers]
// Teams accessibility requested pid={} status={}" to standard error and records the pid in
// `requested`; an unreadable or set switch changes nothing.
void request_web_accessibility(platform::AccessibilityTree& tree, int pid, std::set<int>& requested);

}  // namespace quorvil::roster_reader
