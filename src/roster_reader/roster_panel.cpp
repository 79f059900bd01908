// The meeting app's participants panel and its compact call window.
#include <charconv>
#include <set>

#include "core/code_points.h"
#include "roster_reader/roster_parser.h"
#include "roster_reader/roster_tree.h"

namespace quorvil::roster_reader {
namespace {

using observation::Participant;
using observation::ParticipantActivity;
using observation::ScanUnavailableReason;

constexpr std::string_view kSectionPrefix = "roster-title-section-";
constexpr std::string_view kInMeetingSection = "roster-title-section-2";
constexpr std::string_view kItemPrefix = "calling-roster-item-";
constexpr std::string_view kAvatarPrefix = "roster-avatar-img-";
constexpr std::string_view kInMeetingStart = "In this meeting, ";
constexpr std::string_view kInMeetingEnd = " total";

const auto kBroken = std::unexpected(ScanUnavailableReason::IncompleteTree);

bool is_outline_row(const AxNode& node) { return node.kind == AxNodeKind::AxRow && node.subrole == "AXOutlineRow"; }

bool id_starts_with(const AxNode& node, std::string_view prefix) {
  return node.dom_identifier && node.dom_identifier->starts_with(prefix);
}

// The number N of "In this meeting, N total", from 1 to 256.
std::optional<std::size_t> in_meeting_count(const std::optional<std::string>& title) {
  if (!title || title->size() <= kInMeetingStart.size() + kInMeetingEnd.size() ||
      !title->starts_with(kInMeetingStart) || !title->ends_with(kInMeetingEnd)) {
    return std::nullopt;
  }
  const std::string_view digits = std::string_view(*title).substr(
      kInMeetingStart.size(), title->size() - kInMeetingStart.size() - kInMeetingEnd.size());
  std::size_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (error != std::errc() || end != digits.data() + digits.size() || count < 1 || count > kMaxWindowParticipants) {
    return std::nullopt;
  }
  return count;
}

// The outline's children that hold the in-meeting section's rows, and the count its title gives.
struct Section {
  std::size_t first = 0;
  std::size_t end = 0;
  std::size_t count = 0;
};

Parsed<std::optional<Section>> find_in_meeting_section(const AxNode& outline) {
  std::set<std::string_view> headers;
  std::optional<Section> section;
  bool section_closed = false;
  for (std::size_t i = 0; i < outline.children.size(); ++i) {
    const AxNode& child = outline.children[i];
    std::vector<const AxNode*> found;
    collect_in_subtree(
        child,
        [](const AxNode& n) { return n.dom_identifier && n.dom_identifier->size() > 20 && id_starts_with(n, kSectionPrefix); },
        found);
    if (found.empty()) continue;
    const AxNode& header = *found.front();
    if (found.size() > 1 || header.kind != AxNodeKind::AxGroup) return kBroken;
    const bool wrapped_row = child.kind == AxNodeKind::AxGroup && child.children.size() == 1 &&
                             is_outline_row(child.children[0]) && child.dom_identifier != header.dom_identifier;
    if (!is_outline_row(child) && !wrapped_row) return kBroken;
    if (!headers.insert(*header.dom_identifier).second) return kBroken;
    if (*header.dom_identifier == kInMeetingSection) {
      const auto count = in_meeting_count(header.title);
      if (!count) return kBroken;
      section = Section{i + 1, outline.children.size(), *count};
    } else if (section && !section_closed) {
      section->end = i;
      section_closed = true;
    }
  }
  return section;
}

// One row of the in-meeting section: item, avatar of the same item, one name text.
Parsed<Participant> read_row(const AxNode& row, std::set<std::string_view>& item_ids) {
  if (!is_outline_row(row)) return kBroken;
  std::vector<const AxNode*> items;
  collect_below(
      row,
      [](const AxNode& n) {
        return n.kind == AxNodeKind::AxGroup && id_starts_with(n, kItemPrefix) && n.dom_identifier->size() > kItemPrefix.size();
      },
      items);
  if (items.size() != 1) return kBroken;
  const std::string_view item_id = std::string_view(*items[0]->dom_identifier).substr(kItemPrefix.size());
  if (!item_ids.insert(item_id).second) return kBroken;
  std::vector<const AxNode*> avatars;
  collect_below(*items[0], [](const AxNode& n) { return id_starts_with(n, kAvatarPrefix); }, avatars);
  if (avatars.size() != 1 || avatars[0]->kind != AxNodeKind::AxGroup ||
      *avatars[0]->dom_identifier != std::string(kAvatarPrefix) + std::string(item_id)) {
    return kBroken;
  }
  std::vector<const AxNode*> texts;
  collect_below(*avatars[0], [](const AxNode& n) { return is_text_node(n) && n.value && !is_blank(*n.value); }, texts);
  if (texts.size() != 1) return kBroken;
  auto name = clean_display_name(*texts[0]->value);
  if (!name) return std::unexpected(name.error());
  if (!*name) return kBroken;
  return Participant{std::move(**name), ParticipantActivity::Unavailable, std::nullopt, std::nullopt};
}

class NoteReader {
 public:
  std::optional<ScanUnavailableReason> visit(const AxNode& node) {
    if (node.subrole == "AXDocumentNote") return read_note(node);
    for (const AxNode& child : node.children) {
      if (auto failure = visit(child)) return failure;
    }
    return std::nullopt;
  }
  std::vector<Participant> take() { return std::move(participants_); }

 private:
  std::optional<ScanUnavailableReason> read_note(const AxNode& note) {
    std::vector<const AxNode*> texts;
    collect_in_subtree(note, [](const AxNode& n) { return is_text_node(n) && n.value && !is_blank(*n.value); }, texts);
    if (texts.empty()) return ScanUnavailableReason::IncompleteTree;
    const std::string_view text = *texts.front()->value;
    if (core::trim_unicode_whitespace(text) == "You are speaking") {
      return add_participant(participants_, Participant{std::nullopt, ParticipantActivity::Active, true, std::nullopt});
    }
    auto name = clean_display_name(text);
    if (!name) return name.error();
    return add_participant(participants_, Participant{std::move(*name), ParticipantActivity::Active, false, std::nullopt});
  }

  std::vector<Participant> participants_;
};

}  // namespace

Parsed<std::optional<RosterResult>> parse_roster_panel(const AxNode& snapshot) {
  if (!contains_dom_identifier(snapshot, "hangup-button")) return std::nullopt;
  std::vector<const AxNode*> panels;
  collect_in_subtree(
      snapshot,
      [](const AxNode& n) {
        return n.kind == AxNodeKind::AxGroup && n.title == "Participants" && n.subrole == "AXLandmarkComplementary";
      },
      panels);
  if (panels.empty()) return std::nullopt;
  if (panels.size() > 1) return kBroken;
  std::vector<const AxNode*> outlines;
  collect_in_subtree(
      *panels[0], [](const AxNode& n) { return n.kind == AxNodeKind::AxOutline && n.title == "Attendees"; }, outlines);
  if (outlines.size() != 1) return kBroken;
  auto section = find_in_meeting_section(*outlines[0]);
  if (!section) return std::unexpected(section.error());
  if (!*section) return std::nullopt;
  RosterResult result;
  result.layout = observation::TeamsLayout::Roster;
  std::set<std::string_view> item_ids;
  for (std::size_t i = (*section)->first; i < (*section)->end; ++i) {
    auto row = read_row(outlines[0]->children[i], item_ids);
    if (!row) return std::unexpected(row.error());
    if (auto failure = add_participant(result.participants, std::move(*row))) return std::unexpected(*failure);
  }
  if (result.participants.size() != (*section)->count) return kBroken;
  return result;
}

Parsed<std::vector<Participant>> parse_compact_note(const AxNode& snapshot) {
  NoteReader reader;
  if (auto failure = reader.visit(snapshot)) return std::unexpected(*failure);
  return reader.take();
}

}  // namespace quorvil::roster_reader
