// The live session against the fake realtime speech service over a real websocket.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>

#include "core/join_handle.h"
#include "core/net/http_client.h"
#include "live_transcription/live_asr_session.h"
#include "live_transcription/realtime_network.h"
#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

namespace quorvil::live_transcription {
namespace {

// Runs one whole session: connect, feed six chunks, read the lines back, close the audio, then
// compare with what the peer recorded. The recording is read only after the task has finished, so
// that the closing commit is in it.
TEST(RealtimeService, PacedAudioExactQueryCommitAtCloseAndLinesBack) {
  testing::TempDir dir;
  // The peer answers once it has 16000 bytes, which is two chunks or 500 ms of audio: first a
  // partial line, then a committed one with word times in seconds.
  const nlohmann::json script = {
      {"after_audio",
       {{{"bytes", 16000},
         {"frames",
          {{{"message_type", "partial_transcript"}, {"text", "hello"}},
           {{"message_type", "committed_transcript_with_timestamps"},
            {"text", "hello world"},
            {"words", {{{"text", "hello"}, {"start", 0.1}, {"end", 0.3}}}}}}}}}}};
  std::ofstream(dir.path() / "script.json") << script.dump();
  auto peer = testing::PeerProcess::start("realtime_stt_peer.py", {"--script", (dir.path() / "script.json").string()});
  ASSERT_TRUE(peer) << peer.error().message;

  auto connector = make_realtime_connector(
      DirectKeyConfig{"test-key", peer->url("/v1/speech-to-text/realtime", "ws"), "scribe_v2_realtime"}, "", 16000);
  // Two results are nested here: the outer one tells whether the wait ended within 10 seconds, the
  // inner one whether the connection was opened. Both have to be checked before the socket is
  // taken out.
  auto first = core::Runtime::global().block_on(connector(), std::chrono::seconds(10));
  ASSERT_TRUE(first && *first) << (first && !*first ? first->error().detail : "");

  auto [audio_tx, audio_rx] = core::make_bounded_queue<capture::LiveAudioChunk>(64);
  auto [updates_tx, updates_rx] = make_live_transcript_queue(64);
  LiveAsrSessionInputs in;
  in.socket = **first;
  in.connect = connector;
  in.audio = std::move(audio_rx);
  in.updates = std::move(updates_tx);
  in.active = std::make_shared<std::atomic<bool>>(true);
  in.last_update = std::make_shared<capture::SharedOptionalInstant>();
  in.timing.drain_window = std::chrono::milliseconds(300);
  auto task = core::JoinHandle<std::string>::spawn(run_live_asr_session(std::move(in)));

  std::vector<std::uint8_t> sent_pcm;
  for (std::uint64_t i = 0; i < 6; ++i) {
    std::vector<std::uint8_t> pcm(8000);
    // The pattern shifts by 13 with each chunk, so a lost, swapped or repeated chunk changes the
    // bytes compared at the end.
    for (std::size_t b = 0; b < pcm.size(); ++b) pcm[b] = static_cast<std::uint8_t>((b * 7 + i * 13) & 0xFF);
    sent_pcm.insert(sent_pcm.end(), pcm.begin(), pcm.end());
    // 8000 bytes are 4000 samples of 16 bits, or 250 ms at 16 kHz, which is why the first frame
    // moves by 4000 and the capture time by 250. The time is that of the chunk's end: the first
    // one ends at 10250, so the stream starts at 10000.
    ASSERT_TRUE(audio_tx.try_send(capture::LiveAudioChunk{i * 4000, pcm, 10250 + 250 * i}));
    // One chunk per flush interval, as the processing loop delivers them.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  std::vector<LiveTranscriptUpdate> updates;
  // Empties the queue on each poll and keeps what it took, so updates that arrive apart still add
  // up to two.
  ASSERT_TRUE(testing::wait_until([&] {
    while (auto got = updates_rx->queue().try_receive().item) updates.push_back(std::move(*got));
    return updates.size() >= 2;
  }));
  // Dropping the sender is what tells the session that the audio has ended. It has to happen
  // before the wait below, because the session finishes only after its input is closed.
  audio_tx.reset();
  ASSERT_TRUE(testing::wait_until([&] { return task.is_finished(); }, std::chrono::seconds(20)));
  EXPECT_EQ(task.take_value(), "final_transcript_drain_completed");

  EXPECT_FALSE(updates[0].is_final);
  EXPECT_EQ(updates[0].text, "hello");
  EXPECT_TRUE(updates[1].is_final);
  ASSERT_EQ(updates[1].words.size(), 1u);
  // The word starts 0.1 s into a stream that began at 10000 ms, hence 10100; its end at 0.3 s lies
  // in the second chunk and gives 10300.
  EXPECT_EQ(updates[1].words[0].start_ms, 10100u);
  EXPECT_EQ(updates[1].words[0].end_ms, 10300u);

  // The first entry of the record is the request that opened the websocket, with its path and
  // headers; the messages follow it.
  const auto record = nlohmann::json::parse(testing::fetch_text(peer->url("/__peer/requests")));
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(record[0]["path"],
            "/v1/speech-to-text/realtime?model_id=scribe_v2_realtime&audio_format=pcm_16000&include_timestamps=true"
            "&commit_strategy=vad&vad_silence_threshold_secs=1.5");
  bool key_header = false;
  // Looks through all the headers, since their order is not part of the check.
  for (const auto& h : record[0]["headers"]) key_header |= h[0] == "xi-api-key" && h[1] == "test-key";
  EXPECT_TRUE(key_header);
  std::vector<double> audio_times;
  std::size_t commits = 0;
  std::size_t regular = 0;
  for (const auto& entry : record) {
    if (entry["event"] != "message") continue;
    EXPECT_EQ(entry["keys"], nlohmann::json({"audio_base_64", "commit", "message_type", "sample_rate"}));
    // The commit is counted apart and kept out of the audio figures, so that it affects neither
    // the sizes nor the spacing below.
    if (entry["commit"] == true) {
      ++commits;
      continue;
    }
    // Chunks arrive every 250 ms; a late timer may carry two in one message.
    EXPECT_EQ(entry["audio_bytes"].get<int>() % 8000, 0);
    if (entry["audio_bytes"] == 8000) ++regular;
    audio_times.push_back(entry["at"].get<double>());
  }
  EXPECT_EQ(commits, 1u);
  // Six chunks with one pair merged leave four single messages, so one late timer is tolerated but
  // not two.
  EXPECT_GE(regular, 4u);
  // Pacing is kept on the sending side; arrival times carry the socket's jitter.
  for (std::size_t i = 1; i < audio_times.size(); ++i) EXPECT_GE(audio_times[i] - audio_times[i - 1], 0.15);
  // Without two messages there is no spacing to measure, and front and back need a list that is
  // not empty.
  ASSERT_GE(audio_times.size(), 2u);
  // A single gap may shrink to 0.15 s, but the average may not fall below 0.24 s: six messages
  // have to span at least 1.2 s.
  EXPECT_GE(audio_times.back() - audio_times.front(), 0.24 * static_cast<double>(audio_times.size() - 1));
  // The audio joined together must equal what was sent, however it was divided into messages.
  const std::string received = testing::fetch_text(peer->url("/__peer/audio/0"));
  EXPECT_EQ(received, std::string(sent_pcm.begin(), sent_pcm.end()));
}

// The product server's token route reserves usage; the realtime connection gives it back.
TEST(RealtimeService, ReservationsOfTheProductServerAreSettledOrReleased) {
  testing::TempDir dir;
  const nlohmann::json routes = {
      {"routes",
       {{{"method", "POST"},
         {"path", "/api/elevenlabs/token"},
         {"json", {{"token", "single-use"}, {"reservation_id", 41}, {"reserve_seconds", 60}}}},
        {{"method", "POST"}, {"path", "/api/elevenlabs/usage"}, {"json", nlohmann::json::object()}}}}};
  std::ofstream(dir.path() / "routes.json") << routes.dump();
  auto server = testing::PeerProcess::start("http_peer.py", {"--script", (dir.path() / "routes.json").string()});
  ASSERT_TRUE(server) << server.error().message;
  auto realtime = testing::PeerProcess::start("realtime_stt_peer.py");
  ASSERT_TRUE(realtime) << realtime.error().message;

  // Reads the server's whole record anew on each call, so the list grows over the test: none while
  // connected, one after the close, two after the failed connection.
  auto usage_bodies = [&] {
    std::vector<nlohmann::json> out;
    for (const auto& entry : nlohmann::json::parse(testing::fetch_text(server->url("/__peer/requests")))) {
      if (entry["path"] == "/api/elevenlabs/usage") out.push_back(nlohmann::json::parse(entry["body"]["text"].get<std::string>()));
    }
    return out;
  };

  ServerTokenConfig config{server->url("/"), "account-token", realtime->url("/v1/speech-to-text/realtime", "ws"),
                           "scribe_v2_realtime"};
  auto connector = make_realtime_connector(config, "en", 16000);
  auto socket = core::Runtime::global().block_on(connector(), std::chrono::seconds(10));
  ASSERT_TRUE(socket && *socket);
  // An open connection has reported nothing yet; its usage is known only when it ends.
  EXPECT_TRUE(usage_bodies().empty());
  // Waiting for the close is enough for the usage report to have reached the server, so the record
  // can be read without polling.
  core::Runtime::global().block_on((**socket)->close(std::chrono::seconds(2)), std::chrono::seconds(10));
  auto settled = usage_bodies();
  ASSERT_EQ(settled.size(), 1u);
  // Only the id is compared here, as the seconds used depend on how long the connection lasted.
  EXPECT_EQ(settled[0]["reservation_id"], 41);
  const auto opened = nlohmann::json::parse(testing::fetch_text(realtime->url("/__peer/requests")));
  // The token granted by the product server has to be the one that opens the realtime connection.
  EXPECT_NE(opened[0]["path"].get<std::string>().find("&token=single-use"), std::string::npos);

  // A realtime service that is gone: the reservation is released before the error.
  config.websocket_address = "ws://127.0.0.1:1/v1/speech-to-text/realtime";
  // The connector is built again from the changed address. The wait itself succeeds and the inner
  // result carries the failure, which is why the two are checked separately.
  auto failed = core::Runtime::global().block_on(make_realtime_connector(config, "en", 16000)(), std::chrono::seconds(20));
  ASSERT_TRUE(failed);
  EXPECT_FALSE(*failed);
  auto released = usage_bodies();
  ASSERT_EQ(released.size(), 2u);
  // The server grants id 41 again, and the release reports zero seconds so that the failed attempt
  // uses nothing.
  EXPECT_EQ(released[1].dump(), R"({"reservation_id":41,"seconds_used":0})");
}

// A service that stops reading: the send that no longer fits the connection's buffers ends
// at its limit, and so does the connection.
TEST(RealtimeService, ASendThatOutlastsItsLimitTimesOutAndEndsTheConnection) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "script.json") << R"({"stop_reading": true})";
  auto peer = testing::PeerProcess::start("realtime_stt_peer.py", {"--script", (dir.path() / "script.json").string()});
  ASSERT_TRUE(peer) << peer.error().message;
  auto connector = make_realtime_connector(
      DirectKeyConfig{"test-key", peer->url("/v1/speech-to-text/realtime", "ws"), "scribe_v2_realtime"}, "", 16000);
  auto connected = core::Runtime::global().block_on(connector(), std::chrono::seconds(10));
  ASSERT_TRUE(connected && *connected);
  auto socket = **connected;

  std::string error;
  // 64 MiB is far more than the socket buffers are expected to take, so the send has to wait for a
  // reader that never comes. The 200 ms are the limit under test; the 20 seconds only keep the
  // test from hanging.
  auto sent = core::Runtime::global().block_on(
      socket->send_text(std::string(64u << 20, 'a'), std::chrono::milliseconds(200), error), std::chrono::seconds(20));
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(*sent, SendOutcome::TimedOut);
  // A message cut off part way leaves no clean place for another one in the stream, so a later
  // send on this socket must not report success. Which failure it reports is left open.
  auto next = core::Runtime::global().block_on(socket->send_text("{}", std::chrono::seconds(3), error),
                                               std::chrono::seconds(20));
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_NE(*next, SendOutcome::Sent);
}

}  // namespace
}  // namespace quorvil::live_transcription
