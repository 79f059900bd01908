// The document a job gets: one fetch per scope, shared by the scopes of one account storage
// scope for thirty minutes, dropped when a route found it unusable.
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "model_jobs/job_route.h"
#include "model_jobs/profile_cache.h"
#include "model_jobs/routing_address.h"
#include "support/profile_peer.h"
#include "support/run_task.h"

namespace quorvil::model_jobs {
namespace {

using core::Json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kCachedProfilesPath = "/api/model-job-profiles";

class ProfileCacheTest : public ::testing::Test {
 protected:
  ProfileCacheTest() {
    const Json document = testing::profile_document_json(
        {{"meeting_summary", testing::relay_profile_json()}, {"image_review", testing::relay_profile_json()}},
        {{"image_review", "paused by the administrator"}});
    testing::script_peer(peer, {{kCachedProfilesPath, {{{"json", document}, {"delay_ms", 200}}}}});
  }

  core::Task<FetchResult<SharedJobProfiles>> fetch(std::string token = "token-1") {
    return fetch_job_profiles(peer.url(""), std::move(token), cache);
  }

  // The fetch of a new scope.
  FetchResult<SharedJobProfiles> fetch_in_scope(std::optional<std::string> scope_id) {
    return testing::run(run_in_model_job_scope(std::move(scope_id), fetch()));
  }

  std::vector<std::string> paths() { return testing::peer_paths(peer); }

  testing::PeerProcess peer = testing::start_profile_peer();
  Clock::time_point now = Clock::now();
  JobProfileCache cache{[this] { return now; }};
};

core::Task<std::pair<FetchResult<SharedJobProfiles>, FetchResult<SharedJobProfiles>>> two_jobs(
    std::function<core::Task<FetchResult<SharedJobProfiles>>()> job) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto both = co_await (job() && job());
  co_return std::pair{std::get<0>(std::move(both)), std::get<1>(std::move(both))};
}

TEST_F(ProfileCacheTest, TwoJobsOfOneScopeShareOneRequest) {
  auto [first, second] = testing::run(run_in_model_job_scope(std::nullopt, two_jobs([this] { return fetch(); })));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(paths(), std::vector<std::string>{std::string(kCachedProfilesPath)});
}

TEST_F(ProfileCacheTest, ScopesOfOneAccountStorageScopeShareTheDocumentForThirtyMinutes) {
  auto first = fetch_in_scope("account-1");
  ASSERT_TRUE(first) << first.error().message;
  now += std::chrono::seconds(1799);
  auto cached = fetch_in_scope("account-1");
  ASSERT_TRUE(cached);
  EXPECT_EQ(*cached, *first);
  const std::vector<std::string> one_request{std::string(kCachedProfilesPath)};
  EXPECT_EQ(paths(), one_request) << "the second scope sent nothing";

  now += std::chrono::seconds(1);
  auto expired = fetch_in_scope("account-1");
  ASSERT_TRUE(expired);
  EXPECT_NE(*expired, *first);
  const std::vector<std::string> two_requests{std::string(kCachedProfilesPath), std::string(kCachedProfilesPath)};
  EXPECT_EQ(paths(), two_requests);

  auto unbound = fetch_in_scope(std::nullopt);
  ASSERT_TRUE(unbound);
  EXPECT_NE(*unbound, *expired) << "scopes without an account storage scope never share";
}

TEST_F(ProfileCacheTest, AScopeStaysWithItsFirstAccount) {
  auto changed = testing::run(run_in_model_job_scope(std::nullopt, [this]() -> core::Task<FetchResult<SharedJobProfiles>> {
    auto first = co_await fetch("token-1");
    if (!first) co_return first;
    auto second = co_await fetch("token-2");
    co_return second;
  }()));
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message, "Quorvil account changed during processing");
}

TEST_F(ProfileCacheTest, AFailedRouteDropsItsDocumentFromTheCache) {
  const std::string key = routing_account_key(peer.url(""), "token-1");
  auto routed = testing::run(run_in_model_job_scope("account-1", [this]() -> core::Task<std::pair<bool, bool>> {
    auto document = co_await fetch();
    if (!document) co_return std::pair{false, false};
    const bool summary_routes = std::holds_alternative<sidecars::ResolvedJobProfile>(
        build_job_relay_route(*document, peer.url(""), sidecars::ModelJobKind::MeetingSummary, cache));
    const bool review_fails = std::holds_alternative<std::string>(
        build_job_relay_route(*document, peer.url(""), sidecars::ModelJobKind::ImageReview, cache));
    co_return std::pair{summary_routes, review_fails};
  }()));
  EXPECT_TRUE(routed.first);
  EXPECT_TRUE(routed.second);
  EXPECT_FALSE(cache.lookup("account-1", key));
}

TEST(JobProfileCacheTest, ThirtyThirdKeyEvictsTheOldest) {
  Clock::time_point now = Clock::now();
  JobProfileCache cache([&] { return now; });
  auto document = std::make_shared<const AccountJobProfiles>();
  for (int i = 0; i < 33; ++i) {
    cache.insert("scope", "key-" + std::to_string(i), document);
    now += std::chrono::milliseconds(1);
  }
  EXPECT_FALSE(cache.lookup("scope", "key-0"));
  EXPECT_TRUE(cache.lookup("scope", "key-1"));
  EXPECT_TRUE(cache.lookup("scope", "key-32"));
  cache.insert("scope", "key-1", document);  // a known key replaces, evicts nothing
  EXPECT_TRUE(cache.lookup("scope", "key-2"));
}

}  // namespace
}  // namespace quorvil::model_jobs
