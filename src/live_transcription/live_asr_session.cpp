/*
 * Runs one live transcription: audio chunks are queued as bytes, sent at intervals, and the
 * provider's frames come back as updates for the consumer. A single loop in `Session::run` owns
 * nearly all state; the reader and reconnect tasks hand over results through mutex-guarded boxes
 * and ring the doorbell shared with the audio queue. A lost connection leads to `reconnecting`,
 * which keeps a limited backlog. When the audio ends, the rest is flushed and a timed drain
 * collects the last lines. Byte counters tie sent audio to capture time, so they must move
 * together.
 */
#include "live_transcription/live_asr_session.h"

#include <algorithm>
#include <deque>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <vector>

#include "core/doorbell.h"
#include "core/join_handle.h"
#include "core/log.h"
#include "core/text.h"
#include "live_transcription/provider_frames.h"
#include "live_transcription/realtime_messages.h"
#include "live_transcription/word_clock.h"

namespace quorvil::live_transcription {

// Timeout and error are told apart in the log alone; to the callers false means the message did
// not get through.
core::Task<bool> send_live_asr_message(LiveAsrSocket& socket, std::string text) {
  std::string error;
  const auto outcome = co_await socket.send_text(std::move(text), kSendTimeout, error);
  if (outcome == SendOutcome::Sent) co_return true;
  if (outcome == SendOutcome::TimedOut)
    core::log::warn("live_asr", "[live_asr] send timed out");
  else
    core::log::warn("live_asr", fmt::format("[live_asr] send error: {}", error));
  co_return false;
}

namespace {

constexpr std::string_view kLiveAsrSessionLog = "live_asr";
// Used for the log. The limit in force is `m_segment_limit`, the sample rate times 40: 20 seconds
// at two bytes a sample. Change both together.
constexpr std::uint64_t kMaxSegmentSeconds = 20;
using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// Messages of one connection, filled by its reader task.
struct Inbox {
  std::mutex mutex;
  std::deque<SocketMessage> items;
};

// Shares ownership of the socket, the inbox and the bell, so they stay valid while it waits. It
// ends after a message that ends the connection.
core::Task<void> read_socket(std::shared_ptr<LiveAsrSocket> socket, std::shared_ptr<Inbox> inbox,
                             std::shared_ptr<core::Doorbell> bell) {
  for (;;) {
    SocketMessage message = co_await socket->receive();
    const bool last = message.kind == SocketMessage::Kind::Close || message.kind == SocketMessage::Kind::End ||
                      message.kind == SocketMessage::Kind::Error;
    {
      std::lock_guard lock(inbox->mutex);
      // Stored before the bell rings, so that the woken session finds the message.
      inbox->items.push_back(std::move(message));
    }
    bell->ring();
    if (last) co_return;
  }
}

// The outcome of one reconnection attempt, filled by its task.
struct ConnectSlot {
  std::mutex mutex;
  std::optional<capture::PipelineResult<std::shared_ptr<LiveAsrSocket>>> result;
};

class Session {
 public:
  // Audio, socket messages and reconnect results all ring this one bell, so the loop has a single
  // thing to wait on. At 16,000 Hz the segment limit is 640,000 bytes.
  explicit Session(LiveAsrSessionInputs inputs)
      : m_in(std::move(inputs)), m_bell(m_in.audio.doorbell()), m_segment_limit(std::uint64_t{m_in.sample_rate} * 40) {
    const auto now = Clock::now();
    m_last_flush = now;
    m_last_status = now;
    m_drain_deadline = now;
    attach(std::move(m_in.socket));
  }
  ~Session() {
    // Covers a session dropped before `finish` ran, whose reader would otherwise go on waiting for
    // messages.
    if (m_reader) m_reader.abort();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Each turn does the first thing that is due and starts over; it waits when nothing was.
  // Messages come before audio, so a lost connection is noticed before more is sent.
  core::Task<std::string> run() {
    for (;;) {
      status_check();
      // Reconnecting waits for audio to send, so a connection lost during a pause is not reopened
      // until the next chunk arrives.
      if (!m_connected && !m_draining && !m_pending.empty()) {
        auto reason = co_await reconnecting();
        if (reason) co_return finish(*reason);
        continue;
      }
      if (m_inbox) {
        std::optional<SocketMessage> message;
        {
          // The lock ends with this block: `on_message` may suspend, and the reader needs the
          // mutex meanwhile.
          std::lock_guard lock(m_inbox->mutex);
          if (!m_inbox->items.empty()) {
            message = std::move(m_inbox->items.front());
            m_inbox->items.pop_front();
          }
        }
        if (message) {
          auto reason = co_await on_message(std::move(*message));
          if (reason) co_return finish(*reason);
          continue;
        }
      }
      if (!m_draining) {
        auto got = m_in.audio.try_receive();
        if (got.item) {
          take_chunk(std::move(*got.item), Lineage::Keep);
          continue;
        }
        if (got.closed) {
          // Nothing is pending here, or the reconnect branch above would have run, so there is
          // nothing left to flush.
          if (!m_connected) co_return finish("audio_channel_closed_while_disconnected");
          // Sets `m_draining`, after which the audio queue is no longer read.
          co_await close_flush();
          continue;
        }
      }
      // A service that has closed the connection sends no more lines: the drain is over.
      if (m_draining && !m_connected) co_return finish("final_transcript_drain_completed");
      const auto now = Clock::now();
      if (m_draining && now >= m_drain_deadline) co_return finish("final_transcript_drain_completed");
      // With nothing pending no flush is due and no timer is set. After a pause longer than the
      // interval, the next chunk is therefore sent at once.
      const bool flush_enabled = m_connected && !m_draining && !m_pending.empty();
      if (flush_enabled && now >= m_last_flush + m_in.timing.flush_interval) {
        co_await flush();
        continue;
      }
      // Draining and flushing exclude each other, so at most one of them sets the deadline. With
      // neither, the bell alone wakes the loop.
      std::optional<Instant> deadline;
      if (m_draining) deadline = m_drain_deadline;
      if (flush_enabled) deadline = m_last_flush + m_in.timing.flush_interval;
      if (deadline)
        co_await m_bell->wait_for(*deadline - now);
      else
        co_await m_bell->wait();
    }
  }

 private:
  void attach(std::shared_ptr<LiveAsrSocket> socket) {
    m_socket = std::move(socket);
    // A new inbox for each connection: whatever an old reader still delivers lands in a box nobody
    // reads.
    m_inbox = std::make_shared<Inbox>();
    m_reader = core::JoinHandle<void>::spawn(read_socket(m_socket, m_inbox, m_bell));
  }

  // Unread messages go with the inbox, but `m_pending` stays, so unsent audio can go out on the
  // next connection. `run` decides whether there is one.
  void disconnect() {
    m_connected = false;
    if (m_in.active) m_in.active->store(false, std::memory_order_seq_cst);
    if (m_reader) m_reader.abort();
    m_reader = {};
    m_inbox.reset();
    m_socket.reset();
  }

  // Called once a loop turn, so the period is a minimum: an idle wait or a reconnect delays the
  // line.
  void status_check() {
    const auto now = Clock::now();
    if (now - m_last_status < m_in.timing.status_period) return;
    core::log::info(kLiveAsrSessionLog, fmt::format("[live_asr] status: audio_in={}, ws_sends={}, ws_bytes={}, ws_msgs_in={}, "
                                         "transcripts_out={}, degenerate_drops={}, pending={}, connected={}, reconnects={}",
                                         m_audio_in, m_ws_sends, m_ws_bytes, m_ws_msgs_in, m_transcripts_out,
                                         m_degenerate_drops, m_pending.size(), m_connected, m_reconnects));
    log_provider_frame_diagnostics(m_diagnostics, "periodic");
    m_last_status = now;
  }

  // Whether a chunk's sent span keeps the capture frame it started at.
  enum class Lineage { Keep, Drop };

  // Records which stream bytes the chunk covers, end excluded: 3,200 bytes arriving at position
  // 6,400 cover 6,400 to 9,600. The spans later give words their capture time; beyond the limit
  // the oldest are forgotten.
  void take_chunk(capture::LiveAudioChunk chunk, Lineage lineage) {
    m_audio_in = saturating_add(m_audio_in, 1);
    const std::uint64_t length = chunk.pcm.size();
    m_spans.push_back(SentAudioSpan{m_stream_end, m_stream_end + length, chunk.captured_at_ms,
                                    lineage == Lineage::Keep ? chunk.start_frame : std::nullopt});
    while (m_spans.size() > kSentAudioSpanLimit) m_spans.pop_front();
    m_stream_end += length;
    m_pending.insert(m_pending.end(), chunk.pcm.begin(), chunk.pcm.end());
  }

  // Drops the oldest audio beyond one segment. With a limit of 640,000 and 700,000 bytes pending,
  // 60,000 go. They are added to `m_skipped` because stream positions count them although they
  // were not sent.
  void cap_backlog() {
    if (m_pending.size() <= m_segment_limit) return;
    const std::size_t drop = m_pending.size() - m_segment_limit;
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(drop));
    m_skipped = saturating_add(m_skipped, drop);
  }

  // Leaves `m_pending` as it is; the caller removes the bytes once they are sent. Needs a socket
  // and `n` no larger than the pending size.
  core::Task<bool> send_audio(std::size_t n) {
    const std::span<const std::uint8_t> bytes(m_pending.data(), n);
    std::string message = audio_message(bytes, m_in.sample_rate);
    const bool sent = co_await send_live_asr_message(*m_socket, std::move(message));
    co_return sent;
  }

  core::Task<void> flush() {
    const std::size_t n = std::min<std::size_t>(m_pending.size(), m_segment_limit);
    const bool sent_audio = co_await send_audio(n);
    if (!sent_audio) {
      // The bytes are still pending and are sent again after the reconnect, unless the backlog
      // limit drops them.
      disconnect();
      co_return;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(n));
    m_ws_sends = saturating_add(m_ws_sends, 1);
    m_ws_bytes = saturating_add(m_ws_bytes, n);
    m_last_flush = Clock::now();
    // Without a final line for this long, the session asks for a commit itself. At 16,000 Hz a
    // segment opened at 100,000 sent bytes is committed once 740,000 are reached.
    if (m_segment_open && m_ws_bytes - m_segment_start >= m_segment_limit) {
      std::string commit = commit_message(m_in.sample_rate);
      const bool sent = co_await send_live_asr_message(*m_socket, std::move(commit));
      core::log::info(kLiveAsrSessionLog, "[live_asr] maximum duration commit",
                      {{"success", sent}, {"ws_bytes_sent", m_ws_bytes}, {"max_segment_seconds", kMaxSegmentSeconds}});
      if (sent) {
        m_segment_start = m_ws_bytes;
        m_segment_open = false;
      } else {
        // The segment fields need no reset here, as `reconnecting` sets them for the new
        // connection.
        disconnect();
      }
    }
  }

  // Sends the rest back to back in pieces of at most one segment, without the flush interval.
  // After a failed send the remaining audio is given up, but the commit is still tried.
  core::Task<void> close_flush() {
    core::log::info(kLiveAsrSessionLog, fmt::format("[live_asr] audio channel closed (normal shutdown), flushing {} bytes",
                                         m_pending.size()));
    while (!m_pending.empty()) {
      const std::size_t n = std::min<std::size_t>(m_pending.size(), m_segment_limit);
      const bool sent = co_await send_audio(n);
      if (!sent) break;
      m_ws_bytes = saturating_add(m_ws_bytes, n);
      m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(n));
    }
    m_pending.clear();
    if (m_socket) {
      std::string commit = commit_message(m_in.sample_rate);
      const bool committed = co_await send_live_asr_message(*m_socket, std::move(commit));
      (void)committed;  // the drain runs either way
    }
    m_draining = true;
    // Measured from after the sends, so slow ones do not shorten the wait for the last lines.
    m_drain_deadline = Clock::now() + m_in.timing.drain_window;
  }

  // An exit reason when the consumer is gone.
  core::Task<std::optional<std::string>> on_message(SocketMessage message) {
    using Kind = SocketMessage::Kind;
    // Close, End and Error each disconnect without an exit reason: whether to reconnect, finish
    // the drain or wait for audio is left to `run`.
    switch (message.kind) {
      case Kind::Text:
        m_ws_msgs_in = saturating_add(m_ws_msgs_in, 1);
        co_return co_await on_frame(message.text);
      case Kind::Close:
        if (message.code)
          core::log::warn(kLiveAsrSessionLog, "[live_asr] server sent Close frame", {{"code", *message.code}});
        else
          core::log::warn(kLiveAsrSessionLog, "[live_asr] server sent Close frame");
        disconnect();
        break;
      case Kind::End:
        core::log::warn(kLiveAsrSessionLog, "[live_asr] WebSocket stream ended (None)");
        disconnect();
        break;
      case Kind::Error:
        core::log::warn(kLiveAsrSessionLog, fmt::format("[live_asr] WebSocket error: {}", message.text));
        disconnect();
        break;
      case Kind::Other:
        break;
    }
    co_return std::nullopt;
  }

  core::Task<std::optional<std::string>> on_frame(const std::string& frame) {
    account_provider_frame(m_diagnostics, frame);
    FrameAction action = process_provider_frame(m_diagnostics, frame);
    // A frame without an update has been counted in the diagnostics and needs nothing more.
    if (!action.update) co_return std::nullopt;
    LiveTranscriptUpdate update = std::move(*action.update);
    if (update.is_final) {
      // A final line ends the segment, so the duration limit starts anew from the bytes sent so
      // far.
      m_segment_start = m_ws_bytes;
      m_segment_open = false;
      // Sent plus skipped bytes give the current stream position: 1,000 sent and 200 skipped is
      // 1,200. The mapping thus also holds after audio was dropped.
      update.words = map_words_to_capture_clock(
          update.words, m_spans, {m_connection_base, m_ws_bytes + m_skipped, m_reconnects, m_ws_bytes});
    } else if (!m_segment_open) {
      // The first partial after a final opens the segment. Later partials leave the start alone,
      // or the limit would move along with them and not be reached.
      m_segment_start = m_ws_bytes;
      m_segment_open = true;
    }
    if (action.degenerate_kept) {
      auto reason = co_await degenerate(std::move(update), *action.degenerate_kept);
      co_return reason;
    }
    const bool handed = co_await hand_over(std::move(update));
    if (!handed) co_return std::string("transcript_consumer_dropped");
    co_return std::nullopt;
  }

  // Leaves the connection that produced the run of digits and passes on the first `kept` bytes of
  // the text.
  core::Task<std::optional<std::string>> degenerate(LiveTranscriptUpdate update, std::size_t kept) {
    m_degenerate_drops = saturating_add(m_degenerate_drops, 1);
    core::log::warn(kLiveAsrSessionLog, fmt::format("[live_asr] degenerate digit run (final={}, kept {} of {} bytes, "
                                         "total_drops={}), forcing reconnect",
                                         update.is_final, kept, update.text.size(), m_degenerate_drops));
    if (m_socket) {
      auto socket = m_socket;
      const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kSendTimeout);
      co_await socket->close(limit);
    }
    disconnect();
    // For "Total 12 1111" with 9 bytes kept, this gives "Total 12".
    std::string text(core::trim(std::string_view(update.text).substr(0, kept)));
    // Only trailing space goes: the text was trimmed at its start already.
    if (text.empty()) co_return std::nullopt;
    // Handed over as final even if the update was partial, since the connection that could have
    // completed it is gone.
    LiveTranscriptUpdate cut{std::move(text), {}, true};
    const bool handed = co_await hand_over(std::move(cut));
    if (!handed) co_return std::string("transcript_consumer_dropped");
    co_return std::nullopt;
  }

  // False when the consumer is gone.
  core::Task<bool> hand_over(LiveTranscriptUpdate update) {
    // Counted before the queue accepts it, while the diagnostics below count after, so an update
    // refused by a closed queue appears in the first count alone.
    m_transcripts_out = saturating_add(m_transcripts_out, 1);
    if (m_in.last_update) m_in.last_update->set(Clock::now());
    const TextStats stats = compute_text_stats(update.text);
    const bool is_final = update.is_final;
    for (;;) {
      // The update is passed without a move so that it can be offered again after a full queue.
      auto sent = m_in.updates.try_send(update);
      if (sent) break;
      if (sent.error() == core::SendError::Closed) {
        core::log::warn(kLiveAsrSessionLog, "[live_asr] transcript consumer dropped");
        co_return false;
      }
      // A full queue holds the session until the consumer catches up.
      co_await core::sleep_for(std::chrono::milliseconds(10));
    }
    (is_final ? m_diagnostics.emitted_final : m_diagnostics.emitted_partial).add(stats);
    co_return true;
  }

  // Returns no reason once connected again, otherwise the reason to exit. Audio is still taken
  // during the attempts, so its queue does not fill up while the service is away.
  core::Task<std::optional<std::string>> reconnecting() {
    const std::uint64_t skipped_at_start = m_skipped;
    cap_backlog();
    std::optional<Instant> retry_at;
    std::shared_ptr<ConnectSlot> slot;
    core::JoinHandle<void> attempt;
    auto start_attempt = [&] {
      slot = std::make_shared<ConnectSlot>();
      // The coroutine gets what it needs as parameters, which live in its own frame. Captures
      // would belong to the temporary lambda and dangle after the first suspension.
      attempt = core::JoinHandle<void>::spawn(
          [](LiveAsrConnector connect, std::shared_ptr<ConnectSlot> out, std::shared_ptr<core::Doorbell> bell) -> core::Task<void> {
            auto result = co_await connect();
            {
              std::lock_guard lock(out->mutex);
              out->result = std::move(result);
            }
            bell->ring();
          }(m_in.connect, slot, m_bell));
    };
    start_attempt();
    for (;;) {
      auto got = m_in.audio.try_receive();
      if (got.item) {
        take_chunk(std::move(*got.item), Lineage::Drop);
        cap_backlog();
        continue;
      }
      if (got.closed) {
        // No audio can follow, so the attempt is given up together with the backlog.
        if (attempt) attempt.abort();
        co_return std::string("audio_channel_closed_while_disconnected");
      }
      std::optional<capture::PipelineResult<std::shared_ptr<LiveAsrSocket>>> result;
      if (slot) {
        std::lock_guard lock(slot->mutex);
        result = std::move(slot->result);
      }
      if (result) {
        // An `optional` that was moved from still counts as filled, so the slot must go, or the
        // next turn would take the same result again.
        slot.reset();
        attempt = {};
        if (*result) {
          attach(std::move(**result));
          m_connected = true;
          if (m_in.active) m_in.active->store(true, std::memory_order_seq_cst);
          m_reconnects = saturating_add(m_reconnects, 1);
          // The new connection counts its audio from zero; this is the stream position of the
          // first byte it will get. With 1,000 bytes sent and 200 skipped the base is 1,200.
          m_connection_base = m_ws_bytes + m_skipped;
          m_segment_start = m_ws_bytes;
          m_segment_open = false;
          core::log::info(kLiveAsrSessionLog, "[live_asr] reconnected",
                          {{"reconnects", m_reconnects}, {"skipped_bytes", m_skipped - skipped_at_start}});
          co_return std::nullopt;
        }
        core::log::warn(kLiveAsrSessionLog, fmt::format("[live_asr] reconnect failed: {}", result->error().display()));
        // Another attempt would not bring credit, so this failure ends the session; others are
        // retried without a limit on their number.
        if (result->error().kind == capture::AudioPipelineError::Kind::AsrInsufficientCredit)
          co_return std::string("insufficient_credit");
        // The same short pause after every failed try, however long the outage: the service is
        // reached again within it once it is back, and little audio is dropped meanwhile.
        retry_at = Clock::now() + m_in.timing.reconnect_delay;
        continue;
      }
      const auto now = Clock::now();
      // `retry_at` is set after a failure and cleared when the next attempt starts, so two
      // attempts do not run at once.
      if (retry_at && now >= *retry_at) {
        retry_at.reset();
        start_attempt();
        continue;
      }
      if (retry_at)
        co_await m_bell->wait_for(*retry_at - now);
      else
        co_await m_bell->wait();
    }
  }

  // The common last step of each exit in `run`: it reports the session inactive, stops the reader
  // and lets go of the socket and both queues.
  std::string finish(const std::string& reason) {
    if (m_in.active) m_in.active->store(false, std::memory_order_seq_cst);
    log_provider_frame_diagnostics(m_diagnostics, "exit");
    core::log::info(kLiveAsrSessionLog, fmt::format("[live_asr] exited: reason={}, audio_in={}, ws_sends={}, ws_bytes={}, "
                                         "ws_msgs_in={}, transcripts_out={}, degenerate_drops={}, reconnects={}",
                                         reason, m_audio_in, m_ws_sends, m_ws_bytes, m_ws_msgs_in, m_transcripts_out,
                                         m_degenerate_drops, m_reconnects));
    if (m_reader) m_reader.abort();
    m_reader = {};
    m_inbox.reset();
    m_socket.reset();
    m_in.audio.close();
    m_in.updates.reset();
    return reason;
  }

  // Must stay the first member: the bell and the segment limit are initialised from it, and
  // members are initialised in the order declared here.
  LiveAsrSessionInputs m_in;
  std::shared_ptr<core::Doorbell> m_bell;
  const std::uint64_t m_segment_limit;

  std::shared_ptr<LiveAsrSocket> m_socket;
  std::shared_ptr<Inbox> m_inbox;
  core::JoinHandle<void> m_reader;
  bool m_connected = true;
  bool m_draining = false;
  Instant m_drain_deadline;
  Instant m_last_flush;
  Instant m_last_status;
  // Audio taken but not yet sent. Until the closing flush, `m_stream_end` equals `m_ws_bytes` plus
  // `m_skipped` plus this size; code that changes one must keep that sum.
  std::vector<std::uint8_t> m_pending;
  std::deque<SentAudioSpan> m_spans;
  std::uint64_t m_stream_end = 0;
  std::uint64_t m_connection_base = 0;
  std::uint64_t m_skipped = 0;
  bool m_segment_open = false;
  // Counted in sent bytes like `m_ws_bytes`, not in stream positions, so skipped audio does not
  // use up the segment limit.
  std::uint64_t m_segment_start = 0;
  ProviderFrameDiagnostics m_diagnostics;

  std::uint64_t m_audio_in = 0;
  std::uint64_t m_ws_sends = 0;
  std::uint64_t m_ws_bytes = 0;
  std::uint64_t m_ws_msgs_in = 0;
  std::uint64_t m_transcripts_out = 0;
  std::uint64_t m_degenerate_drops = 0;
  std::uint64_t m_reconnects = 0;
};

}  // namespace

core::Task<std::string> run_live_asr_session(LiveAsrSessionInputs inputs) {
  // Lives in this coroutine's frame, so it outlasts each suspension of `run`, whose steps work on
  // it by `this`.
  Session session(std::move(inputs));
  co_return co_await session.run();
}

}  // namespace quorvil::live_transcription
