// The subscription commands and the waitlist against the fake product server, through the
// command table as the front end calls them.
#include <gtest/gtest.h>

#include "account_switch/product_call_fixture.h"

namespace quorvil::account_switch {
namespace {

using SubscriptionCallTest = ProductCallTest;

// Left without its closing brace on purpose: a case adds "}" for a complete reply, or a further
// field first, such as a second "plan".
const std::string kStatusHead =
    R"({"plan": "pro", "end_time": 100, "auto_renew": true, "current_period_end": 200, "is_recurring": false)";

// One round of the table: the command and its arguments, the server's answer on `route`, and what
// the caller should get.
struct SubscriptionCase {
  std::string command;
  core::Json args;
  std::string route;
  int status;
  std::string body;
  bool ok;
  core::Json value;  // the answer, or the error text (exact, or a prefix ending in "*")
};

// Each case scripts one answer, calls the command and compares the result. The requests of all
// rounds stay in the server's list, so what was sent is checked once, after the loop.
TEST_F(SubscriptionCallTest, RepliesAreReadWithTheServersKeysOrRefusedWithTheirText) {
  ASSERT_TRUE(product);
  sign_in_with_token();
  const core::Json none = core::Json::object();
  const std::string plans = "GET /api/desktop/subscription/plans";
  const std::string self = "GET /api/desktop/subscription/self";
  const std::string pay = "POST /api/desktop/subscription/pay";
  const std::string change = "POST /api/desktop/subscription/change";
  const std::string portal = "POST /api/desktop/subscription/portal";
  // Plan 0 and the camel-case names are deliberate: the request sent must still carry the 0, under
  // snake-case names.
  const core::Json change_args = {{"planId", 0}, {"action", "cancel"}, {"requestId", "req-12345678"}, {"expectedUserId", 7}};
  // The reply in the first case leaves out the subtitle, so the empty text here is the filled-in
  // default.
  const core::Json full_plan = {{"id", 3},          {"title", "Pro"},       {"subtitle", ""},       {"price_amount", 10},
                                {"currency", "usd"}, {"duration_unit", "month"}, {"duration_value", 1}};
  // What an empty object in the plan list turns into: 0 for numbers and "" for texts.
  const core::Json empty_plan = {{"id", 0},        {"title", ""},         {"subtitle", ""},      {"price_amount", 0},
                                 {"currency", ""}, {"duration_unit", ""}, {"duration_value", 0}};
  // The first five values come from kStatusHead. The rest are absent from the reply and must be
  // filled in: false, 0, "" or, for current_plan, null.
  core::Json status_defaults = {{"plan", "pro"},
                                {"end_time", 100},
                                {"auto_renew", true},
                                {"current_period_end", 200},
                                {"is_recurring", false},
                                {"has_allowance", false},
                                {"unlimited", false},
                                {"monthly_remaining", 0},
                                {"monthly_total", 0},
                                {"duration_unit", ""},
                                {"duration_value", 0},
                                {"plan_id", 0},
                                {"current_plan", nullptr},
                                {"can_change_plan", false},
                                {"can_cancel_plan", false},
                                {"pending_plan", ""},
                                {"pending_effective_at", 0}};
  // Absent and null differ: a reply without "plans" gives an empty list, while "plans": null is
  // refused. For a failed status the text is taken from error.message, or from "error" itself if
  // that is a string, then from "message", and otherwise from the raw body. So {"error": {"code":
  // 1}, "message": "outer"} gives "outer", and {"message": 5} is shown whole. A portal 404 has a
  // fixed text whatever its body says. change_subscription hands on whatever JSON it receives, but
  // the portal answer is cut down to "url".
  const std::vector<SubscriptionCase> cases = {
      {"get_subscription_plans", none, plans, 200,
       R"({"plans": [{"id": 3, "title": "Pro", "price_amount": 10, "currency": "usd", "duration_unit": "month", "duration_value": 1}, {}]})",
       true, core::Json::array({full_plan, empty_plan})},
      {"get_subscription_plans", none, plans, 200, R"({"other": 1})", true, core::Json::array()},
      {"get_subscription_plans", none, plans, 200, R"({"plans": [{"id": 1.5}]})", false,
       "error decoding response body: invalid type for `id`*"},
      {"get_subscription_plans", none, plans, 200, R"({"plans": [{"title": null}]})", false, "error decoding response body: *"},
      {"get_subscription_plans", none, plans, 200, R"({"plans": null})", false, "error decoding response body: *"},
      {"get_subscription_plans", none, plans, 404, "nothing", false, "subscription plans failed (404 Not Found: nothing)"},
      {"get_subscription_status", none, self, 200, kStatusHead + "}", true, status_defaults},
      {"get_subscription_status", none, self, 200, R"({"end_time": 1, "auto_renew": true, "current_period_end": 2, "is_recurring": true})",
       false, "error decoding response body: missing field `plan`"},
      {"get_subscription_status", none, self, 200, kStatusHead + R"(, "plan": "x"})", false,
       "error decoding response body: *"},
      {"get_subscription_status", none, self, 500,
       R"({"error": {"message": "inner"}, "message": "outer"})", false, "subscription status failed (500 Internal Server Error: inner)"},
      {"get_subscription_status", none, self, 500, R"({"error": {"code": 1}, "message": "outer"})", false,
       "subscription status failed (500 Internal Server Error: outer)"},
      {"get_subscription_status", none, self, 500, R"({"message": 5})", false,
       R"(subscription status failed (500 Internal Server Error: {"message": 5}))"},
      {"get_subscription_status", none, self, 502, "", false, "subscription status failed (502 Bad Gateway: )"},
      {"create_subscription_checkout", {{"planId", 3}}, pay, 200, R"({"url": "https://billing.example/c"})", true,
       "https://billing.example/c"},
      {"create_subscription_checkout", {{"planId", 3}}, pay, 402, R"({"error": "card declined", "message": "no"})", false,
       "subscription checkout failed (402 Payment Required: card declined)"},
      {"create_subscription_checkout", {{"planId", 3}}, pay, 200, R"({"link": "x"})", false,
       "error decoding response body: missing field `url`"},
      {"change_subscription", change_args, change, 402, R"({"error": "card declined"})", false,
       "402 Payment Required: card declined"},
      {"change_subscription", change_args, change, 200, R"([1, "two"])", true, core::Json::array({1, "two"})},
      {"change_subscription", change_args, change, 200, R"({"kind": "payment_required", "url": "https://b.example/p"})",
       true, {{"kind", "payment_required"}, {"url", "https://b.example/p"}}},
      {"change_subscription", change_args, change, 200, "", false, "error decoding response body: *"},
      {"create_subscription_portal", none, portal, 404, R"({"error": "whatever"})", false, "no active subscription"},
      {"create_subscription_portal", none, portal, 200, R"({"url": "https://billing.example/p", "x": 1})", true,
       {{"url", "https://billing.example/p"}}},
  };
  for (const auto& c : cases) {
    // Several cases share a command, so the body is added to tell which one failed.
    SCOPED_TRACE(c.command + " " + c.body);
    script(c.route, c.status, c.body);
    auto answer = call(c.command, c.args);
    ASSERT_TRUE(answer) << answer.error().message;
    // Stops here on a mismatch, because `value` is read in two ways below: as the JSON answer on
    // success, as a text pattern on failure.
    ASSERT_EQ(answer->ok, c.ok) << answer->value.dump();
    if (c.ok) {
      EXPECT_EQ(answer->value, c.value);
    } else {
      EXPECT_TRUE(matches_text(c.value.get<std::string>(), answer->error_text())) << answer->error_text();
    }
  }
  auto changed = requests_to("/api/desktop/subscription/change");
  // The list is indexed next, so an empty one has to end the test first.
  ASSERT_FALSE(changed.empty());
  // The first request belongs to the 402 case. Every change case passes the same arguments, so its
  // body stands for the others.
  EXPECT_EQ(core::Json::parse(changed[0]["body"]["text"].get<std::string>()),
            (core::Json{{"plan_id", 0}, {"action", "cancel"}, {"request_id", "req-12345678"}, {"expected_user_id", 7}}));
  EXPECT_EQ(bearer_of(changed[0]), "Bearer tok-test");
  EXPECT_EQ(core::Json::parse(requests_to("/api/desktop/subscription/pay")[0]["body"]["text"].get<std::string>()),
            (core::Json{{"plan_id", 3}}));
}

TEST_F(SubscriptionCallTest, ThePortalQueryAndTheSignedOutAndUnconfiguredRefusals) {
  ASSERT_TRUE(product);
  for (const auto* command : {"get_subscription_plans", "get_subscription_status", "create_subscription_portal"}) {
    // An empty object rather than null, since call() would put the server's address in place of
    // null.
    auto answer = call(command, core::Json::object());
    ASSERT_TRUE(answer && !answer->ok);
    EXPECT_EQ(answer->error_text(), "not signed in") << command;
  }
  // Being signed out is noticed before anything is sent. This must be checked before the token is
  // stored, as the calls below do reach the server.
  EXPECT_TRUE(product->requests().empty());
  sign_in_with_token();
  script("POST /api/desktop/subscription/portal", 200, R"({"url": "https://billing.example/p"})");
  // The configured address now ends in two slashes. The requests must still arrive at the plain
  // path, or requests_to() below finds none.
  set_keys("ws://127.0.0.1:9/v1/speech-to-text/realtime", product->base_url() + "//");
  // A null option counts as left out, so {"billingOnly": null, "expectedUserId": -4} gives
  // "expected_user_id=-4". The negative id is passed on unchanged, and billing_only comes first
  // when both are set.
  const std::vector<std::pair<core::Json, std::string>> queries = {
      {core::Json::object(), ""},
      {{{"billingOnly", true}}, "billing_only=true"},
      {{{"billingOnly", nullptr}, {"expectedUserId", -4}}, "expected_user_id=-4"},
      {{{"billingOnly", true}, {"expectedUserId", 12}}, "billing_only=true&expected_user_id=12"},
  };
  for (const auto& [args, query] : queries) {
    product->configure({{"routes", core::Json::object()}});
    auto answer = call("create_subscription_portal", args);
    ASSERT_TRUE(answer && answer->ok) << args.dump() << " " << answer->error_text();
    auto sent = requests_to("/api/desktop/subscription/portal");
    ASSERT_FALSE(sent.empty());
    // Earlier rounds stay in the list, so the last request is the one this round sent.
    EXPECT_EQ(sent.back()["query"], query) << args.dump();
    // The options travel in the query alone; the POST has an empty body.
    EXPECT_TRUE(sent.back()["body"]["text"].get<std::string>().empty());
  }
}

TEST_F(SubscriptionCallTest, TheWaitlistSendsTheFourAnswersAndTellsARefusal) {
  ASSERT_TRUE(product);
  const core::Json answers = {{"name", "Ada"}, {"job", "Engineer"}, {"role", "Lead"}, {"useCase", "Standups"}};
  auto payload = base();
  // The answers go under "request", beside the server address that base() supplies.
  payload["request"] = answers;
  auto signed_out = call("submit_waitlist", payload);
  ASSERT_TRUE(signed_out && !signed_out->ok);
  EXPECT_EQ(signed_out->error_text(), "not signed in");
  EXPECT_TRUE(product->requests().empty());
  sign_in_with_token();
  // Works on a copy, so the rounds below still send the complete payload.
  auto missing = payload;
  missing["request"].erase("useCase");
  auto refused = call("submit_waitlist", missing);
  ASSERT_TRUE(refused && !refused->ok);
  // A missing answer is refused even with a token stored, and again before a request goes out.
  EXPECT_TRUE(product->requests().empty());

  // The text follows the status after a colon, outside the brackets, unlike in the subscription
  // errors. A string in "error" is taken out, but an object there is shown as the raw body, where
  // the subscription status would give its inner message. A 204 with no body counts as success.
  const std::vector<std::tuple<int, std::string, bool, std::string>> cases = {
      {409, R"({"error": "already listed"})", false, "waitlist failed (409 Conflict): already listed"},
      {500, "down for maintenance", false, "waitlist failed (500 Internal Server Error): down for maintenance"},
      {400, R"({"error": {"message": "bad"}})", false, R"(waitlist failed (400 Bad Request): {"error": {"message": "bad"}})"},
      {204, "", true, ""},
  };
  // Trailing slashes in the caller's address must neither be refused as another server nor reach
  // the request path.
  payload["serverBaseUrl"] = product->base_url() + "//";
  for (const auto& [status, body, ok, expected] : cases) {
    SCOPED_TRACE(body);
    script("POST /api/waitlist", status, body);
    auto answer = call("submit_waitlist", payload);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->ok, ok) << answer->value.dump();
    if (ok) {
      // Success carries no value, so the answer is null.
      EXPECT_EQ(answer->value, nullptr);
    } else {
      EXPECT_EQ(answer->error_text(), expected);
    }
  }
  auto sent = requests_to("/api/waitlist");
  // One request for each of the four cases: the two refused calls above added none, and no failed
  // call was sent again.
  ASSERT_EQ(sent.size(), cases.size());
  // Compared as text, so the order of the keys counts too. "useCase" keeps its camel case here,
  // while the subscription requests turn planId into plan_id.
  EXPECT_EQ(core::Json::parse(sent[0]["body"]["text"].get<std::string>()).dump(),
            R"({"name":"Ada","job":"Engineer","role":"Lead","useCase":"Standups"})");
  EXPECT_EQ(bearer_of(sent[0]), "Bearer tok-test");
}

}  // namespace
}  // namespace quorvil::account_switch
