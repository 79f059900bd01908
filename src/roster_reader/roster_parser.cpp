// Which layout one window shows, and the roster read from it.
#include "roster_reader/roster_parser.h"

#include <algorithm>

#include "roster_reader/roster_tree.h"

namespace quorvil::roster_reader {
namespace {

using observation::Participant;
using observation::ScanUnavailableReason;
using observation::TeamsLayout;

WindowOutcome web_roster(const AxNode& snapshot) {
  if (!contains_dom_identifier(snapshot, "hangup-button")) return ScanUnavailableReason::NoCandidate;
  if (contains_dom_identifier(snapshot, "resume-button") && contains_dom_identifier(snapshot, "hold-timer")) {
    return ScanUnavailableReason::NoCandidate;
  }
  auto tiles = parse_web_tiles(snapshot);
  if (!tiles) return tiles.error();
  const auto selves = std::count_if(tiles->begin(), tiles->end(), [](const Participant& p) { return p.is_self == true; });
  if (tiles->empty() || selves > 1) return ScanUnavailableReason::UnsupportedLayout;
  return RosterResult{std::move(*tiles), {}, TeamsLayout::Gallery};
}

bool has_nested_window(const AxNode& snapshot) {
  for (const AxNode& child : snapshot.children) {
    if (any_in_subtree(child, [](const AxNode& n) { return n.kind == AxNodeKind::AxWindow; })) return true;
  }
  return false;
}

WindowOutcome app_roster(const AxNode& snapshot) {
  if (snapshot.subrole == "AXSystemDialog") {
    auto notes = parse_compact_note(snapshot);
    if (!notes) return notes.error();
    if (notes->size() == 1) return RosterResult{std::move(*notes), {}, TeamsLayout::Compact};
    if (notes->size() > 1) return ScanUnavailableReason::AmbiguousCandidates;
  }
  std::optional<RosterResult> panel;
  if (!has_nested_window(snapshot)) {
    auto read = parse_roster_panel(snapshot);
    if (read) panel = std::move(*read);
  }
  auto tiles = parse_app_tiles(snapshot, panel);
  if (!tiles) {
    if (panel) return std::move(*panel);
    return tiles.error();
  }
  if (!tiles->empty()) {
    RosterResult result{std::move(*tiles), {}, TeamsLayout::Gallery};
    if (panel) {
      for (const Participant& p : panel->participants) {
        if (p.name) result.joined_names.push_back(*p.name);
      }
    }
    return result;
  }
  auto again = parse_roster_panel(snapshot);
  if (!again) return again.error();
  if (!*again) return ScanUnavailableReason::UnsupportedLayout;
  return std::move(**again);
}

}  // namespace

WindowOutcome extract_window_roster(const AxNode& snapshot) {
  if (snapshot.kind == AxNodeKind::WebDocument || snapshot.kind == AxNodeKind::LightMeetingDocument) {
    return web_roster(snapshot);
  }
  return app_roster(snapshot);
}

}  // namespace quorvil::roster_reader
