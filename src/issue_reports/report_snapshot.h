// The prepared problem report: a new report id, the account it was prepared for, the meeting
// it is about (when one was named and found), the moment, the program and the bounded
// evidence. It travels to the front end and comes back unchanged to be sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/error.h"
#include "core/json.h"
#include "issue_reports/evidence.h"

namespace quorvil::issue_reports {

// The codes the two commands answer failures with, never with a message.
inline constexpr const char* kSignInRequired = "sign_in_required";
inline constexpr const char* kAccountChanged = "account_changed";
inline constexpr const char* kDiagnosticsUnavailable = "diagnostics_unavailable";
inline constexpr const char* kInvalidReport = "invalid_report";
inline constexpr const char* kReportUnavailable = "report_unavailable";

inline constexpr std::string_view kReportPlatform = "linux";

struct IssueReportSnapshot {
  std::string report_id;  // lower-case hyphenated UUID
  std::int64_t expected_reporter_id = 0;
  std::optional<std::string> meeting_id;
  std::optional<std::string> meeting_title;  // set exactly when meeting_id is
  core::SystemTime captured_at;
  std::string app_version;
  std::string platform = std::string(kReportPlatform);
  Evidence evidence;
};

// An RFC 3339 instant with "T", "t" or a space between date and time.
std::optional<core::SystemTime> parse_report_instant(std::string_view text);

// The snapshot's keys in their record order; `capturedAt` in UTC with "Z".
core::Json snapshot_json(const IssueReportSnapshot& snapshot);

// The snapshot as the front end hands it back; fails naming the first key that does not fit.
core::Result<IssueReportSnapshot> read_snapshot(const core::Json& value);

}  // namespace quorvil::issue_reports
