// Fetching the account's job-profile document from the product server (model_peer), and the
// address rules of model routing.
#include <gtest/gtest.h>

#include "model_jobs/profile_fetch.h"
#include "model_jobs/routing_address.h"
#include "support/log_capture.h"
#include "support/profile_peer.h"
#include "support/run_task.h"

namespace quorvil::model_jobs {
namespace {

using core::Json;

constexpr std::string_view kProfilesPath = "/api/model-job-profiles";
constexpr std::string_view kLegacyPath = "/api/model-jobs";

TEST(RoutingAddressTest, AddressesAreNormalisedOrRefused) {
  struct Case {
    std::string address;
    std::string expected;  // the base, or the refusal
  };
  const Case cases[] = {
      {"https://api.example.com/v1/", "https://api.example.com"},
      {"https://api.example.com/api/v1/", "https://api.example.com/api"},
      {"https://api.example.com/v1/v1//", "https://api.example.com"},
      {"http://localhost:8080", "http://localhost:8080"},
      {"http://127.0.0.1:9/", "http://127.0.0.1:9"},
      {"http://[::1]:9", "http://[::1]:9"},
      {"http://192.168.1.20", "Quorvil model routing requires HTTPS"},
      {"ftp://api.example.com", "Quorvil model routing requires HTTPS"},
      {"https://user@api.example.com", "Invalid Quorvil model routing address"},
      {"https://user:secret@api.example.com", "Invalid Quorvil model routing address"},
      {"https://api.example.com/?x=1", "Invalid Quorvil model routing address"},
      {"https://api.example.com/#top", "Invalid Quorvil model routing address"},
      {"api.example.com", "Invalid Quorvil model routing address"},
      {"", "Invalid Quorvil model routing address"},
  };
  for (const auto& c : cases) {
    auto base = normalize_routing_base(c.address);
    EXPECT_EQ(base ? *base : base.error().message, c.expected) << c.address;
  }
  EXPECT_EQ(routing_account_key("https://a.example", "abc"),
            "https://a.example:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

class ProfileFetchTest : public ::testing::Test {
 protected:
  FetchResult<SharedJobProfiles> fetch(const Json& script, std::string address_path = "",
                                       ProfileFetchOptions options = {}) {
    testing::script_peer(peer, script);
    return testing::run(fetch_job_profile_document(peer.url(address_path), "token-1", options), std::chrono::seconds(60));
  }

  testing::PeerProcess peer = testing::start_profile_peer();
};

TEST_F(ProfileFetchTest, AnswersOfTheServer) {
  const std::string long_revision(63, 'b');
  struct Case {
    const char* name;
    Json script;
    std::string expected;  // "" for a document
    std::vector<std::string> paths;
  };
  const std::vector<Case> cases = {
      {"404 on both", {{kProfilesPath, {{{"status", 404}}}}, {kLegacyPath, {{{"status", 404}}}}}, "",
       {std::string(kProfilesPath), std::string(kLegacyPath)}},
      {"401", {{kProfilesPath, {{{"status", 401}}}}}, "Sign in to Quorvil again to select a model",
       {std::string(kProfilesPath)}},
      {"302 not followed",
       {{kProfilesPath, {{{"status", 302}, {"headers", {{"Location", "/elsewhere"}}}}}}},
       "Quorvil job profiles unavailable (HTTP 302)", {std::string(kProfilesPath)}},
      {"500", {{kProfilesPath, {{{"status", 500}}}}}, "Quorvil job profiles unavailable (HTTP 500)",
       {std::string(kProfilesPath)}},
      {"70,000 bytes with a length", {{kProfilesPath, {{{"size", 70000}}}}}, "Model routing response exceeds limit",
       {std::string(kProfilesPath)}},
      {"70,000 bytes without a length", {{kProfilesPath, {{{"size", 70000}, {"chunked", true}}}}},
       "Model routing response exceeds limit", {std::string(kProfilesPath)}},
      {"not JSON", {{kProfilesPath, {{{"size", 10}}}}}, "Invalid model routing response", {std::string(kProfilesPath)}},
      {"not a document", {{kProfilesPath, {{{"json", {{"schema_version", "one"}}}}}}}, "Invalid Quorvil job profiles",
       {std::string(kProfilesPath)}},
      {"empty object", {{kProfilesPath, {{{"json", Json::object()}}}}},
       "Unsupported Quorvil job profile version; update the desktop client", {std::string(kProfilesPath)}},
      {"63-digit revision",
       {{kProfilesPath, {{{"json", {{"schema_version", 1}, {"version", long_revision}}}}}}},
       "Invalid Quorvil profile revision", {std::string(kProfilesPath)}},
      {"compatibility without revision",
       {{kProfilesPath, {{{"json", {{"schema_version", 1}, {"compatibility", true}}}}}}}, "",
       {std::string(kProfilesPath)}},
      {"legacy list with a number",
       {{kProfilesPath, {{{"status", 404}}}}, {kLegacyPath, {{{"json", {{"meeting_summary", 3}}}}}}},
       "Invalid legacy model routing response", {std::string(kProfilesPath), std::string(kLegacyPath)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = testing::peer_paths(peer).size();
    auto document = fetch(c.script);
    EXPECT_EQ(document ? "" : document.error().message, c.expected);
    if (!document) {
      EXPECT_FALSE(document.error().error_transient);
    }
    auto paths = testing::peer_paths(peer);
    EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<std::ptrdiff_t>(before), paths.end()), c.paths);
  }
}

TEST_F(ProfileFetchTest, TheOlderModelListMakesACompatibilityDocument) {
  auto empty = fetch({{kProfilesPath, {{{"status", 404}}}}, {kLegacyPath, {{{"status", 404}}}}});
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ((*empty)->document.schema_version, 1u);
  EXPECT_TRUE((*empty)->document.compatibility);
  EXPECT_TRUE((*empty)->document.legacy.empty());

  auto listed = fetch({{kProfilesPath, {{{"status", 404}}}},
                       {kLegacyPath, {{{"json", {{"meeting_summary", "openai/gpt-x"}}}}}}});
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ((*listed)->document.legacy.at("meeting_summary"), "openai/gpt-x");
  EXPECT_EQ((*listed)->account_key, routing_account_key(peer.url(""), "token-1"));
}

TEST_F(ProfileFetchTest, TheV1EndingIsDroppedAndTheTokenSent) {
  const Json document = testing::profile_document_json({{"meeting_summary", testing::relay_profile_json()}});
  auto fetched = fetch({{kProfilesPath, {{{"json", document}}}}}, "/v1/");
  ASSERT_TRUE(fetched) << fetched.error().message;
  EXPECT_EQ((*fetched)->document.profiles.at("meeting_summary").model, "gpt-relay");
  const Json requests = testing::peer_requests(peer);
  EXPECT_EQ(requests.back()["path"], kProfilesPath);
  EXPECT_EQ(requests.back()["headers"]["Authorization"], "Bearer token-1");
}

TEST_F(ProfileFetchTest, ATimeOutIsTriedOnceMore) {
  const Json document = testing::profile_document_json({{"meeting_summary", testing::relay_profile_json()}});
  ProfileFetchOptions quick;
  quick.timeout = std::chrono::milliseconds(1000);
  testing::LogCapture log;
  auto fetched = fetch({{kProfilesPath, {{{"delay_ms", 30000}}, {{"json", document}}}}}, "", quick);
  ASSERT_TRUE(fetched) << fetched.error().message;
  const auto retries = log.matching("retrying_transport");
  ASSERT_EQ(retries.size(), 1u);
  EXPECT_NE(retries[0].text.find("attempt=2"), std::string::npos) << retries[0].text;

  auto twice = fetch({{kProfilesPath, {{{"delay_ms", 30000}}}}}, "", quick);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "Quorvil job profiles unavailable; retry or ask an administrator");
  EXPECT_TRUE(twice.error().error_transient);
}

TEST_F(ProfileFetchTest, ABlankTokenIsRefusedBeforeAnyRequest) {
  auto fetched = testing::run(fetch_job_profile_document(peer.url(""), "   "));
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().message, "Sign in to Quorvil to select a model");
  EXPECT_TRUE(testing::peer_paths(peer).empty());
}

}  // namespace
}  // namespace quorvil::model_jobs
