// The one task that carries a capture case of the UI self-check from start to verdict: it waits
// until the chat window is proven private, the account restored and the copy's resources its
// own (rewriting the capture report with each look), sets the English speech locale for a
// recording-type first run, runs the case (its own flow, or the operation of a case that runs
// as one) and hands its verdict to the finish.
#pragma once

#include <chrono>
#include <functional>

#include "core/runtime.h"
#include "host/app_handle.h"
#include "selfcheck/capture/delegated_cases.h"
#include "selfcheck/capture/recording_case_flow.h"
#include "selfcheck/reliability/reliability_case_flow.h"

namespace quorvil::selfcheck {

struct CaptureCheckPlan {
  std::chrono::steady_clock::duration readiness{std::chrono::seconds(120)};
  std::chrono::steady_clock::duration poll{std::chrono::milliseconds(200)};
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  RecordingCaseServices recording = recording_case_services();
  ReliabilityCaseServices reliability = reliability_case_services();
  DelegatedCaseOperations delegated = delegated_case_operations();
};

core::Task<void> run_capture_check(host::AppHandle app, CaptureCheckPlan plan = {});

// Spawns the task when a capture case is installed, at most once in a process.
void spawn_capture_check_once(const host::AppHandle& app);

}  // namespace quorvil::selfcheck
