// Sending a prepared problem report: the person's description and two choices checked, the
// account and its sign-in token checked, one request to the product server's
// "/api/desktop/issue-reports" with the report built from the snapshot exactly as prepared,
// and the server's receipt. Nothing is written and nothing is retried.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/auth_state.h"
#include "core/error.h"
#include "core/json.h"
#include "core/json_read.h"
#include "core/record.h"
#include "core/runtime.h"
#include "issue_reports/report_snapshot.h"

namespace quorvil::issue_reports {

inline constexpr std::string_view kIssueReportsPath = "/api/desktop/issue-reports";
inline constexpr std::size_t kMaxDescriptionBytes = 8000;
inline constexpr auto kSubmissionTimeout = std::chrono::seconds(25);
inline constexpr std::string_view kSubmissionLogTarget = "quorvil::issue_reports";
inline constexpr std::string_view kSubmissionFailed = "Issue report submission failed";
inline constexpr std::string_view kReportRejected = "Issue report rejected";

struct IssueReportForm {
  std::string description;
  std::optional<std::string> error_code;
  bool include_meeting = false;
  bool include_diagnostics = false;
  static constexpr auto fields() {
    return core::record<IssueReportForm>("IssueReportForm", core::field("description", &IssueReportForm::description),
                                         core::field("errorCode", &IssueReportForm::error_code),
                                         core::field("includeMeeting", &IssueReportForm::include_meeting),
                                         core::field("includeDiagnostics", &IssueReportForm::include_diagnostics));
  }
};

// The description without leading and trailing Unicode white space.
std::string trimmed_description(std::string_view description);

// The request body: eleven keys in byte order, the meeting and the evidence only when the
// form includes them.
core::Json report_body(const IssueReportSnapshot& snapshot, const IssueReportForm& form);

// The endpoint under the configured address, which must name the built-in product server
// (scheme, host, port) with the path "/" and no user, password, query or fragment.
std::optional<std::string> issue_report_url(std::string_view base);

struct SubmissionOptions {
  std::chrono::milliseconds timeout = kSubmissionTimeout;
};

// {"reportId"} of the receipt, or one of "invalid_report", "account_changed",
// "sign_in_required", "report_unavailable".
core::Task<core::Result<core::Json>> send_issue_report(IssueReportSnapshot snapshot, IssueReportForm form,
                                                      std::shared_ptr<account::AuthState> state,
                                                      SubmissionOptions options);

// The command.
core::Task<core::Result<core::Json>> submit_issue_report(IssueReportSnapshot snapshot, IssueReportForm form,
                                                        std::shared_ptr<account::AuthState> state);

}  // namespace quorvil::issue_reports

namespace quorvil::core {

template <>
struct JsonRead<issue_reports::IssueReportSnapshot> {
  static Result<issue_reports::IssueReportSnapshot> read(const Json& value) {
    return issue_reports::read_snapshot(value);
  }
};

}  // namespace quorvil::core
