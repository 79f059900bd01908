// Between the GTK shell and its pages: events sent to the pages, scripts run in them, and
// the bridge calls they make with their answers.
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "shell/bridge/bridge_script.h"
#include "shell/gtk/gtk_shell_internal.h"

namespace quorvil::shell {
namespace {

constexpr std::string_view kGtkPageBridgeLog = "quorvil::shell::gtk";

}  // namespace

// The empty label stands for every window: emit_to skips its existence check for it, and
// deliver_event its label filter.
core::Status GtkShell::emit_all(std::string_view event, const core::Json& payload) {
  return emit_to({}, event, payload);
}

core::Status GtkShell::emit_to(std::string_view label, std::string_view event, const core::Json& payload) {
  if (!label.empty() && !window_exists(label)) return missing_window(label);
  core::log::debug(kGtkPageBridgeLog, "desktop-event emit", {{"event", std::string(event)}, {"window", std::string(label)}});
  // The payload becomes text here, so the task owns all it needs and the caller's views may end
  // before it runs. A window closed in between is passed over without an error.
  return run_on_main_thread([this, label = std::string(label), event = std::string(event), text = core::to_lenient_json(payload)] {
    deliver_event(label, event, text);
  });
}

void GtkShell::evaluate_script(std::string_view label, std::string script,
                               std::function<void(core::Result<core::Json>)> done) {
  // Refused once the loop has ended: the script never runs and `done` goes unanswered.
  (void)run_on_main_thread([this, label = std::string(label), script = std::move(script), done]() mutable {
    auto it = m_windows.find(label);
    if (it == m_windows.end()) {
      if (done) done(std::unexpected(missing_window(label).error()));
      return;
    }
    // WebKit's callback carries only a plain pointer, so `done` moves to the heap; the callback's
    // unique_ptr takes it back and frees it on every path.
    auto* callback = new std::function<void(core::Result<core::Json>)>(std::move(done));
    // The script runs as the body of an async function, so it must return its value: "return 1 +
    // 1" gives 2, while "1 + 1" gives undefined, and a returned promise is awaited first.
    webkit_web_view_call_async_javascript_function(
        it->second->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(core::Result<core::Json>)>> callback(
              static_cast<std::function<void(core::Result<core::Json>)>*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          core::Result<core::Json> outcome = core::fail("the script gave no value");
          if (!value) {
            outcome = core::fail(error ? error->message : "the script failed");
            if (error) g_error_free(error);
          } else {
            // Undefined has no JSON form and reaches `done` as null, which counts as success; a
            // script that throws takes the error branch above.
            char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
            outcome = text ? core::parse_json(text) : core::Result<core::Json>(core::Json(nullptr));
            g_free(text);
            g_object_unref(value);
          }
          if (*callback) (*callback)(std::move(outcome));
        },
        callback);
  });
}

void GtkShell::probe_private_store(std::string_view label, std::function<void(bool)> answer) {
  // Refused once the loop has ended: the answer goes unanswered with the task.
  (void)run_on_main_thread([this, label = std::string(label), answer = std::move(answer)] {
    auto it = m_windows.find(label);
    // For an unknown window `answer` is not called at all, so a caller cannot count on hearing
    // back.
    if (it == m_windows.end() || !answer) return;
    WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(it->second->view);
    answer(data && webkit_website_data_manager_is_ephemeral(data));
  });
}

// Main thread only. Goes through the pages that listen for the event, so one that has not
// registered for it gets nothing, now or later.
void GtkShell::deliver_event(const std::string& label, const std::string& event, const std::string& text) {
  for (const auto& webview : m_bridge->listeners().listening(event)) {
    if (!label.empty() && webview != label) continue;
    auto it = m_windows.find(webview);
    if (it == m_windows.end()) continue;
    NativeWindow& w = *it->second;
    if (!gtk_widget_get_visible(w.window) && m_waiting.may_wait(event)) {
      // Past what a window holds, its page takes them now, hidden or not.
      if (!m_waiting.hold(webview, {event, text})) deliver_waiting_events(w);
      continue;
    }
    // What was held goes first, to keep the order of emission: with A and B held while the window
    // was hidden, C arriving once it is visible runs after both.
    deliver_waiting_events(w);
    run_event_script(w, event, text);
  }
}

void GtkShell::deliver_waiting_events(NativeWindow& w) {
  for (const auto& held : m_waiting.release(w.config.label)) run_event_script(w, held.event, held.text);
}

// No callback is given, so an error thrown in the page by the script goes unreported here.
void GtkShell::run_event_script(NativeWindow& w, const std::string& event, const std::string& text) {
  std::string script = bridge_event_script(event, text);
  webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Listeners and held events go together, so that a later page under the same label is not sent
// what was meant for the one before.
void GtkShell::page_gone(const std::string& label) {
  m_bridge->listeners().clear(label);
  m_waiting.forget(label);
}

// The window is looked up again by label, since it may have closed while the call was being
// handled; the answer is then dropped. The id tells the page which call is answered.
void GtkShell::deliver_answer(const std::string& webview, std::uint32_t id, const std::string& json) {
  auto it = m_windows.find(webview);
  if (it == m_windows.end()) return;
  std::string script = bridge_reply_script(id, json);
  webkit_web_view_evaluate_javascript(it->second->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* w = static_cast<NativeWindow*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // A message that is no string is ignored, and the page gets no answer to it.
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  // The URI is null while the view has loaded nothing, and an empty text takes its place.
  BridgeCall call{w->config.label, w->config.label, webkit_web_view_get_uri(w->view) ?: ""};
  GtkShell* shell = w->shell;
  std::string webview = w->config.label;
  // The answer may come on another thread and after the window is gone, so it captures the label
  // rather than `w`, and touches the view on the main thread alone. Given on the main thread, it
  // is delivered at once, possibly before `handle` returns. The shell is held by plain pointer and
  // must outlive the calls still open.
  shell->m_bridge->handle(call, text, [shell, webview](std::uint32_t id, std::string json) {
    if (shell->is_main_thread()) {
      shell->deliver_answer(webview, id, json);
    } else {
      (void)shell->run_on_main_thread(
          [shell, webview, id, json = std::move(json)] { shell->deliver_answer(webview, id, json); });
    }
  });
  g_free(text);
}

}  // namespace quorvil::shell
