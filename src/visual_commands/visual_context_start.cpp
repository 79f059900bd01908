#include "visual_commands/visual_context_start.h"

#include <utility>

#include "account/auth_state.h"
#include "core/log.h"
#include "core/version.h"
#include "diagnostics/diagnostics_log.h"
#include "host/check_seam.h"
#include "settings/api_keys_config.h"
#include "visual/capture_texts.h"
#include "visual/decision_evaluation.h"
#include "visual/screen_context_client.h"
#include "visual/visual_options.h"
#include "visual/visual_store.h"
#include "visual_commands/decision_task.h"
#include "visual_commands/product_decision_client.h"
#include "visual_commands/screen_context_report.h"

namespace quorvil::visual_commands {
namespace {

constexpr std::string_view kStartLog = "quorvil_lib::commands::visual_context";

core::Json monitor_details(const ScreenshotSource& source) {
  const auto* monitor = std::get_if<visual::CaptureMonitor>(&source);
  return monitor ? visual::monitor_json(*monitor) : core::Json(nullptr);
}

}  // namespace

core::Result<std::string> account_token(const host::AppHandle& app) {
  auto auth = app.states ? app.states->try_state<account::AuthState>() : nullptr;
  if (!auth || !auth->token_store) return core::fail(std::string(visual::kSignInForScreenContext));
  auto token = auth->token_store->load();
  if (!token) return std::unexpected(std::move(token.error()));
  if (!*token) return core::fail(std::string(visual::kSignInForScreenContext));
  return std::move(**token);
}

void log_visual_session_started(visual::VisualContextSession& session) {
  session.full_diagnostics = diagnostics::full_diagnostics_enabled();
  if (!visual::writes_details(session)) return;
  visual::log_visual_session_event(session, "started", {{"timestampSource", "finalized_audio_clock"}});
}

core::Result<std::string> screen_context_token(const host::AppHandle& app, const visual::CaptureContext& context,
                                               bool live_transcription, bool os_checks) {
  if (!live_transcription) return core::fail(std::string(kLiveTranscriptionRequired));
  auto token = account_token(app);
  if (!token) return std::unexpected(std::move(token.error()));
  if (!context.screen) return core::fail(std::string(visual::kCaptureFailed));
  if (os_checks) {
    QV_TRY(visual::ensure_screenshot_os_supported());
    QV_TRY(visual::ensure_screen_capture_permission(context));
  }
  return std::move(*token);
}

core::Result<std::shared_ptr<DecisionClient>> make_decision_client(const std::string& token,
                                                                   const commands::DecisionOptions& options) {
  auto base = settings::resolve_server_base_url();
  if (!base) return std::unexpected(std::move(base.error()));
  auto made = visual::screen_context_decide_url(*base, token);
  if (!made) return std::unexpected(std::move(made.error()));
  auto installed = visual::init_screen_context_client(std::move(*made), options);
  if (!installed) return std::unexpected(std::move(installed.error()));
  return std::make_shared<ProductDecisionClient>(std::move(*installed));
}

core::Result<PreparedCapture> prepare_visual_capture(const host::AppHandle& app, const PreparationRequest& request) {
  const auto context = capture_context(app);
  auto token = screen_context_token(app, context, request.live_transcription,
                                    request.strict || request.source_text != kAutomaticSourceId);
  if (!token) return std::unexpected(std::move(token.error()));
  auto source = resolve_screenshot_source(context, request.source_text);
  if (!source) return std::unexpected(std::move(source.error()));
  auto client = make_decision_client(*token, request.options);
  if (!client) return std::unexpected(std::move(client.error()));
  return PreparedCapture{.source = std::move(*source), .client = std::move(*client)};
}

core::Task<std::optional<PreparedCapture>> prepare_recording_visual_context(host::AppHandle app,
                                                                            PreparationRequest request) {
  auto job = [app, request]() -> std::optional<core::Result<PreparedCapture>> {
    try {
      return prepare_visual_capture(app, request);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  auto prepared = co_await core::Runtime::global().run_blocking(std::move(job));
  core::Result<PreparedCapture> outcome = prepared ? std::move(*prepared) : core::fail(std::string(kCouldNotPrepareCapture));
  if (outcome) co_return std::move(*outcome);
  core::log::warn(kStartLog, "Screen-context preparation failed", {{"error", outcome.error().message}});
  report_screen_context_unavailable(app, request.session_id, outcome.error(), request.strict);
  co_return std::nullopt;
}

core::Status start_visual_context_session(const host::AppHandle& app, const std::string& session_id,
                                          ScreenshotSource source, std::shared_ptr<DecisionClient> client,
                                          bool ai_enabled, bool paused, const commands::DecisionOptions& options) {
  auto dir = visual::visual_context_dir_for_session(session_id);
  if (!dir) return std::unexpected(std::move(dir.error()));
  auto session = std::make_shared<visual::LockedVisualSession>();
  session->session = visual::new_visual_capture_session(*dir);
  auto& fresh = session->session;
  log_visual_session_started(fresh);
  visual::persist_visual_options(fresh, options);
  if (paused || !ai_enabled) visual::pause_visual_frame_buffer(fresh);
  if (visual::writes_details(fresh)) {
    visual::log_visual_session_event(fresh, "meeting_capture_started",
                                     {{"sessionId", session_id},
                                      {"appVersion", std::string(core::kAppVersion)},
                                      {"monitor", monitor_details(source)},
                                      {"samplingIntervalMs", kSamplingIntervalMs},
                                      {"localPreviewWidth", visual::kPreviewWidth},
                                      {"localPreviewHeight", visual::kPreviewHeight},
                                      {"logSchema", 2}});
  }
  auto runtime = std::make_unique<ScreenContextRuntime>(session_id, *dir, std::move(session));
  runtime->source = std::move(source);
  runtime->options = options;
  runtime->decision_client = std::move(client);
  runtime->screenshot_byte_cap = screenshot_byte_cap(options);
  runtime->ai_enabled = ai_enabled;
  runtime->paused = paused;
  auto& state = app.states->state<VisualContextState>();
  {
    core::PoisonableMutex::Guard slot(state.lock);
    if (slot.poisoned()) return core::fail(std::string(kStateUnavailable));
    state.runtime = std::move(runtime);  // the earlier runtime is torn down as it goes
  }
  const bool zav_by_default = options.provider == commands::DecisionProvider::Zav;
  // The start and the default model of the meeting's screen context may be watched.
  host::check_seam().observe_screen_context_start(session_id, zav_by_default);
  return core::ok();
}

}  // namespace quorvil::visual_commands
