#include "selfcheck/ui_driver_dispatch.h"

#include <atomic>
#include <memory>

#include "core/log.h"
#include "core/one_shot.h"
#include "host/app_spawn.h"
#include "sealed_case/check_stages.h"
#include "sealed_case/stage_guards.h"
#include "sealed_case/ui_check_state.h"
#include "sealed_case/recording_ui_guard.h"
#include "sealed_case/whole_monitor_case.h"
#include "selfcheck/chat/chat_driver.h"
#include "selfcheck/native_import/import_driver.h"
#include "selfcheck/recording_ui/recording_ui_driver.h"
#include "selfcheck/session_workflows/workflow_driver.h"
#include "selfcheck/settings_recovery/settings_driver.h"
#include "selfcheck/ui_check_finish.h"
#include "selfcheck/ui_check_report_file.h"
#include "selfcheck/whole_monitor/whole_monitor_driver.h"

namespace quorvil::selfcheck {
namespace {

constexpr std::string_view kWelcomePrerequisite = R"JS(
// Called only once the case's native fixture has admitted the case. It goes past the first-run
// welcome through its real Skip button: it never seeds storage, dismisses errors or claims credit
// through private commands, and getting past the welcome is not the tour's acceptance.
if (typeof window.__quorvilStandaloneWelcomeReady !== 'function') {
  const visible = (element) => !!element && element.getClientRects().length > 0;
  const blocking = ['error-dialog', 'error-boundary-fallback', 'auth-offline', 'signin-button', 'invite-continue',
                    'invite-submit', 'quick-tour'];
  let skipped = false;
  window.__quorvilStandaloneWelcomeReady = () => {
    for (const id of blocking) {
      for (const element of document.querySelectorAll(`[data-testid="${id}"]`)) {
        if (visible(element)) throw new Error('standalone_welcome_prerequisite_blocked');
      }
    }
    const welcome = document.querySelector('[data-testid="first-time-welcome"]');
    if (!visible(welcome)) return true;
    for (const alert of welcome.querySelectorAll('[role="alert"]')) {
      if (visible(alert)) throw new Error('standalone_welcome_prerequisite_failed');
    }
    const skip = welcome.querySelector('[data-testid="welcome-skip-tour"]') ||
                 document.querySelector('[data-testid="welcome-skip-tour"]');
    if (!skipped && visible(skip) && !skip.disabled && skip.getAttribute('aria-disabled') !== 'true') {
      skipped = true;
      skip.click();
    }
    return false;
  };
}
)JS";

constexpr std::string_view kUiDriverDispatchLog = "quorvil::selfcheck::ui_driver";
constexpr std::string_view kCalendarLabel = "session-calendar";

// The shell's answer: -1 until it comes, then 1 for an ephemeral store and 0 for a persistent one.
using StoreAnswer = std::atomic<int>;
// The page's: -1 until it comes, then 1 when the driver was evaluated and 0 for an error.
using EvaluationAnswer = std::atomic<int>;

// The prerequisite, and after it the driver of the check that runs: the chat check's, or the
// session-workflows, settings-recovery, whole-monitor, recording UI or native import case's.
std::string driver_text() {
  std::string text(kWelcomePrerequisite);
  const auto state = sealed_case::ui_check_state();
  if (sealed_case::is_workflow_check_active()) {
    text += session_workflows::workflow_driver_script();
  } else if (sealed_case::is_settings_check_active()) {
    text += settings_recovery::settings_driver_script();
  } else if (sealed_case::whole_monitor_check_active()) {
    text += whole_monitor_driver_script();
  } else if (sealed_case::recording_ui_check_active()) {
    text += recording_ui::recording_ui_driver_script();
  } else if (state && state->native_import) {
    text += native_import::native_import_driver_script();
  } else if (state && state->mode == sealed_case::kChatCheckMode) {
    text += chat::chat_driver_script();
  }
  return text;
}

// The session-workflows check's calendar window: proven private in a first run, else an
// unexpected action of the check, which its stage then ends with; only a private one is driven.
bool admit_calendar_page(bool ephemeral) {
  auto state = sealed_case::lock_session_workflows_state();
  if (!state) return false;
  if (ephemeral && !(*state)->readback) {
    (*state)->progress.calendar_private_webview = true;
    return true;
  }
  sealed_case::count_workflow_unexpected(**state, "workflows_calendar_private_required");
  return false;
}

// The settings-recovery case's settings and profile windows: what their stores proved to be.
void note_settings_case_page(std::string_view label, bool ephemeral) {
  auto state = sealed_case::lock_settings_recovery_state();
  if (!state) return;
  (label == "settings" ? (*state)->settings_webview_private : (*state)->profile_webview_private) = ephemeral;
}

}  // namespace

std::string_view welcome_prerequisite_script() { return kWelcomePrerequisite; }

core::Task<std::optional<std::string>> probe_ui_window(host::AppHandle app, std::string label,
                                                       std::chrono::steady_clock::duration limit) {
  auto [sender, answered] = core::one_shot();
  auto answer = std::make_shared<StoreAnswer>(-1);
  // The shell's closure holds the only sending side: dropped unanswered, it ends the wait.
  auto signal = std::make_shared<core::OneShotSender>(std::move(sender));
  app.shell->probe_private_store(label, [answer, signal](bool ephemeral) {
    answer->store(ephemeral ? 1 : 0);
    signal->send();
  });
  signal.reset();
  const bool in_time = co_await answered.wait_for(limit);
  const int value = answer->load();
  if (!in_time || value < 0) co_return "private_webview_probe_failed";
  const bool ephemeral = value == 1;
  if (label == kCalendarLabel) {
    if (!admit_calendar_page(ephemeral)) co_return std::nullopt;
  } else {
    if (label == "settings" || label == "profile") note_settings_case_page(label, ephemeral);
    sealed_case::update_ui_check_state([&](sealed_case::UiCheckState& state) {
      if (label == "chatbot") state.report.private_webview = ephemeral;
      ++state.webview_probes;
      (void)write_ui_check_report(state);
    });
    if (!ephemeral) co_return "private_webview_required";
  }
  auto [evaluated_sender, evaluated] = core::one_shot();
  auto evaluation = std::make_shared<EvaluationAnswer>(-1);
  auto done = std::make_shared<core::OneShotSender>(std::move(evaluated_sender));
  app.shell->evaluate_script(label, driver_text() + "\nreturn true;",
                             [evaluation, done](core::Result<core::Json> outcome) {
                               if (!outcome) {
                                 core::log::warn(kUiDriverDispatchLog, "the UI check's driver could not be evaluated",
                                                 {{"error", outcome.error().message}});
                               }
                               evaluation->store(outcome ? 1 : 0);
                               done->send();
                             });
  done.reset();
  co_await evaluated.wait();
  // Left unanswered, the script never ran: the program is ending (a signal, or the run's own
  // finish), and its end is the run's verdict, not this dispatch.
  if (evaluation->load() == 0) co_return "ui_driver_dispatch_failed";
  co_return std::nullopt;
}

void probe_and_dispatch_ui_driver(host::AppHandle app, std::string label, std::chrono::steady_clock::duration limit) {
  host::spawn_for_app(app, [](host::AppHandle app, std::string label,
                              std::chrono::steady_clock::duration limit) -> core::Task<void> {
    if (auto failure = co_await probe_ui_window(app, label, limit)) co_await finish_ui_check(app, *failure, false);
  }(app, std::move(label), limit), host::TaskLength::UntilStopped);
}

}  // namespace quorvil::selfcheck
