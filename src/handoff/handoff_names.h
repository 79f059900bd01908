// The small naming rules of a hand-off: meeting ids it accepts, attached files' ids and names
// inside the package, speakers' labels in the brief and the package folder's title.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvil::handoff {

inline constexpr std::string_view kInvalidMeetingId = "Invalid meeting identifier";

// Refused when empty, "." or "..", or holding "/", ":" or "\".
core::Status validate_meeting_id(std::string_view id);

// The lowercase SHA-256 of the attached path's text as stored; the short id is its first 16.
std::string attached_file_id(std::string_view path);
std::string short_file_id(std::string_view file_id);

// The last non-empty piece between "/" and "\"; "file" when there is none.
std::string handoff_file_name(std::string_view path);

// "files/<short id>-<file name>".
std::string package_file_name(std::string_view path);

// "Speaker" for no name; "speaker_<n>" becomes "Speaker <n+1>"; any other name trimmed.
std::string speaker_display_label(const std::optional<std::string>& speaker);

// The meeting name made fit for a folder: its first 60 characters, control and reserved
// characters replaced by "_", blanks and dots trimmed; "Meeting" when nothing is left.
std::string handoff_folder_title(std::string_view name);

}  // namespace quorvil::handoff
