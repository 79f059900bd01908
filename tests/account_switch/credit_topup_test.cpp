// The commerce commands against the fake product server: the top-up (information, tiers,
// quote, payment with its checkout page), the starter credit and a redemption code, each
// through the command table as the front end calls it.
#include <gtest/gtest.h>

#include "account_switch/product_call_fixture.h"

namespace quorvil::account_switch {
namespace {

using namespace std::chrono_literals;
using CreditTopupTest = ProductCallTest;

// One scripted payment reply and its outcome. An address is compared exactly, a refusal through
// matches_text.
struct TopupPaymentCase {
  std::string name;
  int status;
  std::string body;
  bool ok;
  std::string expected;  // the url answered, or the error text
};

TEST_F(CreditTopupTest, PaymentRepliesChooseTheCheckoutAddressOrTheirRefusal) {
  ASSERT_TRUE(product);
  sign_in_with_token();
  const std::vector<TopupPaymentCase> cases = {
      {"non-web url, data.checkout_url", 200, R"({"url": "ftp://x", "data": {"checkout_url": "https://pay.example/c"}})",
       true, "https://pay.example/c"},
      {"pay_link before checkout_url", 200,
       R"({"data": {"pay_link": "http://pay.example/l", "checkout_url": "https://pay.example/c"}})", true,
       "http://pay.example/l"},
      {"data as a string", 200, R"({"data": "https://pay.example/s"})", true, "https://pay.example/s"},
      {"url first", 200, R"({"url": "https://pay.example/u", "data": "https://pay.example/s"})", true,
       "https://pay.example/u"},
      {"letter case matters", 200, R"({"url": "HTTPS://pay.example/u"})", false, "server did not return a checkout URL"},
      {"error without data", 200, R"({"message": "error"})", false, "payment rejected"},
      {"error with empty data", 200, R"({"message": "error", "data": ""})", false, ""},
      {"error with a url", 200, R"({"message": "error", "url": "https://pay.example/u", "data": "no stock"})", false,
       "no stock"},
      {"success without a candidate", 200, R"({"message": "success"})", false, "server did not return a checkout URL"},
      {"an array", 200, R"(["https://pay.example/u"])", false, "server did not return a checkout URL"},
      {"an empty object", 200, R"({})", false, "server did not return a checkout URL"},
      {"not JSON", 200, "<html>", false, "error decoding response body: *"},
      {"402 with error.message", 402, R"({"error": {"message": "card declined"}})", false,
       "pay failed (402 Payment Required: card declined)"},
      {"400 with data", 400, R"({"data": "amount too small"})", false, "pay failed (400 Bad Request: amount too small)"},
      {"500 plain text", 500, "down", false, "pay failed (500 Internal Server Error: down)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script("POST /api/desktop/topup/stripe/pay", c.status, c.body);
    // Opened addresses pile up over the loop, so each case compares with the count before its own
    // call: one more on success, no change on a refusal.
    const auto before = opened_urls().size();
    auto answer = call("request_topup_payment", {{"provider", "stripe"}, {"amount", 30}, {"paymentMethod", "stripe"}});
    // There are two layers of failure: the call itself may fail, and a call that went through may
    // still answer with ok unset. The cases are about the second.
    ASSERT_TRUE(answer) << answer.error().message;
    ASSERT_EQ(answer->ok, c.ok) << answer->value.dump();
    if (c.ok) {
      EXPECT_EQ(answer->value, (core::Json{{"url", c.expected}}));
      ASSERT_EQ(opened_urls().size(), before + 1);
      EXPECT_EQ(opened_urls().back(), c.expected);
    } else {
      EXPECT_TRUE(matches_text(c.expected, answer->error_text())) << answer->error_text();
      EXPECT_EQ(opened_urls().size(), before);
    }
  }
}

TEST_F(CreditTopupTest, PaymentSendsTheAmountAndMethodToTheProvidersPathWithTheToken) {
  ASSERT_TRUE(product);
  // Signed out: no request, whatever the provider.
  for (const auto* provider : {"stripe", "Stripe"}) {
    auto answer = call("request_topup_payment", {{"provider", provider}, {"amount", 10}, {"paymentMethod", "x"}});
    ASSERT_TRUE(answer && !answer->ok);
    EXPECT_EQ(answer->error_text(), "not signed in");
  }
  EXPECT_TRUE(product->requests().empty());
  sign_in_with_token();
  // The same "Stripe" was answered "not signed in" above, so the sign-in check comes before the
  // provider check. Provider names are matched by case.
  auto unknown = call("request_topup_payment", {{"provider", "Stripe"}, {"amount", 10}, {"paymentMethod", "x"}});
  ASSERT_TRUE(unknown && !unknown->ok);
  EXPECT_EQ(unknown->error_text(), "unknown payment provider: Stripe");
  // The amount has to be a whole number; 2.5 is refused before anything is sent, as the empty
  // request list shows.
  auto fraction = call("request_topup_payment", {{"provider", "epay"}, {"amount", 2.5}, {"paymentMethod", "x"}});
  ASSERT_TRUE(fraction && !fraction->ok);
  EXPECT_TRUE(product->requests().empty());

  // The base with slashes at its end asks the same address.
  set_keys("ws://127.0.0.1:9/v1/speech-to-text/realtime", product->base_url() + "//");
  // The epay path has no provider segment, so the paths cannot be built from the provider's name
  // alone.
  const std::vector<std::pair<std::string, std::string>> paths = {{"stripe", "/api/desktop/topup/stripe/pay"},
                                                                  {"creem", "/api/desktop/topup/creem/pay"},
                                                                  {"epay", "/api/desktop/topup/pay"}};
  for (const auto& [provider, path] : paths) {
    auto answer = call("request_topup_payment", {{"provider", provider}, {"amount", -3}, {"paymentMethod", "alipay"}});
    ASSERT_TRUE(answer && answer->ok) << provider << " " << answer->error_text();
    auto sent = requests_to(path);
    // Exactly one request per provider: a payment sent twice would show up here.
    ASSERT_EQ(sent.size(), 1u) << provider;
    EXPECT_EQ(sent[0]["method"], "POST");
    EXPECT_EQ(bearer_of(sent[0]), "Bearer tok-test");
    // The front end's paymentMethod becomes payment_method on the wire. Comparing the whole object
    // also shows that the provider is not repeated in the body.
    EXPECT_EQ(core::Json::parse(sent[0]["body"]["text"].get<std::string>()),
              (core::Json{{"amount", -3}, {"payment_method", "alipay"}}));
  }
  // No reply was scripted up to here, so this address is the fake server's own. It carries the -3
  // and the method just sent, and belongs to epay, the last provider in the loop.
  EXPECT_EQ(opened_urls().back(), product->base_url() + "/checkout?amount=-3&method=alipay");

  // A browser that cannot be opened: a warning, and the address is still answered.
  opener_failure = "no browser here";
  script("POST /api/desktop/topup/pay", 200, R"({"url": "https://pay.example/u"})");
  auto answer = call("request_topup_payment", {{"provider", "epay"}, {"amount", 10}, {"paymentMethod", "wx"}});
  ASSERT_TRUE(answer && answer->ok) << answer->error_text();
  EXPECT_EQ(answer->value, (core::Json{{"url", "https://pay.example/u"}}));
  EXPECT_EQ(logs.count("recharge: opening checkout URL failed: no browser here"), 1u);
}

// One reply for any of the three read commands. The member value holds the expected answer when ok
// is set and the expected error text otherwise.
struct TopupReplyCase {
  std::string command;
  std::string route;
  int status;
  std::string body;
  bool ok;
  core::Json value;  // the answer, or the error text as a string
};

// A quote needs the message "success"; a reply without a message is refused, while a payment reply
// is refused for the message "error". Tiers and information have no such test: their data member
// is handed on as it is, whatever its type, and the tiers answer null when there is none.
TEST_F(CreditTopupTest, QuoteTiersAndInformationRepliesAreReducedAsThePageReadsThem) {
  ASSERT_TRUE(product);
  sign_in_with_token();
  const std::string quote = "POST /api/desktop/topup/amount";
  const std::string tiers = "GET /api/desktop/topup/tiers";
  const std::string info = "GET /api/desktop/topup/info";
  // A successful quote whose data is not a string gives an empty price: 3 becomes "", not "3". In
  // a refused quote a string in data becomes the error text, and anything else gives "quote
  // rejected". For a failed status, an error.message that is not a string, such as 5, is passed
  // over and the string in data is used.
  const std::vector<TopupReplyCase> cases = {
      {"quote_topup_amount", quote, 200, R"({"message": "success", "data": "$3.00"})", true, {{"price", "$3.00"}}},
      {"quote_topup_amount", quote, 200, R"({"message": "success", "data": 3})", true, {{"price", ""}}},
      {"quote_topup_amount", quote, 200, R"({"data": "amount below minimum"})", false, "amount below minimum"},
      {"quote_topup_amount", quote, 200, R"({"message": "nope", "data": 7})", false, "quote rejected"},
      {"quote_topup_amount", quote, 200, R"({"message": "nope"})", false, "quote rejected"},
      {"quote_topup_amount", quote, 200, R"([])", false, "quote rejected"},
      {"quote_topup_amount", quote, 503, R"({"error": "busy"})", false, "quote failed (503 Service Unavailable: busy)"},
      {"get_recharge_tiers", tiers, 200, R"({"data": {"tiers": []}, "x": 1})", true, {{"tiers", core::Json::array()}}},
      {"get_recharge_tiers", tiers, 200, R"([{"usd": 10}])", true, nullptr},
      {"get_recharge_tiers", tiers, 200, R"({"tiers": []})", true, nullptr},
      {"get_recharge_tiers", tiers, 200, R"({"data": "text"})", true, "text"},
      {"get_recharge_tiers", tiers, 418, "", false, "recharge tiers failed (418 I'm a teapot: )"},
      {"get_topup_info", info, 200, R"({"data": [1, 2]})", true, core::Json::array({1, 2})},
      {"get_topup_info", info, 500, "down", false, "topup info failed (500 Internal Server Error: down)"},
      {"get_topup_info", info, 400, R"({"data": "bad", "error": {"message": 5}})", false,
       "topup info failed (400 Bad Request: bad)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.body);
    script(c.route, c.status, c.body);
    // The quote is the one command here that takes an argument; the other two are called with an
    // empty object.
    auto answer = call(c.command, c.command == "quote_topup_amount" ? core::Json{{"amount", 300}} : core::Json::object());
    ASSERT_TRUE(answer) << answer.error().message;
    ASSERT_EQ(answer->ok, c.ok) << answer->value.dump();
    if (c.ok) {
      EXPECT_EQ(answer->value, c.value);
    } else {
      EXPECT_EQ(answer->error_text(), c.value.get<std::string>());
    }
  }
  // Every quote case sends the same amount, so the first recorded request can speak for them all.
  auto quoted = requests_to("/api/desktop/topup/amount");
  ASSERT_FALSE(quoted.empty());
  EXPECT_EQ(core::Json::parse(quoted[0]["body"]["text"].get<std::string>()), (core::Json{{"amount", 300}}));
  EXPECT_EQ(bearer_of(requests_to("/api/desktop/topup/info")[0]), "Bearer tok-test");
  // A server that is not there: the command's label and the client's text.
  set_keys("ws://127.0.0.1:9/v1/speech-to-text/realtime", "http://127.0.0.1:9");
  auto unreachable = call("get_topup_info", core::Json::object());
  ASSERT_TRUE(unreachable && !unreachable->ok);
  // What follows the label is the client's own wording and is left open. The label also differs
  // from the "topup info failed (" that a reply with a failing status gets.
  EXPECT_TRUE(unreachable->error_text().starts_with("topup info: ")) << unreachable->error_text();
}

TEST_F(CreditTopupTest, ACreditGrantOutdatesTheAccountCheckAndTellsEveryWindow) {
  ASSERT_TRUE(product);
  // The user number returns in the bearer checked below, "token-2-1", which ties the redemption to
  // this sign-in.
  product->configure({{"user", 2}});
  login_settings->opener = nullptr;  // the sign-in goes through the stand-in browser
  auto signed_in = call("start_login");
  ASSERT_TRUE(signed_in && signed_in->ok) << signed_in->error_text();
  auto& state = harness.states().state<account::AuthState>();
  auto status = call("auth_status");
  ASSERT_TRUE(status && status->ok);
  EXPECT_EQ(status->value["starterCreditAvailable"], true);
  // Both baselines are taken after the first status, so the comparisons below count what the
  // redemption causes and not the sign-in.
  const auto checks = product->count("/api/auth/check");
  const auto generation = state.status_generation.load();
  // A grant of 0 is still a grant: the generation rises and the windows are told. The extra member
  // must not reach the answer.
  script("POST /api/auth/redeem", 200, R"({"quotaAdded": 0, "other": "x"})");
  auto payload = base();
  // The spaces are there on purpose: the request below must carry the code exactly as typed,
  // without trimming.
  payload["code"] = "  GIFT ";
  auto redeemed = call("apply_redemption", payload);
  ASSERT_TRUE(redeemed && redeemed->ok) << redeemed->error_text();
  EXPECT_EQ(redeemed->value, (core::Json{{"quotaAdded", 0}}));
  EXPECT_EQ(state.status_generation.load(), generation + 1);
  // One event with a null payload: it says that the credit changed but not by how much.
  EXPECT_EQ(payloads("auth:credit_changed"), std::vector<core::Json>{nullptr});
  auto sent = requests_to("/api/auth/redeem");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(core::Json::parse(sent[0]["body"]["text"].get<std::string>()), (core::Json{{"code", "  GIFT "}}));
  EXPECT_EQ(bearer_of(sent[0]), "Bearer token-2-1");
  // Within the cache's five seconds the next status still asks the server.
  ASSERT_TRUE(call("auth_status")->ok);
  // One more check than before means that the status cached ahead of the redemption was not
  // reused. A cached answer would leave the count as it was.
  EXPECT_EQ(product->count("/api/auth/check"), checks + 1);

  // The starter credit, with the base's slashes at its end.
  auto claimed = call("claim_free_credit", {{"serverBaseUrl", product->base_url() + "///"}});
  ASSERT_TRUE(claimed && claimed->ok) << claimed->error_text();
  EXPECT_EQ(claimed->value, (core::Json{{"quotaAdded", 100}}));
  EXPECT_EQ(requests_to("/api/auth/claim-free-credit").size(), 1u);
  EXPECT_EQ(payloads("auth:credit_changed").size(), 2u);
  auto after = call("auth_status");
  ASSERT_TRUE(after && after->ok);
  EXPECT_EQ(after->value["walletCredits"], 140);
  // This was true before the claim, so an outdated status would show up here.
  EXPECT_EQ(after->value["starterCreditAvailable"], false);
  auto again = call("claim_free_credit", base());
  ASSERT_TRUE(again && !again->ok);
  EXPECT_EQ(again->error_text(), "claim failed (409 Conflict: starter credit already claimed)");
  // The refused second claim adds no event; the two counted are the redemption and the first
  // claim.
  EXPECT_EQ(payloads("auth:credit_changed").size(), 2u);
}

// The generation and the event have to move together: a refusal or a reply that cannot be read
// moves neither, even when the server answered 200.
TEST_F(CreditTopupTest, ACreditGrantRefusedOrUnreadableChangesNothing) {
  ASSERT_TRUE(product);
  auto payload = base();
  payload["code"] = "GIFT";
  auto signed_out = call("apply_redemption", payload);
  ASSERT_TRUE(signed_out && !signed_out->ok);
  EXPECT_EQ(signed_out->error_text(), "not signed in");
  EXPECT_TRUE(product->requests().empty());
  sign_in_with_token();
  // The base address in the payload has to be the configured server's. The expected text is the
  // command's own refusal, not a connection error.
  auto elsewhere = call("claim_free_credit", {{"serverBaseUrl", "http://127.0.0.1:9"}});
  ASSERT_TRUE(elsewhere && !elsewhere->ok);
  EXPECT_EQ(elsewhere->error_text(), std::string(kNotConfiguredServer));
  EXPECT_TRUE(product->requests().empty());

  // quotaAdded must be an integer that fits i64, with no conversion from 1.5 or "5".
  // 9223372036854775808 is one above the largest i64, 9223372036854775807. A repeated key is
  // refused instead of letting one value win. Unlike the top-up commands, a failed redemption does
  // not look into data, so {"data": "used"} appears as the raw body.
  const std::vector<std::tuple<int, std::string, std::string>> cases = {
      {200, R"({"quotaAdded": 1.5})", "error decoding response body: invalid type for `quotaAdded`, expected i64"},
      {200, R"({"quotaAdded": "5"})", "error decoding response body: invalid type for `quotaAdded`, expected i64"},
      {200, R"({"other": 5})", "error decoding response body: missing field `quotaAdded`"},
      {200, R"({"quotaAdded": 1, "quotaAdded": 2})", "error decoding response body: *"},
      {200, R"({"quotaAdded": 9223372036854775808})", "error decoding response body: `quotaAdded` is out of range for i64"},
      {400, R"({"error": "used"})", "redeem failed (400 Bad Request: used)"},
      {400, R"({"error": {"message": "expired"}})", "redeem failed (400 Bad Request: expired)"},
      {400, R"({"data": "used"})", R"(redeem failed (400 Bad Request: {"data": "used"}))"},
      {409, "", "redeem failed (409 Conflict: )"},
  };
  // Read after the sign-in and before the first refusal, so the comparison at the end covers every
  // redemption in the table and the claim after it.
  const auto generation = harness.states().state<account::AuthState>().status_generation.load();
  for (const auto& [status, body, expected] : cases) {
    SCOPED_TRACE(body);
    script("POST /api/auth/redeem", status, body);
    auto answer = call("apply_redemption", payload);
    ASSERT_TRUE(answer && !answer->ok);
    EXPECT_TRUE(matches_text(expected, answer->error_text())) << answer->error_text();
  }
  script("POST /api/auth/claim-free-credit", 402, R"({"error": "no starter credit"})");
  auto claim = call("claim_free_credit", base());
  ASSERT_TRUE(claim && !claim->ok);
  // The claim shares the rule for reading the error but has its own label, "claim failed" in place
  // of "redeem failed".
  EXPECT_EQ(claim->error_text(), "claim failed (402 Payment Required: no starter credit)");
  EXPECT_EQ(harness.states().state<account::AuthState>().status_generation.load(), generation);
  EXPECT_TRUE(payloads("auth:credit_changed").empty());
}

}  // namespace
}  // namespace quorvil::account_switch
