/*
 * Gathers everything a problem report needs into one snapshot on a blocking thread.
 * prepare_issue_report fixes the inputs in a CollectionRequest, and collect_issue_report_snapshot
 * then works from that request, apart from the live account check near its end. The meeting's own
 * events must be read before the logs, because the newest of them decides which stretch of log is
 * read. A meeting that cannot be resolved does not stop the report, while a missing or changed
 * account does.
 */
#include "issue_reports/report_collection.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/code_points.h"
#include "core/ids.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/version.h"
#include "diagnostics/diagnostic_uuid.h"
#include "issue_reports/bounded_files.h"
#include "issue_reports/failure_evidence.h"
#include "issue_reports/log_evidence.h"
#include "issue_reports/meeting_report_evidence.h"
#include "storage/account_scope.h"

namespace quorvil::issue_reports {
namespace {

namespace fs = std::filesystem;

// Events earlier than this make no anchor: the window before them would not fit the clock.
std::int64_t earliest_anchor_ms() {
  using namespace std::chrono;
  // duration_cast rounds toward zero, so the clock's negative minimum becomes a millisecond at or
  // after it. With 900,000 ms for the window and 1 ms of margin added, subtracting
  // kLogWindowBefore from an accepted event time cannot overflow.
  return duration_cast<milliseconds>(core::SystemTime::min().time_since_epoch()).count() +
         duration_cast<milliseconds>(kLogWindowBefore).count() + 1;
}

// Picks the moment the log window is built around. With a capture at 1,000,000 ms and events at
// 400,000, 900,000 and 1,200,000 ms, the last is skipped as later than the capture and the anchor
// is 900,000.
core::SystemTime log_anchor(const std::optional<MeetingReference>& meeting, const Evidence& evidence,
                            core::SystemTime captured_at) {
  if (!meeting) return captured_at;
  const std::int64_t captured_ms = core::unix_millis(captured_at);
  std::optional<std::int64_t> latest;
  for (const auto& event : evidence.events) {
    if (event.recorded_at_ms > captured_ms || event.recorded_at_ms < earliest_anchor_ms()) continue;
    if (!latest || event.recorded_at_ms > *latest) latest = event.recorded_at_ms;
  }
  // Without a usable event the meeting's update time serves, and without that the capture time.
  // The update time comes from the record and may lie after the capture, hence the final min.
  core::SystemTime anchor = latest ? core::from_unix_millis(*latest) : meeting->updated.value_or(captured_at);
  return std::min(anchor, captured_at);
}

// The canonical form matters beyond looks: the receipt check compares the server's canonical id
// with this string exactly.
core::Result<std::string> new_report_id() {
  auto hex = core::new_entropy_uuid_hex();
  if (!hex) return core::fail(kDiagnosticsUnavailable);
  auto id = diagnostics::canonical_uuid_any_form(*hex);
  if (!id) return core::fail(kDiagnosticsUnavailable);
  return std::move(*id);
}

// The time and version are taken once, before any evidence is read.
CollectionRequest command_request(std::optional<std::string> meeting_id) {
  // The values follow the declaration order of CollectionRequest, with {} standing for
  // after_collection, so reordering those fields means changing this list too.
  CollectionRequest request{std::move(meeting_id), core::now_utc(), std::string(core::kAppVersion),
                            storage::resolve_sessions_root(), core::base_folder(core::BaseFolder::Logs), {}};
  request.shown_failures = host::shown_failures();
  if (auto home = core::base_folder(core::BaseFolder::Home)) request.home = home->string();
  return request;
}

}  // namespace

// The UTF-8 check comes first, so only well-formed text is decoded. Dots and slashes are refused,
// which keeps an id such as ".." from leading out of the sessions folder when it is joined to a
// path.
bool is_valid_meeting_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxMeetingIdBytes || !core::is_valid_utf8(id)) return false;
  const auto points = core::utf8_to_code_points(id);
  return std::all_of(points.begin(), points.end(),
                     [](char32_t c) { return c == U'-' || c == U'_' || core::is_unicode_alphanumeric(c); });
}

std::string cut_to_bytes(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // text[end] is the first byte left out. While it is a continuation byte the cut would split a
  // character, so it moves back: "aé" is 3 bytes, and a limit of 2 gives "a".
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

std::optional<MeetingReference> resolve_report_meeting(const storage::StorageRoot& root, std::string_view meeting_id) {
  auto sessions = storage::scoped_storage_root(root);
  if (!sessions) return std::nullopt;
  const fs::path folder = *sessions / std::string(meeting_id);
  // The error_code overload makes a failed lookup count as "not a directory" instead of throwing.
  std::error_code ec;
  if (!is_canonical_path(folder) || !fs::is_directory(folder, ec)) return std::nullopt;
  auto record = read_json_file_bounded(folder / "session.json");
  if (!record || !record->is_object()) return std::nullopt;
  auto id = record->find("id");
  auto name = record->find("name");
  // The record must carry the same id byte for byte, so a folder whose name and record disagree is
  // not reported as this meeting.
  if (id == record->end() || !id->is_string() || id->get_ref<const std::string&>() != meeting_id) return std::nullopt;
  if (name == record->end() || !name->is_string()) return std::nullopt;
  MeetingReference meeting{folder, cut_to_bytes(name->get_ref<const std::string&>(), kMaxTitleBytes), std::nullopt};
  if (auto updated = record->find("updatedAt"); updated != record->end() && updated->is_string()) {
    // An unreadable time leaves `updated` empty and the meeting still resolves; log_anchor then
    // falls back to the capture time.
    meeting.updated = parse_report_instant(updated->get_ref<const std::string&>());
  }
  return meeting;
}

core::Result<IssueReportSnapshot> collect_issue_report_snapshot(const CollectionRequest& request) {
  auto resolved = storage::ensure_scoped_storage_root(request.sessions);
  // Only a positive account id counts as signed in, and nothing of a meeting is read before this
  // check.
  if (!resolved || !resolved->expected_scope || *resolved->expected_scope <= 0) return core::fail(kSignInRequired);
  IssueReportSnapshot snapshot;
  snapshot.expected_reporter_id = *resolved->expected_scope;
  snapshot.captured_at = request.captured_at;
  snapshot.app_version = request.app_version;

  std::optional<MeetingReference> meeting;
  if (request.meeting_id) {
    if (is_valid_meeting_id(*request.meeting_id)) meeting = resolve_report_meeting(resolved->root, *request.meeting_id);
    // A meeting that was named but not resolved marks the evidence as limited. Collection
    // continues as if none had been named, so the window then ends at the capture.
    snapshot.evidence.limited = !meeting;
  }
  if (meeting) collect_meeting_diagnostics(meeting->folder, snapshot.evidence);
  const auto anchor = log_anchor(meeting, snapshot.evidence, request.captured_at);
  // An anchor at 12:00 gives 11:45 to 12:05, but a capture at 12:02 ends the window there. The
  // shown failures are picked with the same two bounds as the log lines.
  const auto window_end = std::min(anchor + kLogWindowAfter, request.captured_at);
  collect_app_log_events(request.logs, anchor - kLogWindowBefore, window_end, snapshot.evidence,
                         shown_failure_events(request.shown_failures, anchor - kLogWindowBefore, window_end,
                                              request.home));
  sort_evidence(snapshot.evidence);
  if (request.after_collection) request.after_collection();

  // The account can change while the files are being read. Comparing again here keeps evidence
  // gathered for one account from being handed over under another.
  if (storage::active_account_scope() != snapshot.expected_reporter_id) return core::fail(kAccountChanged);
  snapshot.report_id = QV_TRY(new_report_id());
  // Id and title are set together or not at all, which is the rule IssueReportSnapshot states for
  // its title.
  if (meeting) {
    snapshot.meeting_id = request.meeting_id;
    snapshot.meeting_title = meeting->title;
  }
  return snapshot;
}

core::Task<core::Result<core::Json>> prepare_issue_report(std::optional<std::string> meetingId) {
  // The job owns its request, so the blocking thread uses no reference to this coroutine's
  // parameters.
  auto job = [request = command_request(std::move(meetingId))]() -> core::Result<core::Json> {
    try {
      auto snapshot = collect_issue_report_snapshot(request);
      if (!snapshot) return std::unexpected(snapshot.error());
      return snapshot_json(*snapshot);
    } catch (const std::exception&) {
      // Exceptions from file access or JSON handling end here as a code, so the caller sees the
      // same kind of failure as from the checks above.
      return core::fail(kDiagnosticsUnavailable);
    }
  };
  auto collected = co_await core::Runtime::global().run_blocking(std::move(job));
  co_return collected;
}

}  // namespace quorvil::issue_reports
