/*
 * Sends a prepared report to the server as one POST and turns the outcome into a receipt or a
 * short failure code. send_issue_report runs its local checks first: description, account, token
 * and server address. The network is used only when they all pass. The body is then built from the
 * snapshot and the person's form choices, and a reply counts as success only if it names the same
 * report. submit_issue_report is the same path with default options.
 */
#include "issue_reports/report_submission.h"

#include <nlohmann/json.hpp>

#include "core/code_points.h"
#include "core/log.h"
#include "core/net/http_client.h"
#include "core/utc_stamp.h"
#include "diagnostics/diagnostic_uuid.h"
#include "settings/api_keys_config.h"
#include "speaker_naming/server_route.h"
#include "storage/account_scope.h"

namespace quorvil::issue_reports {
namespace {

namespace net = core::net;

// Keys are added in alphabetical order here and in the other objects of the request body, unlike
// the record order of snapshot_json.
core::Json body_event(const EvidenceEvent& event) {
  core::Json out = core::Json::object();
  out["details"] = event.details;
  out["event"] = event.event;
  out["recordedAtMs"] = event.recorded_at_ms;
  out["source"] = std::string(source_name(event.source));
  return out;
}

// `limited` travels with the events, so the receiver can tell a complete set from one with
// something left out.
core::Json body_evidence(const Evidence& evidence) {
  core::Json events = core::Json::array();
  for (const auto& event : evidence.events) events.push_back(body_event(event));
  core::Json out = core::Json::object();
  out["events"] = std::move(events);
  out["limited"] = evidence.limited;
  return out;
}

// Absent text becomes null so that its key stays in the body.
core::Json text_or_null(const std::optional<std::string>& text) {
  return text ? core::Json(*text) : core::Json(nullptr);
}

// Builds a separate client for the submission, so the limits below do not touch the shared one.
core::Result<std::shared_ptr<net::HttpClient>> submission_client(const account::AuthState& state,
                                                                 std::chrono::milliseconds timeout) {
  net::HttpClientOptions options;
  // Only the trust of the shared client is taken over (the tests' CA, in tests).
  if (state.http_client) options.extra_ca_file = state.http_client->options().extra_ca_file;
  // The same limit covers connecting and the request as a whole, so a slow connection cannot add a
  // second full timeout.
  options.timeout = timeout;
  options.connect_timeout = timeout;
  // Redirects are not followed: the token and the report go only to the address that
  // issue_report_url approved. A redirect answer therefore ends as kReportUnavailable.
  options.max_redirects = 0;
  options.reuse_connections = false;
  return net::HttpClient::build(options);
}

net::HttpRequest report_request(std::string url, const std::string& token, const core::Json& body) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.header("Authorization", "Bearer " + token);
  request.json(body);
  return request;
}

// Groups statuses by what the person can do about them: correct the report, sign in again, or
// prepare it anew for the current account. The rest, such as 404 or 500, become
// kReportUnavailable.
std::string_view status_code(int status) {
  if (status == 400 || status == 413 || status == 422) return kInvalidReport;
  if (status == 401 || status == 403) return kSignInRequired;
  if (status == 409) return kAccountChanged;
  return kReportUnavailable;
}

// The receipt of a 2xx reply naming this report, or nullopt.
std::optional<core::Json> receipt(const net::HttpResponse& reply, std::string_view report_id) {
  auto parsed = core::parse_json(reply.body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto* success = json_member(*parsed, "success");
  const auto* data = json_member(*parsed, "data");
  // `success` must be the boolean true; the text "true" or the number 1 is not accepted.
  if (!success || !success->is_boolean() || !success->get<bool>() || !data || !data->is_object()) return std::nullopt;
  const auto* id = json_member(*data, "reportId");
  if (!id || !id->is_string()) return std::nullopt;
  auto canonical = diagnostics::canonical_uuid_any_form(id->get_ref<const std::string&>());
  // Both sides are in canonical form, so a different accepted spelling of the same UUID still
  // matches, while a reply about another report is no receipt.
  if (!canonical || *canonical != report_id) return std::nullopt;
  // Only the id is passed on; other fields of the reply are dropped.
  core::Json out = core::Json::object();
  out["reportId"] = *canonical;
  return out;
}

}  // namespace

// The length check and the request body both use this, so the text that is measured is the text
// that is sent.
std::string trimmed_description(std::string_view description) { return core::trim_unicode_whitespace(description); }

// The two form switches act independently, and each replaces its values with null instead of
// removing the keys. The account id is sent in either case, so that the server can compare it with
// the token's account.
core::Json report_body(const IssueReportSnapshot& snapshot, const IssueReportForm& form) {
  core::Json body = core::Json::object();
  body["appVersion"] = snapshot.app_version;
  body["capturedAt"] = core::format_utc_stamp_z(snapshot.captured_at);
  body["description"] = trimmed_description(form.description);
  body["errorCode"] = text_or_null(form.error_code);
  body["evidence"] = form.include_diagnostics ? body_evidence(snapshot.evidence) : core::Json(nullptr);
  body["expectedReporterId"] = snapshot.expected_reporter_id;
  body["kind"] = "app-error";
  body["meetingId"] = form.include_meeting ? text_or_null(snapshot.meeting_id) : core::Json(nullptr);
  body["meetingTitle"] = form.include_meeting ? text_or_null(snapshot.meeting_title) : core::Json(nullptr);
  body["platform"] = snapshot.platform;
  body["reportId"] = snapshot.report_id;
  return body;
}

std::optional<std::string> issue_report_url(std::string_view base) {
  // curl forgets an empty query or fragment; the address must not carry one at all.
  if (base.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  auto route = speaker_naming::check_server_route(base, "-", kIssueReportsPath);
  // Any verdict other than Approved yields no address, and the caller then sends nothing.
  if (route.check != speaker_naming::RouteCheck::Approved) return std::nullopt;
  return route.url;
}

// Parameters are taken by value because a coroutine may outlive its caller's arguments once it
// suspends at the send.
core::Task<core::Result<core::Json>> send_issue_report(IssueReportSnapshot snapshot, IssueReportForm form,
                                                      std::shared_ptr<account::AuthState> state,
                                                      SubmissionOptions options) {
  const std::string description = trimmed_description(form.description);
  // The limit counts bytes after trimming, so a description of spaces alone is refused as empty,
  // and accented letters count more than once.
  if (description.empty() || description.size() > kMaxDescriptionBytes) co_return core::fail(kInvalidReport);
  // The person may have switched accounts since the report was prepared. Checking before the token
  // is loaded keeps one account's report from going out with another's token.
  if (storage::active_account_scope() != snapshot.expected_reporter_id) co_return core::fail(kAccountChanged);
  auto token = state->token_store->load();
  // A failed load and an absent token are answered alike, hence the two tests and the double
  // dereference further down.
  if (!token || !*token) co_return core::fail(kSignInRequired);
  auto base = settings::resolve_server_base_url();
  if (!base) co_return core::fail(kReportUnavailable);
  auto url = issue_report_url(*base);
  if (!url) co_return core::fail(kReportUnavailable);
  auto client = submission_client(*state, options.timeout);
  if (!client) co_return core::fail(kReportUnavailable);

  auto request = report_request(std::move(*url), **token, report_body(snapshot, form));
  auto reply = co_await (*client)->send(std::move(request));
  // No HTTP reply arrived at all. The log gets the report id and two flags telling a failed
  // connection from a timeout, but neither the description nor the evidence.
  if (!reply) {
    core::log::warn(kSubmissionLogTarget, kSubmissionFailed,
                    {{"report_id", snapshot.report_id},
                     {"connect", reply.error().code == net::kErrorConnect},
                     {"timeout", reply.error().code == net::kErrorTimeout}});
    co_return core::fail(kReportUnavailable);
  }
  if (!reply->success()) {
    core::log::warn(kSubmissionLogTarget, kReportRejected,
                    {{"report_id", snapshot.report_id}, {"status", net::status_text(reply->status)}});
    // The server's status decides the code; the text of its reply is neither logged nor returned.
    co_return core::fail(std::string(status_code(reply->status)));
  }
  auto accepted = receipt(*reply, snapshot.report_id);
  // A 2xx reply without a matching receipt is still a failure, so the caller is not told the
  // report arrived when that is unconfirmed.
  if (!accepted) co_return core::fail(kReportUnavailable);
  co_return std::move(*accepted);
}

core::Task<core::Result<core::Json>> submit_issue_report(IssueReportSnapshot snapshot, IssueReportForm form,
                                                        std::shared_ptr<account::AuthState> state) {
  auto sent = co_await send_issue_report(std::move(snapshot), std::move(form), std::move(state), SubmissionOptions{});
  co_return sent;
}

}  // namespace quorvil::issue_reports
