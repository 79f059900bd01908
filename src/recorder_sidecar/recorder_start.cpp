#include "recorder_sidecar/recorder_start.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/json_depth.h"
#include "core/text.h"
#include "diagnostics/console_trace.h"
#include "host/app_spawn.h"
#include "recorder_sidecar/recorder_trace.h"
#include "recorder_sidecar/asr_launch_config.h"
#include "recorder_sidecar/batch_poller.h"
#include "recorder_sidecar/meeting_lines.h"
#include "recorder_sidecar/recorder_launcher.h"
#include "recorder_sidecar/recorder_process.h"
#include "sessions/session_manager.h"
#include "settings/api_keys_config.h"
#include "settings/meeting_locale.h"
#include "summary/languages.h"

namespace quorvil::recorder_sidecar {
namespace {

// The claim: fails when a recording holds the record. A recorder an earlier recording left
// running (its polling stopped, never drained) would hold the port: it is handed back to be
// stopped.
core::Result<std::optional<core::ChildProcess>> claim(SharedAudioManager& manager) {
  std::lock_guard lock(manager.mutex);
  AudioManager& s = manager.state;
  if (s.recording) return core::fail(std::string(kRecordingAlreadyInProgress));
  const std::int64_t now = wall_clock_ms();
  s.recording = true;
  s.session_id = fmt::format("session-{}", now / 1000);
  s.started_at_ms = now;
  // The recent lines and emit_partials are kept: the claim is not a reset to idle.
  auto left = s.reset_recording_fields();
  trace_out("[Screenpipe] Session ID: " + s.session_id);
  return left;
}

// Every failure after the claim: the record back to idle, and a recorder it still held stopped.
core::Task<core::Status> undo_claim(std::string error) {
  if (auto left = reset_audio_manager()) co_await kill_and_reap_async(std::move(*left));
  co_return core::fail(std::move(error));
}

// The settings language a meeting's stored language stands for, when it is one of them.
std::optional<settings::AsrLanguage> meeting_language(const host::AppHandle& app, const std::optional<std::string>& meeting_id) {
  auto sessions = app.states ? app.states->try_state<sessions::SessionManagerState>() : nullptr;
  if (!sessions || !meeting_id) return std::nullopt;
  auto stored = settings::meeting_language_for_session(sessions->manager->store(), *meeting_id);
  if (!stored) return std::nullopt;
  if (stored->empty()) return settings::AsrLanguage::Auto;
  const summary::Language* entry = summary::normalize_language_code(*stored);
  if (!entry) return std::nullopt;
  return settings::from_string<settings::AsrLanguage>(entry->meeting_code);
}

core::Task<void> ask_for_audio(const std::shared_ptr<core::net::HttpClient>& client) {
  trace_out("[Screenpipe] Calling /audio/start and listing devices...");
  core::net::HttpRequest start;
  start.method = "POST";
  start.url = recorder_url("/audio/start");
  start.timeout = std::chrono::seconds(2);
  auto started = co_await client->send(std::move(start));
  if (!started) trace_out("[Screenpipe] /audio/start request failed (best effort): " + started.error().message);
  core::net::HttpRequest list;
  list.url = recorder_url("/audio/list");
  list.timeout = std::chrono::seconds(3);
  auto listed = co_await client->send(std::move(list));
  if (!listed) {
    trace_out("[Screenpipe] /audio/list request failed: " + listed.error().message);
    co_return;
  }
  if (!listed->success()) {
    trace_out("[Screenpipe] /audio/list returned status " + core::net::status_text(listed->status));
    co_return;
  }
  nlohmann::json devices = core::parse_json_bounded_or_discarded<nlohmann::json>(listed->body);
  if (devices.is_discarded()) {
    trace_out("[Screenpipe] Failed to parse /audio/list response: body is not JSON");
    co_return;
  }
  trace_out("[Screenpipe] /audio/list: " +
        (devices.is_array() ? fmt::format("{} device(s) visible", devices.size()) : std::string("unexpected response shape")));
}

}  // namespace

bool resolve_emit_partials(const core::TomlDocument& key_file) {
  if (auto value = settings::utf8_environment_variable("ASR_EMIT_PARTIALS")) {
    const std::string word = core::to_lower_ascii(core::trim(*value));
    return word == "1" || word == "true" || word == "yes" || word == "on";
  }
  return key_file.get_bool({"asr", "emit_partials"}).value_or(true);
}

core::Task<core::Status> start_recording(host::AppHandle app, settings::AsrTranscriptionSettings asr, StartTimings timings) {
  trace_out("[Screenpipe] start_recording() called");
  auto manager = audio_manager();
  auto left_running = QV_CO_TRY(claim(*manager));
  if (left_running) {
    co_await request_audio_stop();
    co_await kill_and_reap_async(std::move(*left_running));
  }
  auto key_file = read_api_keys_toml();
  if (!key_file) co_return co_await undo_claim(key_file.error().message);

  std::optional<std::string> meeting_id;
  auto sessions = app.states ? app.states->try_state<sessions::SessionManagerState>() : nullptr;
  if (sessions) meeting_id = co_await sessions->manager->current_session_id();
  if (auto language = meeting_language(app, meeting_id)) asr.primary_language = *language;
  {
    std::lock_guard lock(manager->mutex);
    manager->state.emit_partials = resolve_emit_partials(*key_file);
    manager->state.combine_input_output_stream = asr.combine_input_output_stream;
  }

  auto keys = std::make_shared<core::TomlDocument>(std::move(*key_file));
  auto build = [asr, keys] { return build_asr_launch_config(asr, *keys, asr.use_velterand_server); };
  auto config = co_await core::Runtime::global().run_blocking(std::move(build));
  if (!config) co_return co_await undo_claim(config.error().message);

  // The probe and the spawn block; the answer is wrapped, as the pool's results must have a
  // default value.
  auto launch = [config = *config] { return std::optional(spawn_screenpipe_sidecar(config)); };
  auto spawned = co_await core::Runtime::global().run_blocking(std::move(launch));
  if (!*spawned) co_return co_await undo_claim(spawned->error().message);
  core::ChildProcess child = std::move(**spawned);
  trace_out(fmt::format("[Screenpipe] Sidecar started with pid {}", child.pid()));

  auto healthy = co_await wait_for_recorder_health(child, timings.health);
  if (!healthy) {
    co_await kill_and_reap_async(std::move(child));
    co_return co_await undo_claim(healthy.error().message);
  }
  co_await ask_for_audio(local_http_client());
  trace_out(fmt::format("[Screenpipe] Starting WebSocket poll loop to ws://127.0.0.1:{}/ws/events", kRecorderPort));
  const settings::CloudSttMode mode = config->cloud_stt_mode;
  {
    std::lock_guard lock(manager->mutex);
    AudioManager& s = manager->state;
    s.cloud_stt_mode = mode;
    trace_out(fmt::format("[Screenpipe] transcript emit_partials={} combine_input_output_stream={} cloud_stt_mode={}",
                      s.emit_partials, s.combine_input_output_stream, mode_name(mode)));
    if (!s.emit_partials && mode != settings::CloudSttMode::Batch) {
      diagnostics::trace_line(
          "[Screenpipe] WARNING: emit_partials=false in realtime mode can make frontend transcript appear stalled until finals "
          "arrive",
          core::log::Level::Warn, diagnostics::TraceStream::Err);
    }
  }
  if (mode != settings::CloudSttMode::Realtime) co_await capture_initial_watermarks(*manager, timings.batch);
  std::shared_ptr<live_transcription::LiveTranscriptLines> lines;
  if (sessions && meeting_id) lines = open_meeting_lines(app, sessions->manager->store(), *meeting_id);
  if (mode != settings::CloudSttMode::Batch) {
    RealtimeStream stream;
    stream.app = app;
    stream.manager = manager;
    stream.lines = lines;
    stream.url = fmt::format("ws://127.0.0.1:{}/ws/events", kRecorderPort);
    stream.timings = timings.realtime;
    auto [cancel_tx, cancel_rx] = core::one_shot();
    auto task = host::join_for_app(app, run_realtime_loop(std::move(stream), std::move(cancel_rx)),
                                   host::TaskLength::UntilStopped);
    std::lock_guard lock(manager->mutex);
    manager->state.realtime_cancel = std::move(cancel_tx);
    manager->state.realtime_task = std::move(task);
  }
  if (mode != settings::CloudSttMode::Realtime) {
    bool marked = false;
    {
      std::lock_guard lock(manager->mutex);
      marked = manager->state.watermarks.has_value();
    }
    trace_out(fmt::format("[BatchPoller] Spawning batch poll loop (watermarks={})", marked ? "Some" : "None"));
    BatchPoller poller{app, manager, lines, timings.batch.poll_interval};
    auto [cancel_tx, cancel_rx] = core::one_shot();
    auto task = host::join_for_app(app, run_batch_poller(std::move(poller), std::move(cancel_rx)),
                                   host::TaskLength::UntilStopped);
    std::lock_guard lock(manager->mutex);
    manager->state.batch_cancel = std::move(cancel_tx);
    manager->state.batch_task = std::move(task);
  }
  {
    std::lock_guard lock(manager->mutex);
    manager->state.child = std::move(child);
  }
  trace_out("[Screenpipe] Recording started using sidecar-backed audio path");
  co_return core::ok();
}

}  // namespace quorvil::recorder_sidecar
