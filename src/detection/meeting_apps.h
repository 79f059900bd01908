// The meeting apps the program knows: the table searched in this order, the Safari record
// reachable only by its bundle id, and the lookup of an app by the name its process goes by
// (a Windows executable's name, a macOS bundle id or a Linux executable's file name).
#pragma once

#include <cstdint>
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

// The 31 rows, "teams" first and "browser-zen" last, in search order.
std::span<const MeetingAppDefinition> meeting_app_table();
// The table's row with this id; none for any other id, "browser-safari" included.
const MeetingAppDefinition* meeting_app_by_id(std::string_view id);
// "browser-safari": not a row of the table.
const MeetingAppDefinition& safari_meeting_app();

// "google-meet", "browser-safari" or a table id, compared exactly: the ids a person can
// keep from being offered.
bool is_accepted_meeting_app_id(std::string_view id);

// The lookups answer a table row or the Safari record (which live as long as the program),
// or null.
//
// An exact, case-sensitive match of the whole id against the macOS bundle ids and the
// Linux executables' file names.
const MeetingAppDefinition* meeting_app_for_bundle_id(std::string_view bundle_id);
// The first row one of whose process names equals `name` with ASCII letters compared
// without case, else `meeting_app_for_bundle_id(name)`.
const MeetingAppDefinition* meeting_app_for_process(std::string_view name);

}  // namespace quorvil::detection
