#include "recorder_sidecar/realtime_stream.h"

#include <fmt/format.h>

#include <atomic>

#include "core/alarm.h"
#include "core/code_points.h"
#include "core/join_handle.h"
#include "core/json_depth.h"
#include "core/net/websocket_client.h"
#include "core/text.h"
#include "diagnostics/console_trace.h"
#include "recorder_sidecar/recorder_trace.h"
#include "live_transcription/transcript_guard.h"
#include "live_transcription/transcript_text.h"
#include "recorder_sidecar/meeting_lines.h"
#include "recorder_sidecar/recorder_lines_event.h"
#include "recorder_sidecar/transcript_arbitration.h"
#include "sessions/session_manager.h"

namespace quorvil::recorder_sidecar {
namespace {

constexpr std::size_t kFramePreviewChars = 500;


std::string frame_preview(const std::string& frame) {
  const std::u32string points = core::utf8_to_code_points(frame);
  return core::code_points_to_utf8(std::u32string_view(points).substr(0, kFramePreviewChars));
}

void clear_last_transcript(SharedAudioManager& manager) {
  std::lock_guard lock(manager.mutex);
  manager.state.last_transcript_at.reset();
}

bool still_recording(SharedAudioManager& manager) {
  std::lock_guard lock(manager.mutex);
  manager.state.last_transcript_at.reset();
  return manager.state.recording;
}

// The envelope {"name", "data"}: both present, each once.
std::optional<std::pair<std::string, core::Json>> read_envelope(const std::string& frame, std::string& error) {
  core::Json value = core::parse_json_bounded_or_discarded<core::Json>(frame);
  if (value.is_discarded() || !value.is_object()) {
    error = "not a JSON object";
    return std::nullopt;
  }
  auto name = value.find("name");
  auto data = value.find("data");
  if (name == value.end() || !name->is_string()) {
    error = "missing field `name`";
    return std::nullopt;
  }
  if (data == value.end()) {
    error = "missing field `data`";
    return std::nullopt;
  }
  return std::pair{name->get<std::string>(), *data};
}

enum class ReadEnd { Cancelled, Reconnect };

// Reads frames until the connection ends or the task is cancelled.
core::Task<ReadEnd> read_frames(const RealtimeStream& stream, const std::optional<std::string>& meeting_id,
                                core::net::WebSocket& socket, const core::CancelToken& cancel) {
  auto timed_out = std::make_shared<std::atomic<bool>>(false);
  core::Alarm silence([timed_out, &socket] {
    timed_out->store(true);
    socket.cancel();
  });
  while (true) {
    silence.set(core::Alarm::Clock::now() + stream.timings.read_timeout);
    auto message = co_await socket.receive();
    silence.clear();
    if (cancel.cancelled()) {
      trace_out("[Screenpipe] Realtime loop cancellation requested");
      co_return ReadEnd::Cancelled;
    }
    if (timed_out->load()) {
      trace_out(fmt::format("[Screenpipe] WebSocket read timeout ({}s), reconnecting...",
                        std::chrono::duration_cast<std::chrono::seconds>(stream.timings.read_timeout).count()));
      co_return ReadEnd::Reconnect;
    }
    if (!message) {
      trace_out(fmt::format("[Screenpipe] Realtime websocket read error: {}. Reconnecting...", message.error().message));
      co_return ReadEnd::Reconnect;
    }
    if (message->kind == core::net::WebSocketFrame::Close) {
      trace_out("[Screenpipe] Realtime websocket received close frame");
      co_return ReadEnd::Reconnect;
    }
    if (message->kind == core::net::WebSocketFrame::Binary && !core::is_valid_utf8(message->data)) continue;
    handle_realtime_frame(stream, meeting_id, message->data);
  }
}

}  // namespace

void handle_realtime_frame(const RealtimeStream& stream, const std::optional<std::string>& meeting_id,
                           const std::string& frame) {
  const std::string preview = frame_preview(frame);
  trace_out("[Screenpipe WS] raw message: " + preview);
  std::string error;
  auto envelope = read_envelope(frame, error);
  if (!envelope) {
    trace_err(fmt::format("[Screenpipe] Failed to parse WS message: {} | raw: {}", error, preview));
    return;
  }
  const auto& [name, data] = *envelope;
  trace_out(fmt::format("[Screenpipe WS] event name: '{}'", name));
  if (name != "transcription") {
    trace_out(fmt::format("[Screenpipe] WS event (non-transcript): name='{}'", name));
    return;
  }
  trace_out("[Screenpipe] RAW transcription data: " + data.dump());
  auto extracted = extract_transcript(data, wall_clock_ms());
  if (!extracted) {
    trace_out("[Screenpipe] Failed to extract transcript from data: " + data.dump());
    return;
  }
  trace_out(fmt::format("[Screenpipe] Extracted: text='{}' is_final={} ts_ms={} device={}", extracted->text, extracted->is_final,
                    extracted->event_ms, extracted->device));
  std::optional<ArbitratedLine> line;
  std::int64_t ts = 0;
  std::int64_t started_at_ms = 0;
  {
    std::lock_guard lock(stream.manager->mutex);
    AudioManager& s = stream.manager->state;
    if (!s.recording) return;
    s.last_transcript_at = std::chrono::steady_clock::now();
    const std::int64_t now = wall_clock_ms();
    line = arbitrate_transcript(s, *extracted, now);
    ts = now - s.started_at_ms;
    started_at_ms = s.started_at_ms;
  }
  if (!line) return;
  if (auto unit = live_transcription::repeated_unit(line->text); unit && live_transcription::is_substantial_text(*unit)) {
    line->text = *unit;
  }
  RecorderTranscriptLinePayload payload{line->session_id, line->seq, ts, line->text, line->is_final};
  auto guard = stream.app.states ? stream.app.states->try_state<live_transcription::TranscriptGuardState>() : nullptr;
  const std::string watched = meeting_id.value_or(line->session_id);
  if (guard && !live_transcription::guard_transcript_line(*guard, watched, static_cast<std::uint64_t>(line->seq), line->text,
                                                          line->is_final)) {
    payload.text.clear();
    payload.is_final = true;
    (void)emit_recorder_transcript_line(stream.app, payload);
    return;
  }
  trace_out(fmt::format("[Screenpipe] EMIT seq={} is_final={} text='{}'", line->seq, line->is_final, line->text));
  if (line->is_final) {
    if (stream.lines) stream.lines->append(recorder_transcript_line(started_at_ms, line->seq, ts, line->text));
    std::lock_guard lock(stream.manager->mutex);
    stream.manager->state.push_realtime_line(SidecarLine{ts, line->text});
  }
  if (auto sent = emit_recorder_transcript_line(stream.app, payload); !sent) {
    trace_err("[Screenpipe EMIT] FAILED to emit transcript line: " + sent.error().message);
  } else {
    trace_out("[Screenpipe EMIT] SUCCESS - event sent to frontend");
  }
}

core::Task<void> run_realtime_loop(RealtimeStream stream, core::OneShotReceiver cancel) {
  std::optional<std::string> meeting_id;
  if (stream.app.states) {
    if (auto sessions = stream.app.states->try_state<sessions::SessionManagerState>()) {
      meeting_id = co_await sessions->manager->current_session_id();
    }
  }
  // The stop signal raises the token, which ends a connect or an open connection at once.
  core::CancelToken token;
  auto watch = [](core::OneShotReceiver receiver, core::CancelToken raise) -> core::Task<void> {
    co_await receiver.wait();
    raise.cancel();
  };
  auto watcher = core::JoinHandle<void>::spawn(watch(cancel, token));
  auto end = [&stream, &watcher] {
    clear_last_transcript(*stream.manager);
    trace_out("[Screenpipe] Realtime loop ended");
    watcher.abort();
  };
  while (true) {
    if (!still_recording(*stream.manager)) break;
    core::net::WebSocketOptions options;
    options.cancel = token;
    auto socket = co_await core::net::WebSocket::connect(stream.url, std::move(options));
    if (token.cancelled()) {
      trace_out("[Screenpipe] Realtime loop cancellation requested");
      break;
    }
    if (!socket) {
      trace_err("[Screenpipe] Failed to connect realtime websocket: " + socket.error().message);
    } else {
      trace_out("[Screenpipe] Connected to realtime websocket " + stream.url);
      const ReadEnd ended = co_await read_frames(stream, meeting_id, *socket, token);
      clear_last_transcript(*stream.manager);
      if (ended == ReadEnd::Cancelled) break;
    }
    const bool stopped = co_await cancel.wait_for(stream.timings.reconnect_delay);
    if (stopped) {
      trace_out("[Screenpipe] Realtime loop cancellation requested");
      break;
    }
  }
  end();
}

}  // namespace quorvil::recorder_sidecar
