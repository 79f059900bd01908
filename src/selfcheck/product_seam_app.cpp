// What the self-checks answer at the application's start, its pages and its windows: the UI
// self-check's deadlines and capture case beside the first windows, the screen-capture cases'
// fixture pages, the page drivers started when a driven window's page loads, the native import
// check's count of drops and its judgement of the file chooser, and the recording UI case's
// reader of a meeting's screenshots; the UI self-check's root and its exit status.
#include "selfcheck/product_seam.h"

#include "host/app_spawn.h"
#include "sealed_case/ui_check_case.h"
#include "sealed_case/stage_guards.h"
#include "sealed_case/recording_ui_guard.h"
#include "sealed_case/ui_check_state.h"
#include "selfcheck/capture/capture_check_run.h"
#include "selfcheck/capture_hand_over.h"
#include "selfcheck/fixture_pages.h"
#include "selfcheck/native_drop_observation.h"
#include "selfcheck/native_import/picker_judgement.h"
#include "selfcheck/ui_check_deadlines.h"
#include "selfcheck/ui_driver_dispatch.h"
#include "shell/bridge/bridge.h"
#include "visual/visual_evidence.h"

namespace quorvil::selfcheck {
namespace {

// The application's own page: served under its scheme, or through http(s) on a local host.
bool is_local_application_page(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return false;
  const std::string_view scheme = url.substr(0, scheme_end);
  if (scheme != "http" && scheme != "https" && scheme != shell::kPageScheme) return false;
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  const std::string_view host = authority.substr(0, authority.find(':'));
  return host == "localhost" || host == std::string(shell::kPageScheme) + ".localhost";
}

}  // namespace

// A UI self-check run ends failed at its deadline unless its finish came first: the chat
// check's or the native import check's; a capture case keeps deadlines of its own. The in-app
// self-check drivers start here in the UI self-check mode.
void ProductSeam::start_beside_first_windows(const host::AppHandle& app) {
  const auto state = sealed_case::ui_check_state();
  if (state && !capture_hand_over()) {
    host::spawn_for_app(app, state->native_import ? watch_native_import_deadline(app) : watch_ui_deadline(app),
                        host::TaskLength::UntilStopped);
  }
  spawn_capture_check_once(app);
}

// A screen-capture case of the UI self-check shows its fixture page under a scheme of its own.
std::vector<shell::PrivateScheme> ProductSeam::private_page_schemes() {
  std::vector<shell::PrivateScheme> schemes;
  if (auto state = sealed_case::ui_check_state()) {
    if (auto which = ui_check_case_of(state->scenario)) {
      if (auto scheme = fixture_scheme_of(*which)) {
        schemes.push_back(fixture_private_scheme(*scheme, [which] { return which; }));
      }
    }
  }
  return schemes;
}

void ProductSeam::observe_page_loaded(host::AppHandle app, std::string_view window, std::string_view url) {
  // The session-workflows check also drives the calendar window.
  const bool calendar = window == "session-calendar" && sealed_case::is_workflow_check_active();
  // The settings-recovery check drives the settings and profile windows.
  const bool utility = (window == "settings" || window == "profile") && sealed_case::is_settings_check_active();
  if (window != "chatbot" && !calendar && !utility) return;
  const bool checking = sealed_case::update_ui_check_state([&](sealed_case::UiCheckState& state) {
    if (window == "chatbot") state.chat_page_url = url;
  });
  if (!checking) return;
  if (!is_local_application_page(url)) return;
  probe_and_dispatch_ui_driver(app, std::string(window));
}

void ProductSeam::observe_files_dropped(std::string_view window, std::span<const std::string> paths) {
  observe_native_drop(window, paths);
}

std::optional<std::uint64_t> ProductSeam::admit_file_choice(std::string_view window) {
  return native_import::admit_picker_call(window);
}

void ProductSeam::observe_files_chosen(std::uint64_t ticket, std::span<const std::string> chosen) {
  native_import::judge_picker_call(ticket, chosen);
}

// The recording UI case's resume compares later screenshots with the ones shown before it.
void ProductSeam::observe_screen_context_registered() {
  sealed_case::install_resume_reference_loader(
      [](std::string_view session_id) -> core::Result<std::set<std::string>> {
        auto references = QV_TRY(visual::load_visual_replay_evidence(session_id));
        return visual::visual_reference_set(references);
      });
}

// A self-check never hands itself to a running Quorvil of the desktop session.
std::optional<std::filesystem::path> ProductSeam::watched_run_root() {
  if (auto check = sealed_case::ui_check_state()) return check->data_root;
  return std::nullopt;
}

// A UI self-check ended by a signal before its finish judged it has not passed: its status
// must not read as a pass.
int ProductSeam::settle_exit_status(int status) {
  if (auto check = sealed_case::ui_check_state(); status == 0 && check) {
    const auto capture = sealed_case::ui_check_case();
    if (!(capture ? capture->passed : check->report.passed)) status = 1;
  }
  return status;
}

}  // namespace quorvil::selfcheck
