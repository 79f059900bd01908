// Every reservation of a realtime connection goes back to the product server exactly once.
#include "live_transcription/asr_usage.h"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "live_transcription/live_asr_connect.h"
#include "support/wait.h"
#include "support/null_live_socket.h"

namespace quorvil::live_transcription {
namespace {

using namespace std::chrono_literals;

using NullSocket = testing::NullLiveSocket;

// Shared with tasks that may outlive a test's scope.
struct Seen {
  // Taken both where a report is appended and in usage_count, since the two may run on different
  // threads.
  std::mutex mutex;
  std::vector<std::tuple<std::string, std::string, nlohmann::json>> usage;  // url, bearer, body
  long usage_status = 200;
  bool open_fails = false;

  std::size_t usage_count() {
    std::lock_guard lock(mutex);
    return usage.size();
  }
};

// Builds a network without real traffic: a token request gets token_reply with status 200, open
// gives a NullSocket or fails, and usage reports are recorded. The lambdas hold seen by
// shared_ptr, not by reference, because a report can arrive after the test has returned.
LiveAsrNetwork network(std::shared_ptr<Seen> seen, std::string token_reply) {
  LiveAsrNetwork net;
  net.post_token = [token_reply](std::string, std::string, std::string) -> core::Task<core::Result<TokenHttpReply>> {
    co_return TokenHttpReply{200, token_reply};
  };
  net.open = [seen](RealtimeRequest) -> core::Task<capture::PipelineResult<std::shared_ptr<LiveAsrSocket>>> {
    // Read at the time of the call, so a test can change open_fails between connections that share
    // one Seen.
    if (seen->open_fails) {
      co_return std::unexpected(capture::AudioPipelineError::of(capture::AudioPipelineError::Kind::AsrTransport,
                                                                "connect: refused"));
    }
    co_return std::shared_ptr<LiveAsrSocket>(std::make_shared<NullSocket>());
  };
  net.post_usage = [seen](std::string url, std::string bearer,
                          std::string body) -> core::Task<core::Result<TokenHttpReply>> {
    std::lock_guard lock(seen->mutex);
    seen->usage.emplace_back(url, bearer, nlohmann::json::parse(body));
    co_return TokenHttpReply{seen->usage_status, "{}"};
  };
  return net;
}

const ServerTokenConfig kServer{"http://127.0.0.1:9/", "acct", "ws://127.0.0.1:9/rt", "scribe_v2_realtime"};
const std::string kReserved = R"({"token":"t","reservation_id":41,"reserve_seconds":60})";

// There are two layers of result. The outer one, from block_on with its 10 s limit, must hold; the
// inner one is handed back, so that a test can expect a connection to fail.
capture::PipelineResult<LiveAsrConnection> connect(LiveAsrConfig config, LiveAsrNetwork net) {
  auto result = core::Runtime::global().block_on(connect_live_asr(std::move(config), "", 16000, std::move(net)), 10s);
  EXPECT_TRUE(result) << result.error().message;
  return std::move(*result);
}

// The token reply has already reserved 60 seconds when the open fails, so reservation 41 must go
// back with 0 seconds used. The count is read without waiting: the report has to be done by the
// time connect returns.
TEST(AsrUsage, AConnectionThatFailsToOpenReleasesItsReservationAtOnce) {
  auto seen = std::make_shared<Seen>();
  seen->open_fails = true;
  auto failed = connect(kServer, network(seen, kReserved));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().detail, "connect: refused");
  ASSERT_EQ(seen->usage_count(), 1u);
  // These are references into the vector, so they are read before the second connect below, whose
  // report may reallocate it.
  auto& [url, bearer, body] = seen->usage[0];
  EXPECT_EQ(url, "http://127.0.0.1:9/api/elevenlabs/usage");
  EXPECT_EQ(bearer, "acct");
  EXPECT_EQ(body.dump(), R"({"reservation_id":41,"seconds_used":0})");

  // A bad realtime address is found after the token too: the same release.
  ServerTokenConfig bad = kServer;
  bad.websocket_address = "not a url";
  // With open allowed again, the address alone is left to make this connection fail.
  seen->open_fails = false;
  ASSERT_FALSE(connect(bad, network(seen, kReserved)));
  EXPECT_EQ(seen->usage_count(), 2u);
}

TEST(AsrUsage, AnOpenedConnectionSettlesOnceWhenItCloses) {
  auto seen = std::make_shared<Seen>();
  auto opened = connect(kServer, network(seen, kReserved));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->reservation, 41);
  EXPECT_EQ(seen->usage_count(), 0u) << "nothing is settled while the connection is open";
  // A second handle, so that the connection outlives opened->socket.reset() below and ends at
  // socket.reset().
  auto socket = opened->socket;
  core::Runtime::global().block_on(socket->close(1s), 10s);
  ASSERT_EQ(seen->usage_count(), 1u);
  EXPECT_EQ(std::get<2>(seen->usage[0])["reservation_id"], 41);
  // The connection closes right after it opens, so 0 or 1 second is accepted, not the 60 reserved.
  EXPECT_LE(std::get<2>(seen->usage[0])["seconds_used"].get<int>(), 1);
  // A second close and the end of the connection report nothing more.
  core::Runtime::global().block_on(socket->close(1s), 10s);
  opened->socket.reset();
  socket.reset();
  EXPECT_EQ(seen->usage_count(), 1u);
}

TEST(AsrUsage, AConnectionDroppedWithoutACloseStillSettles) {
  auto seen = std::make_shared<Seen>();
  seen->usage_status = 500;  // a refusal is logged; the connection still ends normally
  {
    auto opened = connect(kServer, network(seen, kReserved));
    ASSERT_TRUE(opened);
  }
  // No close is awaited here, so the test polls for the report instead of reading the count at
  // once.
  EXPECT_TRUE(testing::wait_until([&] { return seen->usage_count() == 1; }));
}

TEST(AsrUsage, WithoutAReservationNothingIsReported) {
  auto seen = std::make_shared<Seen>();
  // A missing id and a negative one both count as no reservation, so closing these connections
  // reports nothing.
  for (const char* reply : {R"({"token":"t"})", R"({"token":"t","reservation_id":-4})"}) {
    auto opened = connect(kServer, network(seen, reply));
    ASSERT_TRUE(opened);
    core::Runtime::global().block_on(opened->socket->close(1s), 10s);
  }
  seen->open_fails = true;
  // A direct key brings no reservation to release, even though this network would offer 41 to a
  // token request.
  EXPECT_FALSE(connect(DirectKeyConfig{"k", "ws://127.0.0.1:9/rt", "m"}, network(seen, kReserved)));
  EXPECT_FALSE(connect(kServer, network(seen, R"({"token":"t"})")));
  EXPECT_EQ(seen->usage_count(), 0u);
}

TEST(AsrUsage, AddressAndBody) {
  // Both trailing slashes are dropped before the path is added.
  EXPECT_EQ(usage_request_address("https://api.example//"), "https://api.example/api/elevenlabs/usage");
  EXPECT_EQ(usage_request_body(9, 125), R"({"reservation_id":9,"seconds_used":125})");
}

}  // namespace
}  // namespace quorvil::live_transcription
