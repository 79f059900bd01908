#include "selfcheck/capture/capture_finish.h"

#include <atomic>

#include "sealed_case/ui_check_state.h"
#include "sealed_case/whole_monitor_case.h"
#include "selfcheck/capture/capture_report.h"

namespace quorvil::selfcheck {
namespace {

std::atomic<bool>& finish_taken() {
  static std::atomic<bool> taken{false};
  return taken;
}

std::optional<core::Status> change_under_case_lock(std::optional<bool> private_webview,
                                                   const std::function<void(sealed_case::UiCheckCase&)>& change) {
  std::optional<core::Status> written;
  sealed_case::update_ui_check_case([&](sealed_case::UiCheckCase& record) {
    if (private_webview) record.private_webview = *private_webview;
    change(record);
    written = write_capture_report(record);
  });
  return written;
}

}  // namespace

std::optional<core::Status> change_capture_report(const std::function<void(sealed_case::UiCheckCase&)>& change) {
  std::optional<core::Status> written;
  const bool with_state = sealed_case::update_ui_check_state(
      [&](sealed_case::UiCheckState& state) { written = change_under_case_lock(state.report.private_webview, change); });
  if (!with_state) written = change_under_case_lock(std::nullopt, change);
  return written;
}

core::Task<void> finish_capture_check(host::AppHandle app, std::string phase, bool passed,
                                      std::optional<core::Json> result,
                                      std::chrono::steady_clock::duration stop_limit) {
  if (finish_taken().exchange(true)) co_return;
  // Every lease the whole-monitor case handed out fails from here on.
  if (sealed_case::whole_monitor_check_active()) sealed_case::close_whole_monitor_case();
  const bool sidecar_stopped = co_await stop_owned_agent_service(stop_limit);
  bool judged = false;
  auto written = change_capture_report([&](sealed_case::UiCheckCase& record) {
    record.result = std::move(result);
    record.sidecar_stopped = sidecar_stopped;
    record.passed = record.release_build && record.isolated_state && record.private_webview && record.auth_restored &&
                    passed && record.sidecar_stopped && record.resources_contained;
    record.phase = record.passed ? "complete" : phase;
    judged = record.passed;
  });
  // Without a record nothing could be written: the run has not passed.
  const int code = written && *written && judged ? 0 : 1;
  app.shell->request_exit(code);
}

void rearm_capture_finish() { finish_taken().store(false); }

}  // namespace quorvil::selfcheck
