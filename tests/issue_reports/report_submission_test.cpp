/*
 * Checks the sending of an issue report, from the checks made before any request to the reading of
 * the server's receipt. The fixture starts a local product server, points the settings at it and
 * signs in account 7 with a token; `send` then runs one submission and `reports` lists what
 * reached the server. Tests change one part of that setup at a time and look at the error code,
 * the recorded requests and the log. The last two go over TLS and through the command surface.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "core/code_points.h"
#include "core/net/http_client.h"
#include "issue_reports/report_submission.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "settings/api_keys_config.h"
#include "settings/product_server_override.h"
#include "storage/account_scope.h"
#include "support/command_harness.h"
#include "support/log_capture.h"
#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/product_peer.h"
#include "support/temp_dir.h"
#include "support/test_certificate.h"

namespace quorvil::issue_reports {
namespace {

using core::Json;

// Sent as the report's id and expected back in the receipt, so the answers below are built around
// it.
constexpr const char* kReportId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The capture time has an offset of one hour on purpose: 12:00:00.250 at +01:00 has to appear in
// the body as 11:00:00.250Z. The reporter id matches the account that `SetUp` activates; a
// different one would stop the submission.
IssueReportSnapshot sample_snapshot() {
  IssueReportSnapshot snapshot;
  snapshot.report_id = kReportId;
  snapshot.expected_reporter_id = 7;
  snapshot.meeting_id = "m-1";
  snapshot.meeting_title = "Réunion";
  snapshot.captured_at = *core::parse_rfc3339("2026-12-14T12:00:00.250+01:00");
  snapshot.app_version = "0.3.5";
  snapshot.evidence.events.push_back({EvidenceSource::Visual, "review_completed", 5, Json{{"elapsed_ms", 1}}});
  snapshot.evidence.limited = true;
  return snapshot;
}

IssueReportForm form(std::string description, bool meeting = true, bool diagnostics = true) {
  return {std::move(description), std::nullopt, meeting, diagnostics};
}

class ReportSubmissionTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps googletest from running the test body, so the tests can use
  // `product` without checking it.
  void SetUp() override {
    auto server = testing::ProductServer::start();
    ASSERT_TRUE(server) << server.error().message;
    product.emplace(std::move(*server));
    use_base(product->base_url());
    storage::set_active_account_scope(7);
    ASSERT_TRUE(state->token_store->save("tok-7"));
  }
  // The installed keys and the active account live outside the fixture and would otherwise carry
  // over into the next test.
  void TearDown() override {
    settings::install_self_check_api_keys(std::nullopt);
    storage::set_active_account_scope(std::nullopt);
  }

  // Sets two addresses: the one configured in the settings and the one held to be the product
  // server's own. They are equal unless `built_in` is given, and a report goes out only when they
  // name the same server. `emplace` destroys the previous override before it makes the new one.
  void use_base(const std::string& base, std::optional<std::string> built_in = std::nullopt) {
    settings::ApiKeysConfig keys;
    keys.asr.elevenlabs.server_base_url = base;
    settings::install_self_check_api_keys(keys);
    server_address.emplace(built_in.value_or(base));
  }

  // Waits for the submission to finish and returns its result. The token and the HTTP client come
  // from `state`, so a test changes those before calling.
  core::Result<Json> send(IssueReportForm sent, IssueReportSnapshot snapshot = sample_snapshot(),
                          SubmissionOptions options = {}) {
    return testing::await_result(send_issue_report(std::move(snapshot), std::move(sent), state, options));
  }

  // Keeps only requests to the report path, in the order the server recorded them.
  std::vector<Json> reports() const {
    std::vector<Json> out;
    for (auto& request : product->requests()) {
      if (request["path"] == kIssueReportsPath) out.push_back(request);
    }
    return out;
  }

  // Replaces the server's answer for a POST to the report path; it stays in force until the next
  // call.
  void answer_with(const Json& answer) const {
    product->configure({{"routes", {{std::string("POST ") + std::string(kIssueReportsPath), answer}}}});
  }

  // The token store writes to this in-memory store, so no test touches the secrets of the machine
  // it runs on.
  std::shared_ptr<platform::MemorySecretStore> secrets = std::make_shared<platform::MemorySecretStore>();
  std::shared_ptr<account::AuthState> state = std::make_shared<account::AuthState>(
      std::make_shared<account::TokenStore>(secrets), *core::net::HttpClient::build());
  std::optional<testing::ProductServer> product;
  std::optional<settings::ScopedProductServerBaseUrl> server_address;
};

TEST_F(ReportSubmissionTest, BodyCarriesWhatTheFormIncludes) {
  struct Case {
    bool meeting;
    bool diagnostics;
  };
  // Runs all four combinations of the two switches, since meeting and diagnostics must be left out
  // independently of each other.
  for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
    // Drops the requests of the previous round, so the count below speaks for this submission
    // alone.
    product->forget();
    // The ideographic space U+3000 and the newline have to be trimmed as well as plain blanks; the
    // body below holds just `It froze`.
    auto receipt = send(form("  \u3000It froze\n", c.meeting, c.diagnostics));
    ASSERT_TRUE(receipt) << receipt.error().message;
    EXPECT_EQ(*receipt, (Json{{"reportId", kReportId}}));
    auto sent = reports();
    ASSERT_EQ(sent.size(), 1u);
    // What the user leaves out is sent as null and its keys stay in the body, so the set of keys
    // does not depend on the form.
    const std::string meeting = c.meeting ? R"("meetingId":"m-1","meetingTitle":"Réunion")"
                                          : R"("meetingId":null,"meetingTitle":null)";
    const std::string evidence =
        c.diagnostics ? R"({"events":[{"details":{"elapsed_ms":1},"event":"review_completed","recordedAtMs":5,)"
                        R"("source":"visual"}],"limited":true})"
                      : "null";
    // Compares the exact text, not parsed JSON, so key order and spacing count too. The keys come
    // in alphabetical order.
    EXPECT_EQ(sent[0]["body"]["text"],
              fmt::format(R"({{"appVersion":"0.3.5","capturedAt":"2026-12-14T11:00:00.250Z","description":"It froze",)"
                          R"("errorCode":null,"evidence":{},"expectedReporterId":7,"kind":"app-error",{},)"
                          R"("platform":"linux","reportId":"{}"}})",
                          evidence, meeting, kReportId));
    // Headers arrive as a list of pairs, so the two that matter are searched for and their order
    // is left open.
    bool bearer = false;
    bool json = false;
    for (const auto& header : sent[0]["headers"]) {
      bearer = bearer || (header[0] == "Authorization" && header[1] == "Bearer tok-7");
      json = json || (header[0] == "Content-Type" && header[1] == "application/json");
    }
    EXPECT_TRUE(bearer && json);
  }
  IssueReportForm coded = form("x");
  coded.error_code = "session:busy";
  ASSERT_TRUE(send(coded));
  EXPECT_EQ(core::parse_json(reports().back()["body"]["text"].get<std::string>())->at("errorCode"), "session:busy");
}

// Each row spoils one condition and expects its error code with no request made, or an empty code
// and exactly one request.
TEST_F(ReportSubmissionTest, LocalChecksSendNothing) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string description;
    std::string code;  // empty: sent
  };
  const std::string euro = "\xe2\x82\xac";
  // Fills the limit with three-byte characters: 2666 of them make 7998 bytes, and two letters
  // bring it to 8000. A limit counted in characters would let far more through.
  std::string exact;
  while (exact.size() + 3 <= 8000) exact += euro;
  exact += std::string(8000 - exact.size(), 'a');
  const auto base = product->base_url();
  const auto port = base.substr(base.rfind(':') + 1);
  // The length is measured after trimming, so 8000 bytes between two blanks are sent and 8001 are
  // not. The first row is blank and signed out at once and must give the description's error,
  // which fixes the order of the checks. A trailing slash is the only variation of the address
  // that is accepted; a path, user, query, fragment or other port is refused, even an empty `?` or
  // `#`.
  const Case cases[] = {
      {"blank while signed out", [] { storage::set_active_account_scope(std::nullopt); }, " \t\u2003 ", kInvalidReport},
      {"8000 bytes", [] {}, " " + exact + " ", ""},
      {"8001 bytes", [] {}, exact + "a", kInvalidReport},
      {"nobody signed in", [] { storage::set_active_account_scope(std::nullopt); }, "x", kAccountChanged},
      {"another account", [] { storage::set_active_account_scope(8); }, "x", kAccountChanged},
      {"no token", [&] { ASSERT_TRUE(state->token_store->remove()); }, "x", kSignInRequired},
      {"trailing slash", [&] { use_base(base + "/"); }, "x", ""},
      {"path prefix", [&] { use_base(base + "/api", base); }, "x", kReportUnavailable},
      {"another port", [&] { use_base("http://127.0.0.1:9", base); }, "x", kReportUnavailable},
      {"a user", [&] { use_base("http://me@127.0.0.1:" + port, base); }, "x", kReportUnavailable},
      {"a query", [&] { use_base(base + "/?a=1", base); }, "x", kReportUnavailable},
      {"an empty query", [&] { use_base(base + "/?", base); }, "x", kReportUnavailable},
      {"a fragment", [&] { use_base(base + "/#", base); }, "x", kReportUnavailable},
      {"no address", [&] { use_base("  ", base); }, "x", kReportUnavailable},
  };
  for (const auto& c : cases) {
    product->forget();
    // Undoes what the previous row changed. `arrange` has to come after these lines, or its change
    // would be overwritten before the submission.
    storage::set_active_account_scope(7);
    ASSERT_TRUE(state->token_store->save("tok-7"));
    use_base(base);
    c.arrange();
    auto answer = send(form(c.description));
    if (c.code.empty()) {
      ASSERT_TRUE(answer) << c.name << ": " << answer.error().message;
      ASSERT_EQ(reports().size(), 1u) << c.name;
      auto body = core::parse_json(reports()[0]["body"]["text"].get<std::string>());
      EXPECT_EQ(body->at("description"), core::trim_unicode_whitespace(c.description)) << c.name;
    } else {
      ASSERT_FALSE(answer) << c.name;
      EXPECT_EQ(answer.error().message, c.code) << c.name;
      EXPECT_TRUE(reports().empty()) << c.name;
    }
  }
}

// Maps each answer of the server to the error code shown to the user, and checks that refusals by
// status are logged while a faulty receipt is not.
TEST_F(ReportSubmissionTest, RefusalsAndReceipts) {
  struct Case {
    Json answer;
    std::string code;
    std::string logged_status;  // empty: no rejection logged
  };
  // A well-formed success for a different report. It must not pass as a receipt for this one.
  const std::string other = R"({"success":true,"data":{"reportId":"11111111-1111-4111-8111-111111111111"}})";
  const std::string ours = R"({"reportId":")" + std::string(kReportId) + "\"}";
  // 400, 413 and 422 blame the report, 401 and 403 ask for a sign-in, 409 means another account,
  // and the other statuses listed count as unavailable. A receipt needs `success` true, the right
  // id and nothing after the JSON. The last row gives the id in capitals without hyphens: it is
  // compared as a UUID, and the result still has the usual form.
  const Case cases[] = {
      {{{"status", 400}}, kInvalidReport, "400 Bad Request"},
      {{{"status", 413}}, kInvalidReport, "413 Payload Too Large"},
      {{{"status", 422}}, kInvalidReport, "422 Unprocessable Entity"},
      {{{"status", 401}}, kSignInRequired, "401 Unauthorized"},
      {{{"status", 403}}, kSignInRequired, "403 Forbidden"},
      {{{"status", 409}}, kAccountChanged, "409 Conflict"},
      {{{"status", 302}, {"body", "moved"}}, kReportUnavailable, "302 Found"},
      {{{"status", 404}}, kReportUnavailable, "404 Not Found"},
      {{{"status", 429}}, kReportUnavailable, "429 Too Many Requests"},
      {{{"status", 503}}, kReportUnavailable, "503 Service Unavailable"},
      {{{"body", other}}, kReportUnavailable, ""},
      {{{"body", R"({"success":false,"data":)" + ours + "}"}}, kReportUnavailable, ""},
      {{{"body", R"({"success":true,"data":null})"}}, kReportUnavailable, ""},
      {{{"body", R"({"success":true})"}}, kReportUnavailable, ""},
      {{{"body", R"({"success":true,"data":)" + ours + "} x"}}, kReportUnavailable, ""},
      {{{"body", " {\"success\":true,\"data\":{\"reportId\":\"0F8FAD5BD9CB469FA16570867728950E\"}}\n"}}, "", ""},
  };
  for (const auto& c : cases) {
    // Created anew for each row, so a rejection logged for one answer is not counted for the next.
    testing::LogCapture logs;
    answer_with(c.answer);
    auto answer = send(form("x"));
    if (c.code.empty()) {
      ASSERT_TRUE(answer) << c.answer.dump();
      EXPECT_EQ(*answer, (Json{{"reportId", kReportId}}));
    } else {
      ASSERT_FALSE(answer) << c.answer.dump();
      EXPECT_EQ(answer.error().message, c.code) << c.answer.dump();
    }
    const auto rejected = logs.matching(kReportRejected);
    if (c.logged_status.empty()) {
      EXPECT_TRUE(rejected.empty()) << c.answer.dump();
    } else {
      ASSERT_EQ(rejected.size(), 1u) << c.answer.dump();
      EXPECT_NE(rejected[0].text.find(fmt::format("report_id={} status={}", kReportId, c.logged_status)),
                std::string::npos)
          << rejected[0].text;
    }
    // Checked for each answer, so that neither a refusal nor a success puts the token into the
    // log.
    EXPECT_FALSE(logs.contains("tok-7"));
  }
  // The redirect was answered, not followed.
  EXPECT_EQ(product->count("/sign-in"), 0u);
}

TEST_F(ReportSubmissionTest, AServerThatDoesNotAnswerTimesOut) {
  testing::LogCapture logs;
  // The server takes the request and holds back its answer, so only the timeout of 300 ms can end
  // the wait.
  answer_with({{"hold", true}});
  auto answer = send(form("x"), sample_snapshot(), SubmissionOptions{std::chrono::milliseconds(300)});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, kReportUnavailable);
  const auto failed = logs.matching(kSubmissionFailed);
  ASSERT_EQ(failed.size(), 1u);
  // The connection was made and the answer did not come, so the log must say `connect=false
  // timeout=true` and not blame the connection.
  EXPECT_NE(failed[0].text.find(fmt::format("report_id={} connect=false timeout=true", kReportId)), std::string::npos)
      << failed[0].text;
  EXPECT_EQ(failed[0].text.find("tok-7"), std::string::npos);
  // Searches for a field name of the body, which would appear if the request text were logged.
  EXPECT_EQ(failed[0].text.find("description"), std::string::npos);
}

TEST_F(ReportSubmissionTest, AcceptedOverTls) {
  testing::TempDir dir;
  auto certificate = testing::make_self_signed_certificate(dir.path());
  ASSERT_TRUE(certificate) << certificate.error().message;
  const Json receipt{{"success", true}, {"data", {{"reportId", kReportId}}}};
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before the peer starts and reads it.
  std::ofstream(dir / "routes.json")
      << Json{{"routes", Json::array({Json{{"method", "POST"}, {"path", kIssueReportsPath}, {"json", receipt}}})}}
             .dump();
  auto peer = testing::PeerProcess::start("http_peer.py", {"--script", (dir / "routes.json").string(), "--tls-cert",
                                                           certificate->certificate.string(), "--tls-key",
                                                           certificate->key.string()});
  ASSERT_TRUE(peer) << peer.error().message;
  core::net::HttpClientOptions options;
  // The certificate is self-signed and no system store knows it, so the client is given it as an
  // additional authority. Without this the handshake would fail.
  options.extra_ca_file = certificate->certificate;
  state->http_client = *core::net::HttpClient::build(options);
  const std::string https = peer->url("", "https");
  use_base(https);
  auto answer = send(form("x"));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, (Json{{"reportId", kReportId}}));
  // The same server named by another port, or with a path, receives nothing.
  use_base("https://127.0.0.1:9", https);
  EXPECT_EQ(send(form("x")).error().message, kReportUnavailable);
  use_base(https + "/v1", https);
  EXPECT_EQ(send(form("x")).error().message, kReportUnavailable);
  std::size_t posts = 0;
  // The peer's list of requests is fetched over TLS too, which needs the same additional
  // authority.
  auto recorded = core::net::HttpClient::build(options).value();
  core::net::HttpRequest list;
  list.url = peer->url("/__peer/requests", "https");
  auto listed = testing::await_result(recorded->send(std::move(list)));
  ASSERT_TRUE(listed);
  const auto arrived = core::parse_json(listed->body);
  ASSERT_TRUE(arrived);
  // The comparison adds one for each request to the report path. The list also covers the two
  // refused submissions, so a total of one shows that only the first went out.
  for (const auto& request : *arrived) posts += request["path"] == kIssueReportsPath;
  EXPECT_EQ(posts, 1u);
}

// Through the command surface: a snapshot that is not one is the surface's argument error and
// nothing is sent; the receipt is the command's answer.
TEST_F(ReportSubmissionTest, CommandReadsItsArguments) {
  testing::CommandHarness harness;
  // Registers the fixture's `state` with the harness, so the command works with the token saved in
  // `SetUp`.
  harness.states().manage(state);
  const Json snapshot = snapshot_json(sample_snapshot());
  const Json good_form{{"description", "It froze"}, {"includeMeeting", true}, {"includeDiagnostics", false}};
  auto answer = harness.call("submit_issue_report", {{"snapshot", snapshot}, {"form", good_form}});
  ASSERT_TRUE(answer) << answer.error().message;
  // Two levels are checked: that the call itself went through, and that the command answered
  // without an error.
  ASSERT_TRUE(answer->ok) << answer->error_text();
  EXPECT_EQ(answer->value, (Json{{"reportId", kReportId}}));
  product->forget();
  struct Case {
    std::string key;
    Json value;
  };
  // Each row breaks one key of a good snapshot: an id that is no UUID, a fractional or textual
  // account number, a time that does not parse, and evidence without its fields.
  const Case broken[] = {
      {"reportId", "not-a-uuid"}, {"expectedReporterId", 7.5}, {"expectedReporterId", "7"},
      {"capturedAt", "yesterday"}, {"evidence", Json::object()},
  };
  for (const auto& c : broken) {
    // Starts from a fresh copy, so the faults of earlier rows do not add up.
    Json bad = snapshot;
    bad[c.key] = c.value;
    answer = harness.call("submit_issue_report", {{"snapshot", bad}, {"form", good_form}});
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok) << c.key;
    EXPECT_NE(answer->error_text().find("invalid args `snapshot` for command `submit_issue_report`"),
              std::string::npos)
        << answer->error_text();
  }
  // A missing switch is an argument error and gets no default, so whether diagnostics are sent has
  // to be stated.
  Json no_switch = good_form;
  no_switch.erase("includeDiagnostics");
  answer = harness.call("submit_issue_report", {{"snapshot", snapshot}, {"form", no_switch}});
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->error_text().find("invalid args `form`"), std::string::npos) << answer->error_text();
  // Covers the broken snapshots and the incomplete form together, since the server's list was last
  // emptied after the good submission.
  EXPECT_TRUE(reports().empty());

  // The meeting id must be text; a number is refused as an argument error, not converted.
  answer = harness.call("prepare_issue_report", {{"meetingId", 5}});
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->error_text().find("invalid args `meetingId`"), std::string::npos) << answer->error_text();
}

}  // namespace
}  // namespace quorvil::issue_reports
