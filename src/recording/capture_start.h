// Starting the own capture pipeline of a meeting with its live transcription, and the live
// transcript consumer that waits for the start signal before it shows anything.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "capture/audio_pipeline.h"
#include "host/app_handle.h"
#include "live_transcription/capture_registry.h"
#include "recording/capture_plan.h"
#include "recording/start_signal.h"

namespace quorvil::recording {

struct CaptureStartFailure {
  std::string code;
  std::string message;
};

// The pipeline error as the "error" event and the answer word it.
CaptureStartFailure capture_start_failure(const capture::AudioPipelineError& error);

struct StartedCapture {
  std::unique_ptr<capture::AudioPipelineHandle> handle;
  std::optional<live_transcription::CaptureRunContext> run_context;
  StartSignal transcript_signal;
};

// Starts the pipeline on the managed capture services; `stop` raised during the start ends it.
core::Task<std::expected<StartedCapture, CaptureStartFailure>> start_own_capture(
    host::AppHandle app, CapturePlan plan, std::shared_ptr<std::atomic<bool>> stop);

// Spawns the live transcript consumer into the handle; it waits for `transcript_signal`.
void spawn_transcript_consumer(const host::AppHandle& app, const std::string& session_id, StartedCapture& started);

// Names this run as the one whose live lines may be shown and stored.
void register_capture_run(const host::AppHandle& app, const StartedCapture& started);

}  // namespace quorvil::recording
