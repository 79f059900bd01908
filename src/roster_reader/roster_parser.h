// Who is in a call, read from one window's copied accessibility tree: the four layouts of the
// meeting client (the web client's video tiles, with its light-meeting page; the app's video
// tiles; the app's participants panel; the app's compact call window), the cleaning of the
// names and the two hand-raise tests. Pure functions of the tree; no state between scans.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "observation/observation_records.h"
#include "roster_reader/ax_node.h"

namespace quorvil::roster_reader {

template <class T>
using Parsed = std::expected<T, observation::ScanUnavailableReason>;

inline constexpr std::size_t kMaxWindowParticipants = 256;
inline constexpr std::size_t kMaxNameCharacters = 120;

struct RosterResult {
  std::vector<observation::Participant> participants;
  std::vector<std::string> joined_names;  // only for the app's tiles: the participants panel's names
  observation::TeamsLayout layout = observation::TeamsLayout::Gallery;
  bool operator==(const RosterResult&) const = default;
};
using WindowOutcome = std::variant<RosterResult, observation::ScanUnavailableReason>;

// The snapshot's root kind says the surface: `WebDocument`, `LightMeetingDocument` or an app
// window. Call after `validate_tree` accepted the snapshot.
WindowOutcome extract_window_roster(const AxNode& snapshot);

// Trimmed, without a final " (Guest)"; empty gives no name; more than 120 characters, a
// control character or text that is not UTF-8 fails with `incomplete_tree`.
Parsed<std::optional<std::string>> clean_display_name(std::string_view text);

// The web client's tiles (and the light-meeting page's on that surface), in tree order.
Parsed<std::vector<observation::Participant>> parse_web_tiles(const AxNode& snapshot);
// The app's tiles; the participants panel's result, when there is one, helps name the user.
Parsed<std::vector<observation::Participant>> parse_app_tiles(const AxNode& snapshot,
                                                              const std::optional<RosterResult>& roster_panel);
// The app's participants panel (layout roster), or none when the window has no such panel.
Parsed<std::optional<RosterResult>> parse_roster_panel(const AxNode& snapshot);
// The compact call window: one participant per note.
Parsed<std::vector<observation::Participant>> parse_compact_note(const AxNode& snapshot);

// From a tile's label after the text its name was read from: true or false when the label
// ends in known pieces marked complete, none otherwise; true at once for a "raisehand" image.
std::optional<bool> hand_raised_from_label(const AxNode& tile, std::string_view name_text);
// The node or one below it shows the raised-hand image or title.
bool has_raised_hand_marker(const AxNode& node);

}  // namespace quorvil::roster_reader
