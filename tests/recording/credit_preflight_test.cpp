// The credit check before a recording, against a fake product server.
#include <gtest/gtest.h>

#include <fstream>

#include "account/server_check.h"
#include "account/token_store.h"
#include "core/net/http_client.h"
#include "recording/credit_preflight.h"
#include "support/recording_app.h"

namespace quorvil::recording {
namespace {

using namespace std::chrono_literals;

// Covers the credit check from the inside out: the bare rule on wallet and allowance, the reader
// of the server's JSON, then the check as a recording start meets it. For the last part the
// fixture's serve() scripts a peer process, points the server address at it and stores a token. A
// case then either runs the preflight by itself or sends start_recording through the harness, and
// requests() reads back what the peer was asked. serve() has to come first, since there is no peer
// to ask before it.
TEST(CreditRule, RefusesOnlyWhenWalletAndAllowanceAreBothUsedUp) {
  struct Case {
    std::optional<std::int64_t> wallet;
    std::optional<std::int64_t> remain;
    std::optional<bool> unlimited;
    bool refused;
  };
  // An absent number does not count as used up: {nullopt, 0, false} may start, while {-3, 0,
  // nullopt} is refused, because a negative wallet is as empty as 0 and an absent flag does not
  // mean unlimited.
  const Case cases[] = {
      {0, 0, false, true},      {-3, 0, std::nullopt, true}, {1, 0, false, false},        {0, 5, false, false},
      {0, 0, true, false},      {std::nullopt, 0, false, false}, {0, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    account::ServerCredit credit;
    credit.wallet_credits = c.wallet;
    credit.remain_quota = c.remain;
    credit.unlimited_quota = c.unlimited;
    // In the failure text -99 stands for an absent number, and an absent flag prints like false.
    EXPECT_EQ(credit_exhausted(credit), c.refused)
        << c.wallet.value_or(-99) << " " << c.remain.value_or(-99) << " " << c.unlimited.value_or(false);
  }
}

TEST(ServerCheckReader, TakesIntegersAndFlagsAndRefusesOtherTypes) {
  // A null reads as absent and the unknown key x is passed over; neither makes the answer
  // unreadable.
  auto read = account::read_server_credit(R"({"walletCredits": 4, "remainQuota": null, "unlimitedQuota": true, "x": 1})");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->wallet_credits, 4);
  EXPECT_FALSE(read->remain_quota);
  EXPECT_EQ(read->unlimited_quota, true);
  // A fraction is an error for the whole answer; it is not rounded to 12.
  EXPECT_FALSE(account::read_server_credit(R"({"walletCredits": 12.5})"));
  EXPECT_FALSE(account::read_server_credit(R"({"unlimitedQuota": "yes"})"));
  // Valid JSON that is not an object is refused just like text that is not JSON.
  EXPECT_FALSE(account::read_server_credit("[1]"));
  EXPECT_FALSE(account::read_server_credit("not json"));
  EXPECT_EQ(account::trim_trailing_slashes("http://h//"), "http://h");
}

class CreditPreflightTest : public RecordingTest {
 protected:
  // The account check's answer and, when given, the subscription status's (status, body; a
  // status of 0 closes the connection without an answer).
  void serve(const core::Json& check, int status = 200,
             std::optional<std::pair<int, std::string>> subscription = std::nullopt) {
    core::Json routes = core::Json::array(
        {core::Json{{"method", "GET"}, {"path", "/api/auth/check"}, {"status", status}, {"json", check}}});
    // Without this route the script holds no answer for the status path. The exhausted-wallet case
    // relies on that: the status is asked for, and the refusal stands.
    if (subscription) {
      routes.push_back({{"method", "GET"},
                        {"path", "/api/desktop/subscription/self"},
                        {"status", subscription->first},
                        {"body", subscription->second}});
      if (subscription->first == 0) routes.back()["abort"] = true;
    }
    const core::Json script = {{"routes", routes}};
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the peer is started with it.
    std::ofstream(scripts.path() / "server.json") << script.dump();
    auto peer = testing::PeerProcess::start("http_peer.py", {"--script", (scripts.path() / "server.json").string()});
    ASSERT_TRUE(peer) << peer.error().message;
    // A second call replaces the peer, and the new process starts with an empty request list. That
    // is why a loop calling serve() can expect the same request count on each pass.
    server.emplace(std::move(*peer));
    // The speech address is handed back unchanged; the server address is what moves to the new
    // peer.
    set_keys(keys.asr.elevenlabs.ws_url, server->url("/"));
    settings::AsrTranscriptionSettings asr;
    asr.use_custom_audio_capture = true;
    asr.cloud_stt_mode = settings::CloudSttMode::Realtime;
    asr.use_velterand_server = true;
    set_asr(asr);
    ASSERT_TRUE(secrets->save(account::kTokenService, account::kTokenAccount, "tok-123"));
  }
  // Asks the peer for the requests it has received, oldest first; this query is not in the list
  // itself. A query that fails or takes over 10 seconds gives an empty list, which then shows up
  // in the caller's size check.
  std::vector<core::Json> requests() {
    auto client = core::net::HttpClient::build();
    core::net::HttpRequest request;
    request.url = server->url("/__peer/requests");
    auto response = core::Runtime::global().block_on((*client)->send(std::move(request)), 10s);
    if (!response || !*response) return {};
    auto list = core::Json::parse((*response)->body);
    return {list.begin(), list.end()};
  }

  testing::TempDir scripts;
  std::optional<testing::PeerProcess> server;
};

// Whether speech goes through the product server or on the key file's own key, a signed-in
// account with nothing left may not start.
TEST_F(CreditPreflightTest, ExhaustedWalletRefusesTheStartAndMakesNoMeeting) {
  for (const bool through_server : {true, false}) {
    SCOPED_TRACE(through_server ? "speech through the product server" : "speech on the key file's own key");
    serve({{"walletCredits", 0}, {"remainQuota", 0}, {"unlimitedQuota", false}});
    // Has to follow serve(), which turns server routing on; these settings replace its choice and
    // leave the routing flag at its default.
    if (!through_server) {
      settings::AsrTranscriptionSettings own_key;
      own_key.use_custom_audio_capture = true;
      own_key.cloud_stt_mode = settings::CloudSttMode::Realtime;
      set_asr(own_key);
    }
    auto answer = harness.call("start_recording", {{"sessionName", "Budget"}});
    ASSERT_TRUE(answer && answer->ok);
    EXPECT_EQ(answer->value, (core::Json{{"success", false}, {"error", kInsufficientCreditMessage}}));
    auto errors = payloads("error");
    // Events pile up over both passes because the harness is the same: one error after the first,
    // two after the second. The newest is therefore read from the back.
    ASSERT_EQ(errors.size(), through_server ? 1u : 2u);
    EXPECT_EQ(errors.back(), (core::Json{{"code", "INSUFFICIENT_CREDIT"}, {"message", kInsufficientCreditMessage}}));
    EXPECT_TRUE(meeting_folders().empty());
    // The refusal comes before the start makes any power call.
    EXPECT_TRUE(power->calls().empty());
    // The account check, then the subscription status, both with the token.
    auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["path"], "/api/auth/check");
    EXPECT_EQ(sent[1]["path"], "/api/desktop/subscription/self");
    for (const auto& request : sent) EXPECT_NE(request["headers"].dump().find("Bearer tok-123"), std::string::npos);
  }
}

TEST_F(CreditPreflightTest, AnEmptyWalletStartsWhileThePlanHasAllowanceLeft) {
  // Left without its closing brace on purpose: each case appends its own fields and the brace, or
  // the brace alone.
  const std::string head = R"({"plan": "pro", "end_time": 1, "auto_renew": true, "current_period_end": 2, "is_recurring": true)";
  struct Case {
    int status;
    std::string body;
    bool refused;
  };
  // Allowance counts when the plan is unlimited, or when has_allowance is true and
  // monthly_remaining is above zero. Either one alone, as in true with 0 or false with 5, leaves
  // the refusal in place, and so does an error status.
  const std::vector<Case> cases = {
      {200, head + R"(, "has_allowance": true, "monthly_remaining": 5})", false},
      {200, head + R"(, "unlimited": true})", false},
      {200, head + R"(, "has_allowance": true, "monthly_remaining": 0})", true},
      {200, head + R"(, "has_allowance": false, "monthly_remaining": 5})", true},
      {200, head + "}", true},
      {200, R"({"has_allowance": true, "monthly_remaining": 5})", true},  // no plan: unreadable
      {500, R"({"error": "down"})", true},
      {0, "", false},  // the status cannot be read: the start goes on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    serve({{"walletCredits", 0}, {"remainQuota", 0}}, 200, std::pair{c.status, c.body});
    auto decided = core::Runtime::global().block_on(preflight_recording_credit(harness.app()), 20s);
    ASSERT_TRUE(decided);
    // The outer result says whether the check ended within its 20 seconds; the inner optional
    // holds a refusal, so empty means the start may go on.
    EXPECT_EQ(decided->has_value(), c.refused);
  }
  // Allowance left: the recording starts.
  serve({{"walletCredits", 0}, {"remainQuota", 0}}, 200,
        std::pair{200, head + R"(, "has_allowance": true, "monthly_remaining": 5})"});
  auto answer = harness.call("start_recording", {{"sessionName", "Plan"}});
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(answer->value["success"], true) << answer->value.dump();
  EXPECT_TRUE(payloads("error").empty());
  EXPECT_EQ(meeting_folders().size(), 1u);
  // This fixture adds no TearDown of its own, so the recording that did start is stopped here.
  stop_everything();
}

TEST_F(CreditPreflightTest, CreditLeftOrAServerThatCannotAnswerLetsTheStartGoOn) {
  // The wallet is empty but 12 remain, so the rule does not call the credit exhausted.
  serve({{"walletCredits", 0}, {"remainQuota", 12}});
  auto allowed = core::Runtime::global().block_on(preflight_recording_credit(harness.app()), 20s);
  ASSERT_TRUE(allowed);
  EXPECT_FALSE(*allowed);

  // The peer keeps running while the address points elsewhere, so its list still holds the first
  // check when the address comes back.
  set_keys(keys.asr.elevenlabs.ws_url, "http://127.0.0.1:9");
  auto unreachable = core::Runtime::global().block_on(preflight_recording_credit(harness.app()), 20s);
  ASSERT_TRUE(unreachable);
  EXPECT_FALSE(*unreachable);

  // Without server routing the account is asked alike, and its credit lets the start go on.
  set_asr(settings::AsrTranscriptionSettings{});
  set_keys(keys.asr.elevenlabs.ws_url, server->url("/"));
  // Taken as a baseline because the first check is already listed. The direct check may add
  // exactly one request: with credit left, the subscription status is not asked for.
  const auto before = requests().size();
  auto direct = core::Runtime::global().block_on(preflight_recording_credit(harness.app()), 20s);
  ASSERT_TRUE(direct);
  EXPECT_FALSE(*direct);
  auto sent = requests();
  ASSERT_EQ(sent.size(), before + 1);
  EXPECT_EQ(sent.back()["path"], "/api/auth/check");
}

}  // namespace
}  // namespace quorvil::recording
