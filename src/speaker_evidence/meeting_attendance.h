// Who attended a meeting, as the roster scans of its current capture run's clock journal
// saw them: the names the roster and the gallery showed, and for each of the first twelve
// gallery names that no roster or joined name matches exactly, the known names it contains
// as a whole word. All or nothing: any fault of the index or the journal gives an empty
// attendance. A journal without a footer is read to its end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "speaker_evidence/clock_files.h"

namespace quorvil::speaker_evidence {

struct AttendanceEntry {
  std::uint32_t ordinal = 0;          // 0 to 11
  std::string label;                  // the gallery name as first seen
  std::vector<std::string> matches;   // up to 32 known names it contains
  friend bool operator==(const AttendanceEntry&, const AttendanceEntry&) = default;
};

struct MeetingAttendance {
  // Each once ignoring letter case (the first spelling seen), in byte order of the lower case.
  std::vector<std::string> known_names;
  std::vector<AttendanceEntry> entries;
  bool empty() const { return known_names.empty() && entries.empty(); }
  friend bool operator==(const MeetingAttendance&, const MeetingAttendance&) = default;
};

inline constexpr std::size_t kAttendanceEntryLimit = 12;
inline constexpr std::size_t kAttendanceMatchLimit = 32;

// `expected` names the meeting's account, meeting and recording generation; with
// `capture_run_id` the index must name that run. Blocking: it reads the whole journal.
MeetingAttendance load_meeting_attendance(const std::filesystem::path& data_dir, const RecordedCapture& expected,
                                          const std::optional<std::string>& capture_run_id);

// The attendance of the capture run that the meeting's current batch attempt names (its
// pointer in `session_dir`); empty when there is none.
MeetingAttendance load_current_attendance(const std::filesystem::path& session_dir);

}  // namespace quorvil::speaker_evidence
