#include "recording/capture_start.h"

#include "core/join_handle.h"
#include "host/app_spawn.h"
#include "live_transcription/live_transcript_consumer.h"
#include "live_transcription/realtime_link.h"
#include "live_transcription/realtime_network.h"
#include "live_transcription/transcript_guard.h"
#include "recording/capture_services_state.h"
#include "recording/credit_preflight.h"
#include "storage/recording_files.h"

namespace quorvil::recording {

CaptureStartFailure capture_start_failure(const capture::AudioPipelineError& error) {
  using Kind = capture::AudioPipelineError::Kind;
  switch (error.kind) {
    case Kind::ScreenCapturePermission: return {"MACOS_SCREEN_CAPTURE_PERMISSION_REQUIRED", error.display()};
    case Kind::MicrophonePermissionDenied: return {"MACOS_MICROPHONE_PERMISSION_REQUIRED", error.display()};
    case Kind::MicrophoneMissing: return {"MACOS_MICROPHONE_MISSING", error.display()};
    case Kind::MicrophoneMissingOther: return {"WINDOWS_MICROPHONE_MISSING", error.display()};
    case Kind::MicrophoneUnavailable: return {"MACOS_MICROPHONE_UNAVAILABLE", error.display()};
    case Kind::AsrInsufficientCredit:
      return {std::string(kInsufficientCreditCode), std::string(kInsufficientCreditMessage)};
    default: break;
  }
  return {"ERROR", "Custom audio pipeline failed: " + error.display()};
}

core::Task<std::expected<StartedCapture, CaptureStartFailure>> start_own_capture(
    host::AppHandle app, CapturePlan plan, std::shared_ptr<std::atomic<bool>> stop) {
  auto services = app.states->try_state<CaptureServicesState>();
  if (!services || !services->services.audio) {
    co_return std::unexpected(CaptureStartFailure{"ERROR", "Custom audio pipeline failed: no audio backend"});
  }
  if (plan.live) {
    const auto rate = plan.config.sample_rate;
    plan.config.live_transcription = std::make_shared<live_transcription::RealtimeLink>(
        live_transcription::make_realtime_connector(*plan.live, plan.config.language, rate), rate,
        services->live_timing);
  }
  plan.config.capture_run = plan.run;
  std::optional<live_transcription::CaptureRunContext> context;
  if (plan.run) {
    context.emplace();
    context->identity = plan.run->identity;
  }
  auto started = co_await capture::start_audio_pipeline(std::move(plan.config), services->services, std::move(stop));
  if (!started) co_return std::unexpected(capture_start_failure(started.error()));
  StartedCapture out;
  out.handle = std::move(*started);
  out.run_context = std::move(context);
  co_return out;
}

void spawn_transcript_consumer(const host::AppHandle& app, const std::string& session_id, StartedCapture& started) {
  auto& handle = *started.handle;
  if (!handle.live_transcripts) return;
  live_transcription::ConsumerServices services;
  services.app = app;
  services.guard = app.states->try_state<live_transcription::TranscriptGuardState>();
  services.registry = app.states->try_state<live_transcription::CaptureTranscriptRegistry>();
  services.screen = app.states->try_state<live_transcription::ScreenSpeechContext>();
  auto context = started.run_context;
  // The consumer checks the registry for a run context; without one it can only stand on the
  // meeting id.
  if (!services.registry) context.reset();
  handle.live_lines = std::make_shared<live_transcription::LiveTranscriptLines>();
  if (handle.meeting_folder) {
    // A journal that cannot be made ends the capture like any failed write of its files.
    auto kept = handle.kept_pcm;
    auto journal = storage::LineJournal::create(storage::line_journal_path(*handle.meeting_folder));
    if (journal) {
      handle.live_lines->attach_journal(std::move(*journal), [kept](std::error_code ec) { kept->report_failure(ec); });
    } else {
      kept->report_failure(journal.error());
    }
  }
  live_transcription::LiveTranscriptConsumer consumer(std::move(services), handle.live_lines, std::move(context),
                                                      session_id);
  auto consuming = live_transcription::run_live_transcript_consumer(started.transcript_signal.gate(),
                                                                    std::move(consumer), handle.live_transcripts);
  handle.consumer = host::join_for_app(app, std::move(consuming), host::TaskLength::UntilStopped);
}

void register_capture_run(const host::AppHandle& app, const StartedCapture& started) {
  auto registry = app.states->try_state<live_transcription::CaptureTranscriptRegistry>();
  if (registry && started.run_context) registry->replace_current_capture(started.run_context);
}

}  // namespace quorvil::recording
