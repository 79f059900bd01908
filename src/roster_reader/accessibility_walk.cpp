#include "roster_reader/accessibility_walk.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <utility>

#include <curl/curl.h>
#include <fmt/format.h>

#include "core/text.h"

namespace quorvil::roster_reader {
namespace {

using platform::AxCode;
using platform::AxElement;
using platform::AxList;
using platform::AxText;

constexpr std::array<std::string_view, 2> kTeamsWebHosts = {"teams.microsoft.com", "teams.cloud.microsoft"};
constexpr std::array<std::string_view, 5> kWebAreaContainers = {"AXWindow", "AXGroup", "AXTabGroup", "AXSplitGroup",
                                                                "AXScrollArea"};
// Roles whose elements may have no child list at all.
constexpr std::array<std::string_view, 14> kChildlessRoles = {
    "AXLink",      "AXImage",        "AXButton",      "AXSlider",       "AXMenuItem",      "AXCheckBox",
    "AXSeparator", "AXTextField",    "AXStaticText",  "AXMenuButton",   "AXRadioButton",   "AXPopUpButton",
    "AXBusyIndicator", "AXProgressIndicator"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::unexpected<ScanUnavailableReason> failure(ScanUnavailableReason reason) { return std::unexpected(reason); }

// What a failed call means; absence is the caller's.
ScanUnavailableReason reason_of(AxCode code) {
  return code == AxCode::Disabled ? ScanUnavailableReason::PermissionRequired : ScanUnavailableReason::IncompleteTree;
}

bool text_acceptable(std::string_view text) {
  return text.find('\0') == std::string_view::npos && core::is_valid_utf8(text) &&
         core::utf16_length(text) <= kMaxTextUnits;
}

bool deadline_passed(ScanDeadline deadline) { return std::chrono::steady_clock::now() >= deadline; }

struct UrlFree {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

std::optional<std::string> url_part(CURLU* handle, CURLUPart part, unsigned flags) {
  char* text = nullptr;
  if (curl_url_get(handle, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

}  // namespace

AxResult<void> init_accessibility(platform::AccessibilityTree& tree) {
  if (tree.connect() != AxCode::Success) return failure(ScanUnavailableReason::PermissionRequired);
  return {};
}

AxResult<std::optional<std::string>> read_text_attribute(platform::AccessibilityTree& tree, const AxElement& element,
                                                         AxText attribute) {
  auto answer = tree.text(element, attribute);
  if (answer.code == AxCode::NoValue || answer.code == AxCode::Unsupported) return std::optional<std::string>();
  if (answer.code != AxCode::Success) return failure(reason_of(answer.code));
  if (!answer.value || !text_acceptable(*answer.value)) return failure(ScanUnavailableReason::IncompleteTree);
  return std::move(answer.value);
}

AxResult<std::optional<std::vector<std::string>>> read_class_list(platform::AccessibilityTree& tree,
                                                                  const AxElement& element) {
  auto answer = tree.classes(element);
  if (answer.code == AxCode::NoValue || answer.code == AxCode::Unsupported) {
    return std::optional<std::vector<std::string>>();
  }
  if (answer.code != AxCode::Success) return failure(reason_of(answer.code));
  if (!answer.value || answer.value->size() > kMaxClasses) return failure(ScanUnavailableReason::IncompleteTree);
  for (const std::string& name : *answer.value) {
    if (!text_acceptable(name) || name.size() > kMaxClassBytes) return failure(ScanUnavailableReason::IncompleteTree);
  }
  return std::move(answer.value);
}

AxResult<std::vector<AxElement>> read_element_list(platform::AccessibilityTree& tree, const AxElement& element,
                                                   AxList list, bool allow_unsupported) {
  auto counted = tree.count(element, list);
  if (counted.code == AxCode::NoValue) return std::vector<AxElement>();
  if (counted.code == AxCode::Unsupported) {
    if (allow_unsupported) return std::vector<AxElement>();
    return failure(ScanUnavailableReason::IncompleteTree);
  }
  if (counted.code != AxCode::Success) return failure(reason_of(counted.code));
  if (!counted.value || *counted.value > kMaxChildren) return failure(ScanUnavailableReason::IncompleteTree);
  std::vector<AxElement> elements;
  elements.reserve(*counted.value);
  while (elements.size() < *counted.value) {
    const std::size_t wanted = std::min(kChildBatch, *counted.value - elements.size());
    auto batch = tree.elements(element, list, elements.size(), wanted);
    if (batch.code != AxCode::Success) return failure(reason_of(batch.code));
    if (!batch.value || batch.value->size() != wanted) return failure(ScanUnavailableReason::IncompleteTree);
    std::move(batch.value->begin(), batch.value->end(), std::back_inserter(elements));
  }
  return elements;
}

AxResult<std::optional<AxElement>> find_web_area(platform::AccessibilityTree& tree, const AxElement& element,
                                                 std::size_t depth, std::size_t& budget, ScanDeadline deadline) {
  if (budget == 0 || depth >= kWebAreaDepthLimit || deadline_passed(deadline)) return std::optional<AxElement>();
  --budget;
  auto role = read_text_attribute(tree, element, AxText::Role);
  if (!role) return failure(role.error());
  if (!*role) return std::optional<AxElement>();
  if (**role == "AXWebArea") return std::optional<AxElement>(element);
  if (!listed(kWebAreaContainers, **role)) return std::optional<AxElement>();
  auto children = read_element_list(tree, element, AxList::Children, true);
  if (!children) return failure(children.error());
  for (const AxElement& child : *children) {
    auto found = find_web_area(tree, child, depth + 1, budget, deadline);
    if (!found || *found) return found;
  }
  return std::optional<AxElement>();
}

bool is_teams_web_address(std::string_view address) {
  if (address.find('\0') != std::string_view::npos) return false;
  std::unique_ptr<CURLU, UrlFree> handle(curl_url());
  const std::string text(address);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  auto scheme = url_part(handle.get(), CURLUPART_SCHEME, 0);
  auto host = url_part(handle.get(), CURLUPART_HOST, 0);
  if (!scheme || core::to_lower_ascii(*scheme) != "https" || !host) return false;
  if (url_part(handle.get(), CURLUPART_USER, 0) || url_part(handle.get(), CURLUPART_PASSWORD, 0)) return false;
  if (url_part(handle.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) return false;
  return listed(kTeamsWebHosts, core::to_lower_ascii(*host));
}

AxResult<std::optional<std::string>> read_teams_web_url(platform::AccessibilityTree& tree, const AxElement& web_area) {
  auto address = read_text_attribute(tree, web_area, AxText::Url);
  if (!address) return failure(address.error());
  if (!*address || (*address)->size() > kMaxUrlBytes || !is_teams_web_address(**address)) {
    return std::optional<std::string>();
  }
  return std::move(*address);
}

AxResult<AxNode> walk_tree(platform::AccessibilityTree& tree, const AxElement& element, std::size_t depth,
                           std::size_t& counter, ScanDeadline deadline) {
  if (depth == 0 && counter < kMaxSnapshotNodes) {
    tree.expect_walk(element, kMaxSnapshotNodes - counter, kMaxSnapshotDepth, deadline);
  }
  if (++counter > kMaxSnapshotNodes || depth > kMaxSnapshotDepth) return failure(ScanUnavailableReason::IncompleteTree);
  if (deadline_passed(deadline)) return failure(ScanUnavailableReason::TimedOut);
  auto role = read_text_attribute(tree, element, AxText::Role);
  if (!role) return failure(role.error());
  if (!*role) return failure(ScanUnavailableReason::IncompleteTree);
  AxNode node;
  node.kind = ax_node_kind_from_role(**role);
  const std::pair<AxText, std::optional<std::string>*> texts[] = {
      {AxText::Title, &node.title}, {AxText::DomIdentifier, &node.dom_identifier}, {AxText::Subrole, &node.subrole}};
  for (const auto& [attribute, field] : texts) {
    auto read = read_text_attribute(tree, element, attribute);
    if (!read) return failure(read.error());
    *field = std::move(*read);
  }
  auto classes = read_class_list(tree, element);
  if (!classes) return failure(classes.error());
  node.classes = std::move(*classes);
  const bool text_role = **role == "AXStaticText";
  if (text_role || **role == "AXImage" || **role == "AXMenuItem") {
    auto read = read_text_attribute(tree, element, text_role ? AxText::Value : AxText::Description);
    if (!read) return failure(read.error());
    (text_role ? node.value : node.description) = std::move(*read);
  }
  auto children = read_element_list(tree, element, AxList::Children, listed(kChildlessRoles, **role));
  if (!children) return failure(children.error());
  node.children.reserve(children->size());
  for (const AxElement& child : *children) {
    auto copied = walk_tree(tree, child, depth + 1, counter, deadline);
    if (!copied) return failure(copied.error());
    node.children.push_back(std::move(*copied));
  }
  return node;
}

void request_web_accessibility(platform::AccessibilityTree& tree, int pid, std::set<int>& requested) {
  if (requested.contains(pid)) return;
  auto enabled = tree.accessibility_switch();
  if (enabled.code != AxCode::Success || !enabled.value || *enabled.value) return;
  const int status = tree.turn_on_accessibility_switch() == AxCode::Success ? 0 : 1;
  std::fputs(fmt::format("[meeting-speakers] Teams accessibility requested pid={} status={}\n", pid, status).c_str(),
             stderr);
  std::fflush(stderr);
  requested.insert(pid);
}

}  // namespace quorvil::roster_reader
