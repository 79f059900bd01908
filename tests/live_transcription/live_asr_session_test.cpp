/*
 * Runs a whole live session against fake sockets and checks what it sends, delivers, logs and
 * returns. The fixture feeds audio chunks into one queue and reads transcript updates from
 * another, while the first socket plays the service and the second is what a reconnect obtains. A
 * reconnect waits at the gate until a test sets it, so tests that need one must open the gate. A
 * session ends when the audio sender is reset, the consumer goes away or credit is refused, and
 * its task returns the reason as text.
 */
#include "live_transcription/live_asr_session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/doorbell.h"
#include "core/join_handle.h"
#include "support/log_capture.h"
#include "support/wait.h"

namespace quorvil::live_transcription {
namespace {

using testing::wait_until;

// A scripted service: tests push incoming messages and inspect the JSON the session sent. Both
// lists are shared between the test and the session's tasks, so each access takes the mutex.
class FakeSocket : public LiveAsrSocket {
 public:
  core::Task<SendOutcome> send_text(std::string text, std::chrono::milliseconds, std::string&) override {
    std::lock_guard lock(m_mutex);
    m_sent.push_back(nlohmann::json::parse(text));
    co_return SendOutcome::Sent;
  }
  // Returns messages in the order they were pushed and waits when there are none. The inner scope
  // releases the lock before the wait; a mutex held across co_await would block push, the very
  // call that ends the wait.
  core::Task<SocketMessage> receive() override {
    for (;;) {
      {
        std::lock_guard lock(m_mutex);
        if (!m_incoming.empty()) {
          auto message = std::move(m_incoming.front());
          m_incoming.pop_front();
          co_return message;
        }
      }
      co_await m_bell->wait();
    }
  }
  // Records the call and nothing more: a pending receive is not woken, so a reader waiting there
  // has to be aborted by the session.
  core::Task<void> close(std::chrono::milliseconds) override {
    closed = true;
    co_return;
  }
  void push_text(std::string text) { push({SocketMessage::Kind::Text, std::move(text), std::nullopt}); }
  void push(SocketMessage message) {
    {
      std::lock_guard lock(m_mutex);
      m_incoming.push_back(std::move(message));
    }
    m_bell->ring();
  }
  std::vector<nlohmann::json> sent() const {
    std::lock_guard lock(m_mutex);
    return m_sent;
  }
  std::atomic<bool> closed{false};

 private:
  mutable std::mutex m_mutex;
  std::vector<nlohmann::json> m_sent;
  std::deque<SocketMessage> m_incoming;
  std::shared_ptr<core::Doorbell> m_bell = std::make_shared<core::Doorbell>();
};

// Decoded size without decoding: four characters stand for three bytes, less one for each padding
// sign. A chunk of 8000 bytes is 10668 characters with one sign, and 10668 / 4 * 3 - 1 = 8000. An
// empty string gives 0, so a commit message adds nothing to a sum.
std::size_t audio_bytes(const nlohmann::json& message) {
  const auto& b64 = message["audio_base_64"].get_ref<const std::string&>();
  std::size_t pad = 0;
  if (!b64.empty() && b64.back() == '=') pad = b64.size() > 1 && b64[b64.size() - 2] == '=' ? 2 : 1;
  return b64.size() / 4 * 3 - pad;
}

class LiveAsrSessionTest : public ::testing::Test {
 protected:
  // Starts the session on the first socket, already connected; connect is used for replacements.
  // The lambda captures the fixture, so set refuse_with before the session can reach it.
  void start(LiveAsrTiming timing = {}) {
    auto [audio_tx, audio_rx] = core::make_bounded_queue<capture::LiveAudioChunk>(64);
    auto [updates_tx, updates_rx] = make_live_transcript_queue(64);
    audio = std::move(audio_tx);
    updates = updates_rx;
    LiveAsrSessionInputs in;
    in.socket = first;
    in.connect = [this]() -> core::Task<capture::PipelineResult<std::shared_ptr<LiveAsrSocket>>> {
      // Holds the try until the test opens the gate. The time is recorded after this wait, so time
      // spent at the gate does not count as a pause between tries.
      co_await gate->wait();
      ++attempts;
      {
        std::lock_guard lock(attempts_mutex);
        attempted_at.push_back(std::chrono::steady_clock::now());
      }
      // Checked before refusals, so a fixed refusal wins on every try.
      if (refuse_with) co_return std::unexpected(*refuse_with);
      // fetch_sub returns the old value: with refusals at 4, the tries see 4, 3, 2 and 1 and fail,
      // and the fifth sees 0 and gets the second socket.
      if (refusals.fetch_sub(1) > 0) {
        co_return std::unexpected(capture::AudioPipelineError::of(capture::AudioPipelineError::Kind::AsrTransport, "down"));
      }
      co_return std::shared_ptr<LiveAsrSocket>(second);
    };
    in.audio = std::move(audio_rx);
    in.updates = std::move(updates_tx);
    in.active = active;
    in.last_update = std::make_shared<capture::SharedOptionalInstant>();
    in.timing = timing;
    task = core::JoinHandle<std::string>::spawn(run_live_asr_session(std::move(in)));
  }
  // By default a chunk holds 8000 bytes, which is 4000 frames of 16-bit mono or 250 ms at 16 kHz.
  // Waiting for room first lets a test send more chunks than the 64 the queue holds, as long as
  // the session keeps taking them.
  void send_chunk(std::uint64_t frame, std::uint64_t captured_at, std::size_t bytes = 8000) {
    capture::LiveAudioChunk chunk{frame, std::vector<std::uint8_t>(bytes, 1), captured_at};
    ASSERT_TRUE(wait_until([&] { return audio.size() < 64; }));
    ASSERT_TRUE(audio.try_send(std::move(chunk)));
  }
  void TearDown() override {
    // The socket readers are aborted as the session ends; one whose abort has not landed yet
    // would still hold its socket when the test process exits.
    if (task && task.is_finished()) {
      // A count of 1 means that the fixture is the last owner of the socket.
      EXPECT_TRUE(wait_until([&] { return first.use_count() == 1 && second.use_count() == 1; }));
    }
  }
  // Dropping the sender closes the audio queue, which the session takes as a normal shutdown. The
  // result is the reason it returns, or an empty string if there is no value.
  std::string finish() {
    audio.reset();
    EXPECT_TRUE(wait_until([&] { return task.is_finished(); }, std::chrono::seconds(20)));
    return task.take_value().value_or("");
  }
  // Polls until an update arrives; nullopt means that none came before wait_until gave up.
  std::optional<LiveTranscriptUpdate> next_update() {
    std::optional<LiveTranscriptUpdate> out;
    wait_until([&] {
      auto got = updates->queue().try_receive();
      out = std::move(got.item);
      return out.has_value();
    });
    return out;
  }

  testing::LogCapture logs;
  std::shared_ptr<FakeSocket> first = std::make_shared<FakeSocket>();
  std::shared_ptr<FakeSocket> second = std::make_shared<FakeSocket>();
  std::shared_ptr<core::Latch> gate = std::make_shared<core::Latch>();
  std::atomic<int> attempts{0};
  // Tries of the service that fail as a transport failure before it answers again.
  std::atomic<int> refusals{0};
  std::mutex attempts_mutex;
  std::vector<std::chrono::steady_clock::time_point> attempted_at;
  std::optional<capture::AudioPipelineError> refuse_with;
  std::shared_ptr<std::atomic<bool>> active = std::make_shared<std::atomic<bool>>(true);
  capture::LiveAudioSender audio;
  std::shared_ptr<LiveTranscriptReceiver> updates;
  core::JoinHandle<std::string> task;
};

TEST_F(LiveAsrSessionTest, ClosingFlushSendsPendingAudioThenCommitsAndDrains) {
  LiveAsrTiming timing;
  timing.flush_interval = std::chrono::hours(1);  // nothing leaves before the close
  timing.drain_window = std::chrono::milliseconds(300);
  start(timing);
  send_chunk(0, 1000, 12000);
  // The chunk must have left the queue before the sender is dropped, so that the flush finds it
  // pending.
  ASSERT_TRUE(wait_until([&] { return audio.size() == 0; }));
  EXPECT_EQ(finish(), "final_transcript_drain_completed");
  const auto sent = first->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(audio_bytes(sent[0]), 12000u);
  EXPECT_EQ(sent[1].dump(), R"({"audio_base_64":"","commit":true,"message_type":"input_audio_chunk","sample_rate":16000})");
  EXPECT_EQ(logs.count("[live_asr] audio channel closed (normal shutdown), flushing 12000 bytes"), 1u);
  // The closing flush counts in ws_bytes but not in ws_sends, which stays at 0 because no regular
  // send took place.
  EXPECT_EQ(logs.count("reason=final_transcript_drain_completed, audio_in=1, ws_sends=0, ws_bytes=12000"), 1u);
  EXPECT_FALSE(active->load());
}

// The service answers the closing commit with its last line and closes the connection: the
// line is taken and the drain ends there, not at the end of its window.
TEST_F(LiveAsrSessionTest, AServiceThatClosesAfterTheLastLineEndsTheDrain) {
  LiveAsrTiming timing;
  timing.flush_interval = std::chrono::hours(1);
  // Far longer than the 20 s that finish waits, so the test fails unless the close message itself
  // ends the drain.
  timing.drain_window = std::chrono::hours(1);
  start(timing);
  send_chunk(0, 1000, 12000);
  ASSERT_TRUE(wait_until([&] { return audio.size() == 0; }));
  audio.reset();
  ASSERT_TRUE(wait_until([&] { return first->sent().size() == 2; }));
  EXPECT_EQ(first->sent()[1]["commit"], true);
  EXPECT_FALSE(task.is_finished());
  first->push_text(R"({"message_type":"committed_transcript_with_timestamps","text":"last words",
    "words":[{"text":"last","start":0.1,"end":0.3},{"text":"words","start":0.4,"end":0.7}]})");
  first->push({SocketMessage::Kind::Close, "", std::uint16_t{1000}});
  EXPECT_EQ(finish(), "final_transcript_drain_completed");
  auto last = next_update();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->text, "last words");
  EXPECT_TRUE(last->is_final);
}

TEST_F(LiveAsrSessionTest, PartialThenFinalWithMappedWords) {
  LiveAsrTiming timing;
  timing.drain_window = std::chrono::milliseconds(100);
  start(timing);
  send_chunk(0, 10250);
  send_chunk(4000, 10500);
  // Both chunks must be sent before the transcript arrives, since word times are mapped through
  // the sent audio. The sizes are summed because the chunks may leave in one message or two.
  ASSERT_TRUE(wait_until([&] {
    std::size_t bytes = 0;
    for (const auto& m : first->sent()) bytes += audio_bytes(m);
    return bytes == 16000;
  }));
  // Audio messages are paced: never two within the flush interval.
  first->push_text(R"({"message_type":"partial_transcript","text":"hello"})");
  first->push_text(R"({"message_type":"committed_transcript_with_timestamps","text":"hello world",
    "words":[{"text":"hello","start":0.1,"end":0.3}]})");
  auto partial = next_update();
  ASSERT_TRUE(partial);
  EXPECT_FALSE(partial->is_final);
  auto final_update = next_update();
  ASSERT_TRUE(final_update);
  ASSERT_EQ(final_update->words.size(), 1u);
  // The first chunk was captured at 10250 and lasts 250 ms, so the audio starts at 10000. The word
  // at 0.1 to 0.3 s becomes 10100 to 10300 ms, and at 16000 frames per second it covers frames
  // 1600 to 4800.
  EXPECT_EQ(final_update->words[0].start_ms, 10100u);
  EXPECT_EQ(final_update->words[0].end_ms, 10300u);
  EXPECT_EQ(final_update->words[0].audio_frames, (storage::AudioFrameRange{1600, 4800}));
  finish();
}

// An outage of 30 s of audio, with the service still down at the first four tries: each failed
// try is followed by the same 800 ms pause (a pause that doubled would have reached 6.4 s by
// the fifth), and the twenty seconds kept are sent at once when it answers.
TEST_F(LiveAsrSessionTest, OutageKeepsTheLastTwentySecondsAndReportsTheSkippedBytes) {
  LiveAsrTiming timing;
  timing.drain_window = std::chrono::milliseconds(100);
  ASSERT_EQ(timing.reconnect_delay, std::chrono::milliseconds(800));
  start(timing);
  first->push({SocketMessage::Kind::End, "", std::nullopt});
  ASSERT_TRUE(wait_until([&] { return !active->load(); }));
  // The gate is still closed, so the session must go on emptying the queue while its reconnect
  // waits; 120 chunks would not fit into 64 places.
  for (std::uint64_t i = 0; i < 120; ++i) send_chunk(i * 4000, 1000 + 250 * i);  // 30 s
  ASSERT_TRUE(wait_until([&] { return audio.size() == 0; }));
  // Set before the gate opens, or the first try could succeed.
  refusals = 4;
  gate->set();
  ASSERT_TRUE(wait_until([&] { return !second->sent().empty(); }, std::chrono::seconds(30)));
  // Twenty seconds at 32000 bytes each are 640000, all in the first message. The outage brought
  // 120 * 8000 = 960000 bytes, so 320000 are reported as skipped.
  EXPECT_EQ(audio_bytes(second->sent()[0]), 640000u);
  EXPECT_EQ(logs.count("[live_asr] WebSocket stream ended (None)"), 1u);
  EXPECT_EQ(logs.count("[live_asr] reconnect failed: "), 4u);
  EXPECT_EQ(logs.count("skipped_bytes=320000"), 1u);
  EXPECT_TRUE(active->load());
  std::vector<std::chrono::steady_clock::time_point> tries;
  {
    std::lock_guard lock(attempts_mutex);
    tries = attempted_at;
  }
  ASSERT_EQ(tries.size(), 5u);
  for (std::size_t i = 1; i < tries.size(); ++i) EXPECT_GE(tries[i] - tries[i - 1], std::chrono::milliseconds(800)) << i;
  // The limit lies well above the fixed 800 ms, to allow for a slow machine, and below the 6.4 s
  // that doubling would give here.
  EXPECT_LT(tries[4] - tries[3], std::chrono::milliseconds(3200));
  finish();
}

TEST_F(LiveAsrSessionTest, DegenerateDigitRunCutsTheTextAndReconnects) {
  // Opened in advance, so the reconnect that the digits force goes straight to the second socket.
  gate->set();
  LiveAsrTiming timing;
  timing.drain_window = std::chrono::milliseconds(100);
  start(timing);
  first->push_text(R"({"message_type":"committed_transcript_with_timestamps","text":"Order 1234 5678 9012 3456 7890 1234 5678 9012"})");
  auto update = next_update();
  ASSERT_TRUE(update);
  // The text is cut where the run of digit groups begins, and the space before it goes too.
  EXPECT_EQ(update->text, "Order");
  EXPECT_TRUE(update->is_final);
  EXPECT_TRUE(first->closed.load());
  send_chunk(0, 1000);
  ASSERT_TRUE(wait_until([&] { return !second->sent().empty(); }));
  EXPECT_TRUE(logs.contains("total_drops=1), forcing reconnect"));
  finish();
}

// Unlike a transport failure, a refusal for lack of credit is not tried again: one attempt is made
// and the session ends with its own reason, although the audio queue is still open.
TEST_F(LiveAsrSessionTest, CreditRefusalEndsTheSessionAndClosedConsumerToo) {
  refuse_with = capture::AudioPipelineError::of(capture::AudioPipelineError::Kind::AsrInsufficientCredit, "balance");
  gate->set();
  start();
  first->push({SocketMessage::Kind::Close, "", std::uint16_t{1008}});
  send_chunk(0, 1000);
  ASSERT_TRUE(wait_until([&] { return task.is_finished(); }));
  EXPECT_EQ(task.take_value(), "insufficient_credit");
  EXPECT_EQ(attempts.load(), 1);
  EXPECT_EQ(logs.count("code=1008"), 1u);
}

TEST_F(LiveAsrSessionTest, GoneConsumerEndsTheSession) {
  start();
  // The receiver goes before the message is pushed, so delivering the partial line is what reveals
  // that nobody is listening. Audio stays open and the socket stays connected, leaving this as the
  // reason to end.
  updates.reset();
  first->push_text(R"({"message_type":"partial_transcript","text":"hello"})");
  ASSERT_TRUE(wait_until([&] { return task.is_finished(); }));
  EXPECT_EQ(task.take_value(), "transcript_consumer_dropped");
  EXPECT_TRUE(logs.contains("[live_asr] transcript consumer dropped"));
}

}  // namespace
}  // namespace quorvil::live_transcription
