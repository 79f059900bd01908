/*
 * Fetches avatars through get_avatar_data_uri with two local servers: the product server's account
 * check names the avatar's address, and a second peer serves the images over TLS. Each case first
 * rewrites the check reply, then compares the data URI or the error text. The set-up order
 * matters: the product server's address goes into the installed keys, and the certificate must
 * exist before the peer and the HTTP client are given it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "account/account_check.h"
#include "account_switch/avatar.h"
#include "core/base64.h"
#include "core/net/http_client.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "settings/api_keys_config.h"
#include "storage/account_scope.h"
#include "support/net_helpers.h"
#include "support/product_peer.h"
#include "support/test_certificate.h"

namespace quorvil::account_switch {
namespace {

using core::Json;

class AvatarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same user 1 that avatar() puts into the check reply.
    storage::set_active_account_scope(1);
    auto server = testing::ProductServer::start();
    ASSERT_TRUE(server) << server.error().message;
    product.emplace(std::move(*server));
    auto keys = settings::default_app_config();
    keys.asr.elevenlabs.server_base_url = product->base_url();
    settings::install_self_check_api_keys(keys);
    auto certificate = testing::make_self_signed_certificate(dir.path());
    ASSERT_TRUE(certificate) << certificate.error().message;
    const std::string png = "iVBORw0KGgo=";  // the PNG signature
    // Bodies over the cap come in two forms. One is sent whole and is refused with its full size;
    // the other passes the cap with the single byte of its second chunk and is refused with the
    // cap alone.
    auto routes = Json::array({
        Json{{"path", "/ok.png"}, {"headers", {{"Content-Type", "image/png; charset=binary"}}}, {"body_base64", png}},
        Json{{"path", "/exact.png"}, {"headers", {{"Content-Type", "image/png"}}},
             {"body", std::string(kAvatarByteCap, 'a')}},
        Json{{"path", "/declared.png"}, {"headers", {{"Content-Type", "image/png"}}},
             {"body", std::string(kAvatarByteCap + 1, 'a')}},
        Json{{"path", "/streamed.png"}, {"headers", {{"Content-Type", "image/png"}}},
             {"chunks", Json::array({Json{{"data", std::string(kAvatarByteCap, 'a')}}, Json{{"data", "b"}}})}},
        Json{{"path", "/moved.png"}, {"status", 302}, {"headers", {{"Location", "/ok.png"}}}},
        Json{{"path", "/page.png"}, {"headers", {{"Content-Type", "text/html"}}}, {"body", "<p>"}},
        Json{{"path", "/capital.png"}, {"headers", {{"Content-Type", "IMAGE/PNG"}}}, {"body_base64", png}},
        Json{{"path", "/empty.png"}, {"headers", {{"Content-Type", "image/gif"}}}, {"body", ""}},
    });
    // The temporary stream closes at the end of this statement, so the routes are on disk before
    // the peer starts.
    std::ofstream(dir / "routes.json") << Json{{"routes", routes}}.dump();
    auto images = testing::PeerProcess::start("http_peer.py", {"--script", (dir / "routes.json").string(), "--tls-cert",
                                                               certificate->certificate.string(), "--tls-key",
                                                               certificate->key.string()});
    ASSERT_TRUE(images) << images.error().message;
    avatars.emplace(std::move(*images));
    core::net::HttpClientOptions options;
    // The certificate is self-signed, so without this the https fetches would fail before any rule
    // about the image is reached.
    options.extra_ca_file = certificate->certificate;
    state = std::make_shared<account::AuthState>(std::make_shared<account::TokenStore>(secrets),
                                                 *core::net::HttpClient::build(options));
    // With no cache lifetime each avatar() call asks the check again; a kept status would answer
    // with the previous case's address.
    state->status_cache_ttl = std::chrono::seconds(0);
    ASSERT_TRUE(state->token_store->save("tok"));
  }
  // The keys and the account scope live outside the fixture and would otherwise carry over into
  // later tests in the process.
  void TearDown() override {
    settings::install_self_check_api_keys(std::nullopt);
    storage::set_active_account_scope(std::nullopt);
  }

  // Takes Json instead of a string so that a case can also pass null as the address.
  core::Result<std::string> avatar(const Json& url) {
    product->configure({{"check", {{"status", 200}, {"body", Json{{"userId", 1}, {"avatarUrl", url}}.dump()}}}});
    return testing::await_result(get_avatar_data_uri(state, host::AppHandle{nullptr, &states}));
  }

  // As the first member it is destroyed last, after the peer that was given paths inside it.
  testing::TempDir dir;
  host::StateRegistry states;
  std::shared_ptr<platform::MemorySecretStore> secrets = std::make_shared<platform::MemorySecretStore>();
  std::shared_ptr<account::AuthState> state;
  std::optional<testing::ProductServer> product;
  std::optional<testing::PeerProcess> avatars;
};

TEST_F(AvatarTest, FetchesOverHttpsWithinTheCap) {
  const std::string https = avatars->url("", "https");
  // The spaces around the address are trimmed, and the "; charset=binary" parameter does not reach
  // the data URI.
  auto ok = avatar("  " + https + "/ok.png ");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(*ok, "data:image/png;base64,iVBORw0KGgo=");
  // Dropping the five letters of "https" leaves "://" and the rest, so only the scheme's case
  // changes.
  auto capitals = avatar("HTTPS" + https.substr(5) + "/ok.png");
  EXPECT_TRUE(capitals) << capitals.error().message;
  auto exact = avatar(https + "/exact.png");
  ASSERT_TRUE(exact) << exact.error().message;
  // Base64 turns each started group of 3 bytes into 4 characters: 2097152 bytes make 699051
  // groups, so 2796204 characters follow the prefix.
  EXPECT_EQ(exact->size(), std::string("data:image/png;base64,").size() + (kAvatarByteCap + 2) / 3 * 4);
  EXPECT_EQ(avatar(https + "/empty.png").value_or(""), "data:image/gif;base64,");

  struct Refusal {
    Json url;
    std::string error;
  };
  // The redirect points at an image that would succeed, so its error shows that redirects are not
  // followed. The content type is matched by case, unlike the scheme. A blank address and a null
  // one give the same answer.
  const std::vector<Refusal> refusals = {
      {https + "/declared.png", "avatar too large: 2097153 bytes"},
      {https + "/streamed.png", "avatar exceeds the 2097152 byte cap"},
      {https + "/moved.png", "avatar fetch returned 302 Found"},
      {https + "/page.png", "avatar is not an image (content-type: text/html)"},
      {https + "/capital.png", "avatar is not an image (content-type: IMAGE/PNG)"},
      {avatars->url("/ok.png", "http"), "avatar url must be https"},
      {"   ", "no avatar for the signed-in account"},
      {nullptr, "no avatar for the signed-in account"},
  };
  for (const auto& refusal : refusals) {
    auto refused = avatar(refusal.url);
    ASSERT_FALSE(refused) << refusal.url.dump();
    EXPECT_EQ(refused.error().message, refusal.error) << refusal.url.dump();
  }
}

}  // namespace
}  // namespace quorvil::account_switch
