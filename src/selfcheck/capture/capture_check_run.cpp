#include "selfcheck/capture/capture_check_run.h"

#include <atomic>

#include "host/app_spawn.h"
#include "sealed_case/ui_check_case.h"
#include "sealed_case/ui_check_state.h"
#include "selfcheck/capture/capture_finish.h"
#include "selfcheck/capture/capture_fixture_locale.h"
#include "selfcheck/capture/capture_report.h"
#include "selfcheck/check_code.h"
#include "selfcheck/contained_paths.h"
#include "selfcheck/ui_check_words.h"
#include "storage/account_scope.h"

namespace quorvil::selfcheck {
namespace {

using recording::CaptureSource;

struct Readiness {
  bool installed = false;
  bool ready = false;
};

// One look: the three flags stored and the report written under the check state's lock and then
// the case record's.
Readiness readiness_poll() {
  Readiness seen;
  const auto copy = sealed_case::ui_check_state();
  if (!copy) return seen;
  seen.installed = true;
  const bool contained = runtime_contained(copy->app_copy);
  sealed_case::update_ui_check_state([&](sealed_case::UiCheckState& state) {
    const auto active = storage::active_account_scope();
    const bool signed_in = active && *active >= 1;
    bool restored = signed_in;
    if (!state.recorded_account) {
      if (signed_in) state.recorded_account = active;
    } else {
      restored = signed_in && state.recorded_account == active;
    }
    const bool private_webview = state.report.private_webview;
    sealed_case::update_ui_check_case([&](sealed_case::UiCheckCase& record) {
      record.resources_contained = contained;
      record.auth_restored = restored;
      record.private_webview = private_webview;
      (void)write_capture_report(record);
    });
    seen.ready = contained && restored && private_webview;
  });
  return seen;
}

bool sets_locale(UiCheckCase which) {
  switch (which) {
    case UiCheckCase::CaptureVisual:
    case UiCheckCase::CaptureSession:
    case UiCheckCase::SessionWorkflows:
    case UiCheckCase::SettingsRecovery:
      return false;
    default:
      return true;
  }
}

std::optional<CaptureSource> recording_source(UiCheckCase which) {
  switch (which) {
    case UiCheckCase::RecordingSystem:
      return CaptureSource::System;
    case UiCheckCase::RecordingMicrophone:
      return CaptureSource::Microphone;
    case UiCheckCase::RecordingMix:
      return CaptureSource::Mix;
    default:
      return std::nullopt;
  }
}

// The reliability cases: the three soaks and the interruption.
std::optional<ReliabilityKind> reliability_kind(UiCheckCase which) {
  switch (which) {
    case UiCheckCase::RecordingSoak:
      return ReliabilityKind::Soak;
    case UiCheckCase::RecordingSoakSystem:
      return ReliabilityKind::SoakSystem;
    case UiCheckCase::RecordingSoakLong:
      return ReliabilityKind::SoakLong;
    case UiCheckCase::RecordingInterruption:
      return ReliabilityKind::Interruption;
    default:
      return std::nullopt;
  }
}

core::Task<core::Result<CaseVerdict>> run_reliability_check(host::AppHandle app, ReliabilityKind kind,
                                                    const sealed_case::UiCheckCase& record, const CaptureCheckPlan& plan) {
  auto report = co_await run_reliability_case(std::move(app), record.root, record.readback, kind, plan.reliability);
  if (!report) co_return std::unexpected(report.error());
  CaseVerdict verdict;
  try {
    verdict.result = reliability_report_value(*report);
    (void)verdict.result.dump();
  } catch (const std::exception&) {
    co_return check_failure("capture_report_invalid");
  }
  verdict.passed =
      report->passed && report->phase == "complete" && reliability_report_accepts(*report, record.readback, kind);
  co_return verdict;
}

core::Task<void> fail(host::AppHandle app, std::string_view phase) {
  co_await finish_capture_check(std::move(app), std::string(phase), false, std::nullopt);
}

// The case's flow, its report as the result and the verdict of its rule.
core::Task<core::Result<CaseVerdict>> run_case(host::AppHandle app, UiCheckCase which, sealed_case::UiCheckCase record,
                                               const CaptureCheckPlan& plan) {
  if (is_delegated_case(which)) {
    co_return co_await run_delegated_case(std::move(app), which, record.root, record.readback, plan.delegated);
  }
  if (const auto kind = reliability_kind(which)) co_return co_await run_reliability_check(std::move(app), *kind, record, plan);
  const auto source = recording_source(which);
  if (!source) co_return check_failure("not_part_of_this_build");
  auto report = co_await run_recording_case(app, record.root, record.readback, *source, plan.recording);
  if (!report) co_return std::unexpected(report.error());
  // The report's record always converts; a failure to would end the case here.
  CaseVerdict verdict;
  try {
    verdict.result = recording::serialize_recording_report(*report);
  } catch (const std::exception&) {
    co_return check_failure("capture_report_invalid");
  }
  verdict.passed = report->passed && report->phase == "complete" &&
                   recording::recording_report_passed(*report, record.readback, *source);
  co_return verdict;
}

}  // namespace

core::Task<void> run_capture_check(host::AppHandle app, CaptureCheckPlan plan) {
  const auto deadline = plan.now() + plan.readiness;
  while (true) {
    const Readiness seen = readiness_poll();
    if (!seen.installed) {
      co_await fail(app, "capture_state_missing");
      co_return;
    }
    if (seen.ready) break;
    if (plan.now() >= deadline) {
      co_await fail(app, "capture_readiness_timeout");
      co_return;
    }
    co_await core::sleep_for(plan.poll);
  }
  const auto record = sealed_case::ui_check_case();
  const auto which = record ? ui_check_case_of(record->which) : std::nullopt;
  if (!which) {
    co_await fail(app, "capture_state_missing");
    co_return;
  }
  if (!record->readback && sets_locale(*which)) {
    const auto state = sealed_case::ui_check_state();
    auto locale = prepare_capture_locale(app, record->root, state ? state->recorded_account : std::nullopt);
    if (!locale) {
      co_await fail(app, locale.error().message);
      co_return;
    }
  }
  auto verdict = co_await run_case(app, *which, *record, plan);
  if (!verdict) {
    co_await fail(app, verdict.error().message);
    co_return;
  }
  co_await finish_capture_check(app, "capture_contract_failed", verdict->passed, std::move(verdict->result));
}

void spawn_capture_check_once(const host::AppHandle& app) {
  static std::atomic<bool> spawned{false};
  if (!sealed_case::ui_check_case() || spawned.exchange(true)) return;
  host::spawn_for_app(app, run_capture_check(app), host::TaskLength::UntilStopped);
}

}  // namespace quorvil::selfcheck
