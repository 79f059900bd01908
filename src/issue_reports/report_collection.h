// Preparing a problem report: the signed-in account and its meeting folder found, the
// meeting's evidence and the log lines around it collected, the account checked again, and a
// new report id made. Nothing is written and nothing is sent.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/shown_failures.h"
#include "issue_reports/report_snapshot.h"
#include "storage/storage_root.h"

namespace quorvil::issue_reports {

inline constexpr std::size_t kMaxMeetingIdBytes = 256;
inline constexpr std::size_t kMaxTitleBytes = 256;
inline constexpr auto kLogWindowBefore = std::chrono::seconds(900);
inline constexpr auto kLogWindowAfter = std::chrono::seconds(300);

// 1 to 256 bytes of Unicode letters and digits, "-" and "_".
bool is_valid_meeting_id(std::string_view id);

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string cut_to_bytes(std::string_view text, std::size_t limit);

struct MeetingReference {
  std::filesystem::path folder;  // canonical
  std::string title;
  std::optional<core::SystemTime> updated;
};

// The meeting `meeting_id` (already valid) of the account root `root`, when its own folder
// (not reached through a link) holds a `session.json` naming it.
std::optional<MeetingReference> resolve_report_meeting(const storage::StorageRoot& root, std::string_view meeting_id);

struct CollectionRequest {
  std::optional<std::string> meeting_id;
  core::SystemTime captured_at;
  std::string app_version;
  storage::StorageRoot sessions;  // the storage base of all meetings
  std::optional<std::filesystem::path> logs;  // the logs folder, nullopt when none is known
  // Runs after the evidence is read and before the account is checked again (for tests).
  std::function<void()> after_collection;
  // The failures the person was shown; those of the log window join the app events.
  std::vector<host::ShownFailure> shown_failures;
  // The home folder, written "~" in the failures' texts; empty when none is known.
  std::string home;
};

// The snapshot, or "sign_in_required" / "account_changed" / "diagnostics_unavailable".
core::Result<IssueReportSnapshot> collect_issue_report_snapshot(const CollectionRequest& request);

// The command: collects on the blocking pool for the meeting the front end names.
core::Task<core::Result<core::Json>> prepare_issue_report(std::optional<std::string> meetingId);

}  // namespace quorvil::issue_reports
