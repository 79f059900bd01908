/*
 * Runs the start-up steps in the fixed order given by setup_app. Several steps look up managed
 * state and do nothing when it is absent, so those states must be managed before setup_app is
 * called. Failures in launch at login, the native hooks and the tool registration are logged and
 * start-up goes on; a failed deep-link delivery ends it with an error. Long-running loops are
 * spawned and not waited for, and two small parsers turn raw text into the bridge token and the
 * debug port.
 */
#include "app/setup_hook.h"

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>

#include "calendars/calendar_sync.h"
#include "core/environment.h"
#include "core/log.h"
#include "core/text.h"
#include "desktop/desktop_hover.h"
#include "desktop/launch_at_login.h"
#include "desktop/widget_gestures.h"
#include "desktop/window_layout.h"
#include "detection_commands/reminder_loop.h"
#include "detection_commands/detection_runtime.h"
#include "host/app_spawn.h"
#include "host/check_seam.h"
#include "local_servers/debug_http.h"
#include "local_servers/kestro_bridge.h"
#include "office_runtime/office_runtime.h"
#include "recording/capture_tools.h"
#include "sharing/deep_link_delivery.h"
#include "tools/tool_registry.h"
#include "vocabulary/markitdown_probe.h"

namespace quorvil::app {
namespace {

constexpr std::string_view kSetupHookLog = "quorvil::app::setup_hook";
constexpr std::chrono::seconds kToolRegistrationLimit{30};

void step_launch_at_login(const SetupValues& values) {
  // A check run must leave the person's login item as it is, so either condition skips the step
  // before a service is even made.
  if (values.ui_check_mode || host::check_seam().keep_login_item_untouched()) return;
  // A service supplied in the values takes precedence; the platform's own is made only when none
  // is given.
  std::shared_ptr<platform::LoginItemService> service = values.login_item;
  if (!service) service = desktop::make_login_item_service();
  if (auto done = desktop::setup_launch_at_login(*service); !done) {
    core::log::warn(kSetupHookLog, "Could not set up launch at login", {{"error", done.error().message}});
  }
}

void step_native_hooks(const host::AppHandle& app) {
  // The two hooks are independent: when the mouse monitor fails, the hover is still installed.
  if (auto monitor = desktop::install_widget_mouse_monitor(app); !monitor) {
    core::log::warn(kSetupHookLog, "Could not initialize widget gestures", {{"error", monitor.error().message}});
  }
  if (auto hover = desktop::install_desktop_hover(app); !hover) {
    core::log::warn(kSetupHookLog, "Could not initialize native desktop hover", {{"error", hover.error().message}});
  }
}

// The token is never logged or printed.
void step_companion_bridge(const host::AppHandle& app, const SetupValues& values) {
  // Three outcomes: no value means no bridge and no message, a token that is too short is reported
  // on standard error, and a valid one starts the bridge. The outer optional is unwrapped first,
  // then the result inside it.
  auto token = companion_bridge_token(values.bridge_token ? values.bridge_token->c_str() : nullptr);
  if (!token) return;
  if (!*token) {
    std::fputs(fmt::format("{}\n", token->error().message).c_str(), stderr);
    return;
  }
  local_servers::start_kestro_bridge(std::move(**token), app);
}

void step_debug_server(const SetupValues& values) {
  if (!values.developer_mode) return;
  const auto port = core::environment_variable("QUORVIL_DEBUG_HTTP_PORT");
  local_servers::start_debug_http_server(debug_http_port(port ? port->c_str() : nullptr));
}

// Looked for once in the background; the front end learns the outcome from "runtime:status".
void step_document_runtime(const host::AppHandle& app) {
  if (app.states->try_state<office_runtime::OfficeRuntimeState>()) {
    host::spawn_for_app(app, office_runtime::ensure_office_runtime(app));
  }
}

// Runs for the life of the process.
void step_meeting_detection(const host::AppHandle& app) {
  if (auto state = app.states->try_state<detection_commands::MeetingDetectionState>()) {
    // The calendar reminder runs beside the poll over the connected calendars' events.
    if (auto integrations = app.states->try_state<calendars::CalendarIntegrations>()) {
      // The state is copied here and moved only in the call below, because the reminder loop and
      // the detection loop share it.
      detection_commands::spawn_calendar_reminder_loop(app, state, std::move(integrations));
    }
    detection_commands::spawn_meeting_detection_loop(app, std::move(state));
  }
}

// One sync loop per configured calendar provider, for the life of the process.
void step_calendar_sync(const host::AppHandle& app) {
  auto integrations = app.states->try_state<calendars::CalendarIntegrations>();
  if (!integrations) return;
  for (auto provider : {calendars::CalendarProvider::Google, calendars::CalendarProvider::Outlook}) {
    // A provider whose slot holds anything but a ConfiguredProvider gets no loop.
    if (std::holds_alternative<calendars::ConfiguredProvider>(integrations->slot(provider).config)) {
      host::spawn_for_app(app, calendars::run_calendar_sync_loop(app, integrations, provider),
                          host::TaskLength::UntilStopped);
    }
  }
}

void step_event_bridge(const host::AppHandle& app, const SetupValues& values) {
  if (!values.events) return;
  // subscribe() is evaluated here and not inside the task, so the subscription dates from this
  // step however late the bridge first runs.
  host::spawn_for_app(app, run_event_bridge(app, values.events->subscribe()), host::TaskLength::UntilStopped);
}

// Says on standard output which Python can run the document converter; waited for by nobody.
void step_converter_probe() {
  core::Runtime::global().spawn([]() -> core::Task<void> {
    auto probe = [] {
      vocabulary::probe_markitdown_runtime();
      return true;
    };
    // Run as blocking work so that the probe does not hold up a thread that serves coroutines. The
    // constant true is a result nobody reads.
    co_await core::Runtime::global().run_blocking(std::move(probe));
  }());
}

}  // namespace

// nullopt stands for no usable value, that is null or invalid UTF-8, while a token that is too
// short is an error the caller reports.
std::optional<core::Result<std::string>> companion_bridge_token(const char* value) {
  if (!value || !core::is_valid_utf8(value)) return std::nullopt;
  std::string token(value);
  if (token.size() < kCompanionTokenMinBytes) {
    return core::Result<std::string>(core::fail("Kestro bridge token must contain at least 32 characters"));
  }
  return core::Result<std::string>(std::move(token));
}

// Accepts a decimal port with surrounding white space and one leading plus: " +8080\n" gives 8080.
// Anything else falls back to the default, such as "80a", "++80", "-1", "0" or "65536".
std::uint16_t debug_http_port(const char* value) {
  if (!value) return kDefaultDebugHttpPort;
  std::string_view text(value);
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return kDefaultDebugHttpPort;
  unsigned port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefaultDebugHttpPort;
    port = port * 10 + static_cast<unsigned>(c - '0');
    // Tested after each digit, so port is at most 65535 before the next one and the product stays
    // below 655360, however long the text is. "65536" passes through 6553 and is rejected at its
    // last digit.
    if (port > 65535) return kDefaultDebugHttpPort;
  }
  if (port == 0 || port > 65535) return kDefaultDebugHttpPort;
  return static_cast<std::uint16_t>(port);
}

// Registered before the first command can call them. Nothing calls a tool yet, so the
// registration waits for no call; the deadline only bounds a fault.
void register_application_tools(const host::AppHandle& app) {
  auto state = app.states->try_state<tools::McpServerState>();
  if (!state) return;
  auto add_both = [](host::AppHandle app, std::shared_ptr<tools::McpServerState> state) -> core::Task<void> {
    co_await tools::register_tool(*state, recording::make_capture_start_tool(app));
    co_await tools::register_tool(*state, recording::make_capture_stop_tool(app));
  };
  // Start-up waits here until both tools are registered or the limit passes. They are added one
  // after the other, so after a failure the start tool may be present without the stop tool.
  auto added = core::Runtime::global().block_on(add_both(app, std::move(state)), kToolRegistrationLimit);
  if (!added) core::log::warn(kSetupHookLog, "Could not register the capture tools", {{"error", added.error().message}});
}

// The numbers beside the calls give the order of the steps, which a new step has to fit into.
core::Status setup_app(const host::AppHandle& app, const SetupValues& values) {
  step_launch_at_login(values);                 // 1
  step_calendar_sync(app);                      // 2
  step_native_hooks(app);                       // 3, 4
  desktop::lay_out_initial_windows(app);                 // 5
  // 6: what is to run beside the first windows starts here.
  host::check_seam().start_beside_first_windows(app);
  // The only step whose error is returned: when it fails, steps 8 to 14 and the converter probe do
  // not run.
  QV_TRY(sharing::start_deep_link_delivery(app));        // 7
  register_application_tools(app);              // 8
  step_companion_bridge(app, values);                   // 9
  // 10: calendar reminders start here once calendars exist.
  step_meeting_detection(app);                  // 11
  step_debug_server(values);                    // 12
  step_document_runtime(app);                   // 13
  step_event_bridge(app, values);               // 14
  step_converter_probe();
  return core::ok();
}

}  // namespace quorvil::app
