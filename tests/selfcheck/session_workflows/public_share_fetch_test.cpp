// The calendar and sharing check reads a share as an anonymous visitor reads it, from the fake
// product server standing in at the build's own address.
#include "selfcheck/session_workflows/public_share_fetch.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "settings/api_keys_config.h"
#include "settings/product_server_override.h"
#include "support/product_peer.h"
#include "support/run_task.h"

namespace quorvil::selfcheck::session_workflows {
namespace {

using Json = core::Json;

// Runs fetch_public_share against a local fake server shared by the whole suite and checks the
// request it sends, the answers it passes on and the cases it refuses before sending. Two settings
// steer the fetch: the built-in server address, overridden for the test, and the configured
// address, which has to equal it. A test scripts the answer for the share's route first, then
// fetches, then looks at the result or at the server's list of requests.
const std::string kShare = "0b7e5d8a-3f4c-4a6b-9c1d-2e3f4a5b6c7d";
const std::string kRoute = "GET /api/public/shares/" + kShare;

class PublicShareFetchTest : public ::testing::Test {
 protected:
  // The server is started once for the suite, so what it recorded or was told to answer outlives a
  // single test; SetUp and TearDown clear that between tests.
  static void SetUpTestSuite() { s_product = testing::start_suite_product_server(); }
  static void TearDownTestSuite() { s_product.reset(); }

  // A server that failed to start stops the test here. The request list is emptied so that a test
  // counts its own requests, and both addresses are set to the same text, without which the fetch
  // answers workflows_server_changed.
  void SetUp() override {
    ASSERT_TRUE(s_product);
    s_product->forget();
    m_built_in.emplace(s_product->base_url());
    configure_base(s_product->base_url());
  }
  void TearDown() override {
    // TearDown also runs after SetUp has failed on a missing server, hence the check of the
    // pointer.
    if (s_product) s_product->configure({{"routes", {{kRoute, nullptr}}}});
    settings::install_self_check_api_keys(std::nullopt);
  }

  // Writes the same base into both product entries and leaves the rest of the configuration at its
  // defaults.
  static void configure_base(const std::string& base) {
    auto keys = settings::default_app_config();
    keys.asr.elevenlabs.server_base_url = base;
    keys.opencode.server_base_url = base;
    settings::install_self_check_api_keys(keys);
  }
  static void answer(const Json& scripted) { s_product->configure({{"routes", {{kRoute, scripted}}}}); }
  // An HTTP error is still a successful fetch: a 404 comes out as "status 404", while a fetch that
  // failed gives its error code.
  static std::string code_of(const std::string& id = kShare) {
    auto fetched = testing::run(fetch_public_share(id));
    return fetched ? "status " + std::to_string(fetched->status) : fetched.error().message;
  }

  static std::unique_ptr<testing::ProductServer> s_product;
  // Optional because the address is known once the server runs; the override goes away with the
  // fixture object.
  std::optional<settings::ScopedProductServerBaseUrl> m_built_in;
};

std::unique_ptr<testing::ProductServer> PublicShareFetchTest::s_product;

TEST_F(PublicShareFetchTest, AsksWithoutATokenAndAnswersTheStatusAndTheBody) {
  answer({{"status", 200}, {"body", Json{{"id", kShare}}.dump()}});
  // The id is passed in braces, yet the path asked for below carries it bare, so the fetch
  // normalises it before building the address.
  auto fetched = testing::run(fetch_public_share("{" + kShare + "}"));
  ASSERT_TRUE(fetched) << fetched.error().message;
  EXPECT_EQ(fetched->status, 200);
  EXPECT_EQ(fetched->body, (Json{{"id", kShare}}));
  const auto requests = s_product->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/api/public/shares/" + kShare);
  for (const auto& header : requests[0]["headers"]) EXPECT_NE(header[0], "Authorization");
}

TEST_F(PublicShareFetchTest, AnswersAndBoundsAsTheCheckNeeds) {
  struct Case {
    const char* name;
    Json scripted;
    const char* expected;
  };
  // The limit is 65,536 bytes, inclusive. The chunked case declares no length, so the limit has to
  // hold on the bytes received and not just on a header.
  const std::vector<Case> cases = {
      {"a body at the limit", {{"status", 200}, {"size", 65'536}}, "status 200"},
      {"a byte more", {{"status", 200}, {"size", 65'537}}, "workflows_public_response_too_large"},
      {"a byte more without a declared length",
       {{"status", 200}, {"size", 65'537}, {"chunked", true}},
       "workflows_public_response_too_large"},
      {"revoked", {{"status", 404}, {"body", R"({"error":"Share not found"})"}}, "status 404"},
      {"gone", {{"status", 410}, {"body", "gone"}}, "status 410"},
      {"not JSON", {{"status", 200}, {"body", "<html>"}}, "workflows_public_json_invalid"},
  };
  for (const auto& c : cases) {
    answer(c.scripted);
    EXPECT_EQ(code_of(), c.expected) << c.name;
  }
  answer({{"status", 404}, {"body", "{}"}});
  // The scripted body is valid JSON, but with a 404 the fetch leaves its body empty; a caller must
  // check the status before using it.
  EXPECT_FALSE(testing::run(fetch_public_share(kShare)).value().body);
}

TEST_F(PublicShareFetchTest, RefusesAnyOtherAddressOrIdBeforeAsking) {
  EXPECT_EQ(code_of("not-a-uuid"), "workflows_share_invalid");
  // A trailing slash is enough to count as another server, since the configured address must match
  // the built-in one exactly.
  configure_base(s_product->base_url() + "/");
  EXPECT_EQ(code_of(), "workflows_server_changed");
  configure_base("");
  EXPECT_EQ(code_of(), "workflows_server_unavailable");
  // All three refusals came before any traffic, so the list emptied in SetUp is still empty.
  EXPECT_TRUE(s_product->requests().empty());
}

}  // namespace
}  // namespace quorvil::selfcheck::session_workflows
