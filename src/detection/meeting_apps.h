// The meeting apps the program knows: the table searched by id (in this order), the Safari
// record reachable only by its bundle id, and the mapping from the id an audio stream's
// process reports (a macOS bundle id or a Linux executable's file name) to an app.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvil::detection {

enum class MeetingAppKind : std::uint8_t { Meeting = 0, Communication = 1, Browser = 2 };

struct MeetingAppDefinition {
  std::string id;
  std::string display_name;
  std::vector<std::string> process_names;
  MeetingAppKind kind = MeetingAppKind::Meeting;
  bool operator==(const MeetingAppDefinition&) const = default;
};

// "teams", "zoom", "browser-chrome", in search order.
std::span<const MeetingAppDefinition> meeting_app_table();
// The table's row with this id; none for any other id, "browser-safari" included.
const MeetingAppDefinition* meeting_app_by_id(std::string_view id);
// "browser-safari": not a row of the table.
const MeetingAppDefinition& safari_meeting_app();

// An exact, case-sensitive match of the whole id; none for anything else.
std::optional<MeetingAppDefinition> meeting_app_for_bundle_id(std::string_view bundle_id);

}  // namespace quorvil::detection
