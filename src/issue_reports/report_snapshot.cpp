/*
 * Turns a snapshot into JSON for the front end and reads it back with each value's type checked.
 * snapshot_json and read_snapshot must agree on key names, since what one writes the other has to
 * accept. Reading stops at the first value that does not fit and returns no partial snapshot. The
 * time parser here also reads the update time of a meeting record during collection.
 */
#include "issue_reports/report_snapshot.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/utc_stamp.h"
#include "diagnostics/diagnostic_uuid.h"

namespace quorvil::issue_reports {
namespace {


// A missing key and a value of another type fail with the same message; an empty string passes.
core::Result<std::string> required_text(const core::Json& object, std::string_view key) {
  const auto* value = json_member(object, key);
  if (!value || !value->is_string()) return core::fail(fmt::format("snapshot: `{}` must be a string", key));
  return value->get<std::string>();
}

// A missing key and an explicit null both give an empty optional, while any other non-string is an
// error and not treated as absent.
core::Result<std::optional<std::string>> optional_text(const core::Json& object, std::string_view key) {
  const auto* value = json_member(object, key);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return core::fail(fmt::format("snapshot: `{}` must be a string or null", key));
  return std::optional<std::string>(value->get<std::string>());
}

}  // namespace

std::optional<core::SystemTime> parse_report_instant(std::string_view text) {
  std::string copy(text);
  // Index 10 is the separator right after a ten-character date; it is made "T" before the clock's
  // parser sees the text.
  if (copy.size() > 10 && (copy[10] == 't' || copy[10] == ' ')) copy[10] = 'T';
  // The fraction is read here, to the nanosecond: the clock's own parser stops at microseconds.
  std::int64_t nanos = 0;
  // The fraction is cut out and added back at the end: "03:04:05.12Z" is parsed as "03:04:05Z",
  // with 12 scaled by seven tens to 120,000,000 ns.
  if (const auto dot = copy.find('.', 10); dot != std::string::npos) {
    auto end = dot + 1;
    while (end < copy.size() && copy[end] >= '0' && copy[end] <= '9') ++end;
    const auto digits = end - dot - 1;
    // A dot without digits is refused. Nine digits at most keep the scaling loop right and the
    // number far inside 64 bits, so stoll cannot throw.
    if (digits == 0 || digits > 9) return std::nullopt;
    nanos = std::stoll(copy.substr(dot + 1, digits));
    for (auto n = digits; n < 9; ++n) nanos *= 10;
    copy.erase(dot, end - dot);
  }
  auto parsed = core::parse_rfc3339(copy);
  if (!parsed) return std::nullopt;
  // The cast drops whatever is finer than the system clock's own tick.
  return *parsed + std::chrono::duration_cast<core::SystemTime::duration>(std::chrono::nanoseconds(nanos));
}

core::Json snapshot_json(const IssueReportSnapshot& snapshot) {
  core::Json out = core::Json::object();
  out["reportId"] = snapshot.report_id;
  out["expectedReporterId"] = snapshot.expected_reporter_id;
  // An absent meeting is written as null, so the object has the same keys in every case.
  out["meetingId"] = snapshot.meeting_id ? core::Json(*snapshot.meeting_id) : core::Json(nullptr);
  out["meetingTitle"] = snapshot.meeting_title ? core::Json(*snapshot.meeting_title) : core::Json(nullptr);
  out["capturedAt"] = core::format_utc_stamp_z(snapshot.captured_at);
  out["appVersion"] = snapshot.app_version;
  out["platform"] = snapshot.platform;
  out["evidence"] = evidence_json(snapshot.evidence);
  return out;
}

core::Result<IssueReportSnapshot> read_snapshot(const core::Json& value) {
  if (!value.is_object()) return core::fail("snapshot must be an object");
  IssueReportSnapshot snapshot;
  // The id is stored in canonical form whatever accepted form came in, because the receipt is
  // later compared with it as plain text.
  auto id = diagnostics::canonical_uuid_any_form(QV_TRY(required_text(value, "reportId")));
  if (!id) return core::fail("snapshot: `reportId` must be a UUID");
  snapshot.report_id = std::move(*id);
  const auto* reporter = json_member(value, "expectedReporterId");
  // A missing key and a value that is not a 64-bit integer both end up as nullopt and share one
  // error.
  const auto reporter_id = reporter ? signed_integer(*reporter) : std::nullopt;
  if (!reporter_id) return core::fail("snapshot: `expectedReporterId` must be a 64-bit integer");
  snapshot.expected_reporter_id = *reporter_id;
  snapshot.meeting_id = QV_TRY(optional_text(value, "meetingId"));
  snapshot.meeting_title = QV_TRY(optional_text(value, "meetingTitle"));
  auto captured = parse_report_instant(QV_TRY(required_text(value, "capturedAt")));
  if (!captured) return core::fail("snapshot: `capturedAt` must be an RFC 3339 time");
  snapshot.captured_at = *captured;
  snapshot.app_version = QV_TRY(required_text(value, "appVersion"));
  snapshot.platform = QV_TRY(required_text(value, "platform"));
  const auto* evidence = json_member(value, "evidence");
  if (!evidence) return core::fail("snapshot: `evidence` is missing");
  auto read = read_evidence(*evidence);
  // The evidence reader's own message is kept behind the prefix, so the failing part can still be
  // found.
  if (!read) return core::fail(fmt::format("snapshot: {}", read.error().message));
  snapshot.evidence = std::move(*read);
  return snapshot;
}

}  // namespace quorvil::issue_reports
