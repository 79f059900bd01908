/*
 * Drives check_auth_status against a local server that plays the product, with an in-memory secret
 * store and a recorded account switch. The tests follow one check through its outcomes: signed
 * out, served from the cache, refused, unreadable, rejected and redirected. Most of the proof lies
 * in side effects rather than in the returned status: how many requests the server counted, which
 * switches were asked for, and whether the token, the cache and the active account scope changed.
 * Each test first asserts that the server started.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "account/account_check.h"
#include "core/net/http_client.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "storage/account_scope.h"
#include "support/net_helpers.h"
#include "support/product_peer.h"

namespace quorvil::account {
namespace {

using namespace std::chrono_literals;

// Records what the check asked of the switch; refuses while `refusal` is set.
class RecordingActivation : public AccountActivation {
 public:
  core::Task<core::Status> activate(std::optional<std::int64_t> target, bool announce) override {
    // Recorded before the refusal is looked at, so a refused switch counts in `calls` too.
    calls.emplace_back(target, announce);
    if (refusal) co_return core::fail(*refusal);
    // The scope really moves, so a later check that names the same user finds it already active
    // and asks for no second switch.
    storage::set_active_account_scope(target);
    co_return core::ok();
  }
  std::vector<std::pair<std::optional<std::int64_t>, bool>> calls;
  std::optional<std::string> refusal;
};

class AccountCheckTest : public ::testing::Test {
 protected:
  AccountCheckTest() {
    // The active scope lives outside the fixture, so it is cleared both here and in the destructor
    // to keep one test's account from reaching the next.
    storage::set_active_account_scope(std::nullopt);
    states.manage<AccountActivation>(activation);
    auto server = testing::ProductServer::start();
    // A server that did not start leaves `product` empty. A constructor cannot end a test with
    // ASSERT, so the tests do that themselves.
    if (server) product.emplace(std::move(*server));
  }
  ~AccountCheckTest() override { storage::set_active_account_scope(std::nullopt); }

  void script(int status, const std::string& body) { product->configure({{"check", {{"status", status}, {"body", body}}}}); }
  void save_token(const std::string& token) { ASSERT_TRUE(state->token_store->save(token)); }

  core::Result<AuthStatus> check(bool force = false, std::string base = {}) {
    // An empty base stands for the server's own address; only tests about the cache key pass
    // another.
    if (base.empty()) base = product->base_url();
    return testing::await_result(check_auth_status(state, base, force, host::AppHandle{nullptr, &states}));
  }

  std::shared_ptr<platform::MemorySecretStore> secrets = std::make_shared<platform::MemorySecretStore>();
  std::shared_ptr<AuthState> state =
      std::make_shared<AuthState>(std::make_shared<TokenStore>(secrets), *core::net::HttpClient::build());
  // Shared with the registry, so a test can read the calls and set a refusal on the very object
  // the check uses.
  std::shared_ptr<RecordingActivation> activation = std::make_shared<RecordingActivation>();
  host::StateRegistry states;
  std::optional<testing::ProductServer> product;
};

TEST_F(AccountCheckTest, NoTokenAnswersSignedOutWithoutARequest) {
  ASSERT_TRUE(product);
  // Forced, to show that without a token even a forced check sends nothing.
  auto status = check(true);
  ASSERT_TRUE(status);
  // Compared as text, which fixes the order of the keys and that unknown values are written as
  // null rather than left out.
  EXPECT_EQ(auth_status_json(*status).dump(),
            R"({"authenticated":false,"userId":null,"email":null,"displayName":null,"avatarUrl":null,)"
            R"("userQuota":null,"walletCredits":null,"displayQuota":null,"remainQuota":null,"unlimitedQuota":null,)"
            R"("tokenExpiresAt":null,"enableRecharge":null,"enableSubscription":null,"inviteOptional":null,)"
            R"("newUserAccess":null,"requiresInvitation":null,"starterCreditAvailable":null})");
  EXPECT_EQ(product->count("/api/auth/check"), 0u);
  EXPECT_EQ(state->status_generation.load(), 0u);
  // A secret store that cannot be read is an error, not a signed-out answer.
  secrets->fail_with("keyring locked");
  auto failed = check();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "keyring locked");
}

TEST_F(AccountCheckTest, OneRequestServesTheCacheForTheSameBase) {
  ASSERT_TRUE(product);
  save_token("tok");
  script(200, R"({"userId": 3, "walletCredits": 12, "email": "a@b.c"})");
  ASSERT_TRUE(check());
  // The slash at the end does not make another cache key, so this is answered without a request
  // and the count below stays at 1.
  auto cached = check(false, product->base_url() + "/");
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->user_id(), 3);
  EXPECT_EQ(product->count("/api/auth/check"), 1u);
  EXPECT_EQ(activation->calls.size(), 1u);  // another user than the active one: once
  // A slash and a blank is another key (and no address the client sends to); a forced check
  // always asks.
  EXPECT_FALSE(check(false, product->base_url() + "/ "));
  ASSERT_TRUE(check(true));
  EXPECT_EQ(product->count("/api/auth/check"), 2u);
  // Stale at the ttl.
  state->status_cache_ttl = 0s;
  // Not forced, so the third request is due to the ttl alone: at 0 seconds no cached answer is
  // fresh.
  ASSERT_TRUE(check());
  EXPECT_EQ(product->count("/api/auth/check"), 3u);
  EXPECT_EQ(activation->calls.size(), 1u);  // user 3 is active now
}

TEST_F(AccountCheckTest, RefusedAndUnreadableRepliesKeepTheCache) {
  ASSERT_TRUE(product);
  save_token("tok");
  struct Case {
    int status;
    std::string body;
    std::string error;  // exact, or a prefix ending in "*"
  };
  // The first two rows show where the message comes from: a plain `error` string, or the message
  // inside an `error` object, which wins over the outer `message`. Without either, the body itself
  // is quoted. The last three are 200 replies that cannot be read.
  const std::vector<Case> cases = {
      {500, R"({"error": "maintenance"})", "auth check failed: 500 Internal Server Error: maintenance"},
      {500, R"({"error": {"message": "down"}, "message": "no"})", "auth check failed: 500 Internal Server Error: down"},
      {404, "plain words", "auth check failed: 404 Not Found: plain words"},
      {599, "{}", "auth check failed: 599 <unknown status code>: {}"},
      {200, R"({"walletCredits": 12.5})", "error decoding response body: invalid type for `walletCredits`*"},
      {200, R"({"userId": 1, "userId": 2})", "error decoding response body: duplicate key*"},
      {200, R"({} trailing)", "error decoding response body:*"},
  };
  // Fills the cache with user 4, which must outlast every failing reply below.
  script(200, R"({"userId": 4})");
  ASSERT_TRUE(check());
  for (const auto& item : cases) {
    script(item.status, item.body);
    // A new generation makes the cached answer unusable, so the unforced check has to ask the
    // server; otherwise it would succeed from the cache.
    state->status_generation.fetch_add(1);
    auto failed = check();
    ASSERT_FALSE(failed) << item.body;
    if (item.error.ends_with('*')) {
      // Drops the "*" and compares the rest, leaving the parser's own wording open.
      EXPECT_TRUE(failed.error().message.starts_with(item.error.substr(0, item.error.size() - 1))) << failed.error().message;
    } else {
      EXPECT_EQ(failed.error().message, item.error);
    }
    ASSERT_TRUE(state->status_cache) << item.body;
    EXPECT_EQ(state->status_cache->answer.user_id(), 4);
  }
}

TEST_F(AccountCheckTest, ARejectedTokenSignsOutUnlessTheSwitchRefuses) {
  ASSERT_TRUE(product);
  save_token("tok");
  script(401, "{}");
  // Account 9 is active, so signing out means a real switch to no account.
  storage::set_active_account_scope(9);
  activation->refusal = "busy:chat";
  auto kept = check();
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->authenticated);
  // The refused switch leaves the token in place, so a later check can try the sign-out again, as
  // the next one does.
  EXPECT_EQ(state->token_store->load().value(), "tok");
  EXPECT_FALSE(state->status_cache);
  activation->refusal.reset();
  auto cleared = check();
  ASSERT_TRUE(cleared);
  EXPECT_EQ(state->token_store->load().value(), std::nullopt);
  EXPECT_EQ(storage::active_account_scope(), std::nullopt);
  // One refused call and one that went through; the last has no target and is announced.
  ASSERT_EQ(activation->calls.size(), 2u);
  EXPECT_EQ(activation->calls.back(), std::make_pair(std::optional<std::int64_t>{}, true));
  EXPECT_EQ(product->count("/api/auth/check"), 2u);
  // The token is gone by now, so this check succeeds as signed out and the request count stays at
  // 2.
  ASSERT_TRUE(check());
  EXPECT_EQ(product->count("/api/auth/check"), 2u);
}

TEST_F(AccountCheckTest, ARedirectToAnotherOriginIsAFailedCheckThatChangesNothing) {
  ASSERT_TRUE(product);
  auto elsewhere = testing::ProductServer::start();
  ASSERT_TRUE(elsewhere) << elsewhere.error().message;
  save_token("tok");
  script(200, R"({"userId": 4, "walletCredits": 1})");
  ASSERT_TRUE(check());
  // The other server knows no such token and would answer 401.
  product->configure({{"check", {{"status", 307}, {"location", elsewhere->base_url() + "/api/auth/check"}}}});
  // Forced, because the check above left an answer in the cache.
  auto failed = check(true);
  ASSERT_FALSE(failed);
  // Only the start is compared; the text after "[" is left open.
  EXPECT_TRUE(failed.error().message.starts_with(
      fmt::format("redirect from {0}/api/auth/check to another origin ({1}/api/auth/check) was not followed [",
                  product->base_url(), elsewhere->base_url())))
      << failed.error().message;
  EXPECT_EQ(elsewhere->count("/api/auth/check"), 0u);
  EXPECT_EQ(state->token_store->load().value(), "tok");
  EXPECT_EQ(storage::active_account_scope(), 4);
  // The one call is from the first check, which made user 4 active.
  EXPECT_EQ(activation->calls.size(), 1u);
  ASSERT_TRUE(state->status_cache);
  EXPECT_EQ(auth_status_json(state->status_cache->answer)["walletCredits"], 1);

  // Within the server's own origin the answer where it leads is the account's.
  product->configure({{"routes", {{"GET /moved/check", {{"status", 200}, {"body", R"({"userId": 4, "walletCredits": 7})"}}}}}});
  // Both a path and a full address are followed. The 7 credits, against 1 before, show that the
  // answer came from the moved route.
  for (const std::string& location : {std::string("/moved/check"), product->base_url() + "/moved/check"}) {
    product->configure({{"check", {{"status", 308}, {"location", location}}}});
    auto moved = check(true);
    ASSERT_TRUE(moved) << location << ": " << moved.error().message;
    EXPECT_EQ(auth_status_json(*moved)["walletCredits"], 7) << location;
  }
}

TEST_F(AccountCheckTest, AnEmptyObjectIsSignedInWithNoSwitch) {
  ASSERT_TRUE(product);
  save_token("tok");
  script(200, "{}");
  auto status = check();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->authenticated);
  // The reply names no user, so there is no account to switch to.
  EXPECT_TRUE(activation->calls.empty());
  // The same fields given by position, in the order of the JSON keys above without
  // `authenticated`: index 0 is the user, index 5 `walletCredits`, index 8 `unlimitedQuota`.
  script(200, R"([7, "e@x", null, null, null, 5, null, null, true, null, null, null, null, null, null, false])");
  auto listed = check(true);
  ASSERT_TRUE(listed);
  EXPECT_EQ(auth_status_json(*listed)["walletCredits"], 5);
  EXPECT_EQ(auth_status_json(*listed)["unlimitedQuota"], true);
}

}  // namespace
}  // namespace quorvil::account
