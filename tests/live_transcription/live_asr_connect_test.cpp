/*
 * Checks how connect_live_asr turns a configuration into a realtime request, either with a direct
 * key or with a token fetched from the server. A fake network writes each token call and each
 * opened request into Recorded, and the tests compare those entries with what the connection
 * returned. Refused inputs are checked by the opened list not growing.
 */
#include "live_transcription/live_asr_connect.h"

#include <gtest/gtest.h>

#include "support/null_live_socket.h"

namespace quorvil::live_transcription {
namespace {

using NullSocket = testing::NullLiveSocket;

struct Recorded {
  std::vector<std::string> token_urls;
  std::vector<std::string> bearers;
  std::vector<RealtimeRequest> opened;
};

// The lambdas refer to the caller's Recorded, so it must outlive the connection attempt. The reply
// is copied and given to every token request.
LiveAsrNetwork network(Recorded& seen, TokenHttpReply reply) {
  LiveAsrNetwork net;
  net.post_token = [&seen, reply](std::string url, std::string bearer, std::string) -> core::Task<core::Result<TokenHttpReply>> {
    seen.token_urls.push_back(url);
    seen.bearers.push_back(bearer);
    co_return reply;
  };
  net.open = [&seen](RealtimeRequest request) -> core::Task<capture::PipelineResult<std::shared_ptr<LiveAsrSocket>>> {
    seen.opened.push_back(request);
    co_return std::shared_ptr<LiveAsrSocket>(std::make_shared<NullSocket>());
  };
  return net;
}

capture::PipelineResult<LiveAsrConnection> run(LiveAsrConfig config, LiveAsrNetwork net) {
  auto result = core::Runtime::global().block_on(connect_live_asr(std::move(config), "", 16000, std::move(net)),
                                                 std::chrono::seconds(10));
  // Checks that the task ended within the limit; whether the connection succeeded is left to the
  // test.
  EXPECT_TRUE(result);
  return std::move(*result);
}

TEST(ConnectLiveAsr, DirectKeyGoesInAHeaderAndABadKeyOpensNothing) {
  Recorded seen;
  auto ok = run(DirectKeyConfig{"key-1", "ws://127.0.0.1:9/v1/speech-to-text/realtime", "scribe_v2_realtime"},
                network(seen, {}));
  ASSERT_TRUE(ok);
  ASSERT_EQ(seen.opened.size(), 1u);
  EXPECT_EQ(seen.opened[0].headers, (std::vector<std::pair<std::string, std::string>>{{"xi-api-key", "key-1"}}));
  EXPECT_EQ(seen.opened[0].url.find("token="), std::string::npos);
  EXPECT_FALSE(ok->reservation);

  // A line break cannot be part of a header value, so this key is refused before open is called
  // and the count stays at 1.
  auto bad = run(DirectKeyConfig{"key\n2", "ws://127.0.0.1:9/x", "scribe_v2_realtime"}, network(seen, {}));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().detail.starts_with("bad key: "));
  EXPECT_EQ(seen.opened.size(), 1u);
}

TEST(ConnectLiveAsr, ServerTokenTravelsInTheAddressWithItsReservation) {
  Recorded seen;
  ServerTokenConfig config{"http://127.0.0.1:9//", "acct", "ws://127.0.0.1:9/rt", "scribe_v2_realtime"};
  auto ok = run(config, network(seen, {200, R"({"token":"t+1","reservation_id":7,"reserve_seconds":60})"}));
  ASSERT_TRUE(ok);
  EXPECT_EQ(seen.token_urls[0], "http://127.0.0.1:9/api/elevenlabs/token");
  EXPECT_EQ(seen.bearers[0], "acct");
  EXPECT_TRUE(seen.opened[0].headers.empty());
  // The plus sign has to be escaped, because a bare one in a query is often read as a space: "t+1"
  // travels as "t%2B1".
  EXPECT_TRUE(seen.opened[0].url.ends_with("&token=t%2B1"));
  EXPECT_EQ(ok->reservation, 7);
  EXPECT_EQ(ok->reserved_seconds, 60u);

  // Status 402 becomes the credit error rather than a transport one, and no socket is opened
  // without a token.
  auto refused = run(config, network(seen, {402, R"({"error":"balance"})"}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, capture::AudioPipelineError::Kind::AsrInsufficientCredit);
  EXPECT_EQ(seen.opened.size(), 1u);
}

}  // namespace
}  // namespace quorvil::live_transcription
