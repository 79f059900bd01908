// A meeting whose screenshots the final review reads, a signed-in account and the model peer
// as the product server: its profile endpoint and the image review relay scripted per test.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "account/auth_state.h"
#include "core/base64.h"
#include "core/net/http_client.h"
#include "core/png_codec.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "settings/api_keys_config.h"
#include "support/profile_peer.h"
#include "visual/visual_fixtures.h"
#include "visual_commands/meeting_screenshots_fixture.h"

namespace quorvil::visual_commands::fixtures {

// A PNG of the size, one colour or (noisy) random pixels.
inline std::string png_of(std::uint32_t width, std::uint32_t height, std::uint8_t shade, bool noisy = false) {
  core::RgbImage image{std::vector<std::uint8_t>(std::size_t{width} * height * 3, shade), width, height};
  if (noisy) {
    std::mt19937 random(shade);
    for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>(random());
  }
  const auto png = core::encode_png_rgb(image).value();
  return std::string(png.begin(), png.end());
}

// The width and height of the PNG in a data URL.
inline std::pair<std::uint32_t, std::uint32_t> data_url_size(const std::string& url, std::size_t* bytes = nullptr) {
  constexpr std::string_view kPrefix = "data:image/png;base64,";
  EXPECT_TRUE(url.starts_with(kPrefix));
  const auto png = core::base64_decode(std::string_view(url).substr(kPrefix.size())).value();
  if (bytes) *bytes = png.size();
  const auto image = core::decode_png_rgb(png, png.size()).value();
  return {image.width, image.height};
}

// The relay path of the image review job at the endpoint ("responses", "chat/completions").
inline std::string image_review_relay_path(std::string_view endpoint) {
  return "/api/model-job-relay/" + std::string(64, 'a') + "/image_review/v1/" + std::string(endpoint);
}

// The peer as the product server: its profile endpoint serving an image_review profile of the
// protocol, and the relay's answers.
inline void script_image_review(const quorvil::testing::PeerProcess& peer, const std::string& protocol,
                                const std::vector<core::Json>& answers) {
  core::Json profile = quorvil::testing::relay_profile_json("vision-1");
  profile["protocol"] = protocol;
  const std::string endpoint = protocol == "responses" ? "responses" : "chat/completions";
  quorvil::testing::script_peer(
      peer, {{"/api/model-job-profiles", {{{"json", quorvil::testing::profile_document_json({{"image_review", profile}})}}}},
             {image_review_relay_path(endpoint), core::Json(answers)}});
}

// The bodies the image review relay received.
inline std::vector<core::Json> image_review_bodies(const quorvil::testing::PeerProcess& peer) {
  std::vector<core::Json> bodies;
  for (const auto& request : quorvil::testing::peer_requests(peer)) {
    if (request["path"].get<std::string>().find("/image_review/") != std::string::npos) {
      bodies.push_back(core::parse_json(request["body"].get<std::string>()).value());
    }
  }
  return bodies;
}

class ScreenshotReviewTest : public MeetingScreenshotsTest {
 protected:
  ScreenshotReviewTest() {
    m_harness.states().manage(m_auth);
    auto keys = settings::default_app_config();
    keys.asr.elevenlabs.server_base_url = m_peer.url("");
    settings::install_self_check_api_keys(keys);
  }
  ~ScreenshotReviewTest() override { settings::install_self_check_api_keys(std::nullopt); }

  void sign_in(const std::string& token = "tok-1") { ASSERT_TRUE(m_auth->token_store->save(token)); }

  void script_review(const std::string& protocol, const std::vector<core::Json>& answers) {
    script_image_review(m_peer, protocol, answers);
  }
  std::vector<core::Json> relay_bodies() const { return image_review_bodies(m_peer); }

  visual::fixtures::DiagnosticsMode m_full_diagnostics{true};
  quorvil::testing::PeerProcess m_peer = quorvil::testing::start_profile_peer();
  std::shared_ptr<account::AuthState> m_auth = std::make_shared<account::AuthState>(
      std::make_shared<account::TokenStore>(std::make_shared<platform::MemorySecretStore>()),
      *core::net::HttpClient::build());
};

}  // namespace quorvil::visual_commands::fixtures
