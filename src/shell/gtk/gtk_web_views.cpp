// The web views of the GTK shell's windows: their pages and the order they load in, the
// navigation they may take, and new views for the windows whose web process ended.
#include <fmt/format.h>

#include <algorithm>

#include "core/log.h"
#include "shell/gtk/gtk_context_menu.h"
#include "shell/gtk/gtk_shell_internal.h"
#include "shell/pointer_crossings.h"

namespace quorvil::shell {
namespace {

constexpr std::string_view kGtkWebViewsLog = "quorvil::shell::gtk";

}  // namespace

// Every window of a context shares one web process: each further view is related to a view
// that exists (and takes its context), else it starts the context's process. A view whose
// process has ended is no relative, so that a window opened before the others are given
// their pages again does not start a process of its own.
WebKitWebView* GtkShell::related_view(bool incognito) const {
  for (const auto& [label, window] : m_windows) {
    if (window->config.incognito == incognito && !window->view_ended) return window->view;
  }
  return nullptr;
}

// Gives the window a new web view: related to `related` when there is one, else in the
// window's own context; with the window's content manager (its bridge) and `settings`.
void GtkShell::attach_view(NativeWindow& w, WebKitWebView* related, WebKitSettings* settings) {
  w.view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                  "user-content-manager", w.content, "settings", settings, nullptr)
                                   : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                  m_contexts->context(w.config.incognito), "user-content-manager",
                                                  w.content, "settings", settings, nullptr));
  if (w.opaque_shape) {
    // Below the page's edges, where its shape cuts them: the widget orb's darkest blue.
    GdkRGBA below{0x31 / 255.0, 0x2e / 255.0, 0x81 / 255.0, 1};
    webkit_web_view_set_background_color(w.view, &below);
  } else if (w.config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w.view, &clear);
  }
  if (!w.config.resizable) {
    gtk_widget_set_size_request(GTK_WIDGET(w.view), static_cast<int>(w.config.width),
                                static_cast<int>(w.config.height));
  }
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
  g_signal_connect(w.view, "create", G_CALLBACK(on_create), &w);
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
  g_signal_connect(w.view, "drag-drop", G_CALLBACK(on_drag_drop), &w);
  g_signal_connect(w.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &w);
  g_signal_connect(w.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  // Ahead of the view's own handlers; the events go on to the page unchanged.
  gtk_widget_add_events(GTK_WIDGET(w.view), GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_POINTER_MOTION_MASK);
  for (const char* crossing : {"enter-notify-event", "leave-notify-event", "motion-notify-event"}) {
    g_signal_connect(w.view, crossing, G_CALLBACK(on_pointer_crossing), &w);
  }
  gtk_widget_add_events(GTK_WIDGET(w.view), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  for (const char* button : {"button-press-event", "button-release-event"}) {
    g_signal_connect(w.view, button, G_CALLBACK(on_pointer_button), &w);
  }
  gtk_widget_show(GTK_WIDGET(w.view));
}

// X11 reports these without the focus. A leave towards a window inside the view is no leave.
gboolean GtkShell::on_pointer_crossing(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* w = static_cast<NativeWindow*>(data);
  ViewPointer pointer;
  pointer.view = view_size(*w);
  if (event->type == GDK_MOTION_NOTIFY) {
    pointer.position = {event->motion.x, event->motion.y};
    pointer.over = true;
  } else {
    // Nor is a crossing of a pointer grab (the window manager's, as it maps or focuses a
    // window): the pointer has not moved.
    if (event->crossing.detail == GDK_NOTIFY_INFERIOR || event->crossing.mode != GDK_CROSSING_NORMAL) return FALSE;
    pointer.position = {event->crossing.x, event->crossing.y};
    pointer.over = event->type == GDK_ENTER_NOTIFY;
  }
  notify_pointer(w->config.label, pointer);
  return FALSE;
}

// No browser menu in the program's windows: true (shown nothing) when only browser entries
// were offered.
gboolean GtkShell::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return strip_browser_entries(menu) ? TRUE : FALSE;
}

// The first button only; a double click's extra press events are no new press.
gboolean GtkShell::on_pointer_button(GtkWidget*, GdkEvent* event, gpointer data) {
  if (event->button.button != 1 || (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)) {
    return FALSE;
  }
  auto* w = static_cast<NativeWindow*>(data);
  notify_button(w->config.label, ButtonReport{event->type == GDK_BUTTON_PRESS, {event->button.x, event->button.y},
                                              event->button.time});
  return FALSE;
}

// The windows whose web process ended show their pages again in one new process: the first
// reloads, which starts it, and each other gets a new view related to that one with the page
// it showed. (Reloaded, each view would start a process of its own.)
// A window still waiting for its page keeps waiting, in its new view.
void GtkShell::recover_ended_views() {
  m_recovery = 0;
  for (auto& [label, window] : m_windows) {
    if (!window->view_ended) continue;
    if (WebKitWebView* living = related_view(window->config.incognito)) {
      replace_view(*window, living);
    } else if (!window->waiting_page) {
      window->page_loading = true;
      webkit_web_view_reload(window->view);
    }
    window->view_ended = false;
  }
  schedule_waiting_pages();
}

void GtkShell::replace_view(NativeWindow& w, WebKitWebView* related) {
  WebKitWebView* ended = w.view;
  const char* uri = webkit_web_view_get_uri(ended);
  std::string url = uri && *uri ? std::string(uri) : page_url(w.config.url);
  const bool focused = gtk_widget_has_focus(GTK_WIDGET(ended));
  auto* settings = WEBKIT_SETTINGS(g_object_ref(webkit_web_view_get_settings(ended)));
  g_object_ref(w.content);
  g_signal_handlers_disconnect_by_data(ended, &w);
  gtk_widget_destroy(GTK_WIDGET(ended));
  attach_view(w, related, settings);
  g_object_unref(settings);
  g_object_unref(w.content);
  if (!w.waiting_page) load_page(w, url);
  if (focused) gtk_widget_grab_focus(GTK_WIDGET(w.view));
}

void GtkShell::load_page(NativeWindow& w, std::string url) {
  w.waiting_page.reset();
  w.page_loading = true;
  webkit_web_view_load_uri(w.view, url.c_str());
}

bool GtkShell::page_loading() const {
  return std::ranges::any_of(m_windows, [](const auto& entry) { return entry.second->page_loading; });
}

// A window loads its page when it is shown. A hidden one loads its page while no other page
// loads, else once they all have: at start the widget, created first, is drawn before the
// hidden windows' pages (which follow the recording from events while hidden) load.
void GtkShell::load_waiting_pages() {
  m_waiting_check = 0;
  if (page_loading()) return;  // the end of that load looks again
  for (auto& [label, window] : m_windows) {
    if (window->waiting_page) load_page(*window, *window->waiting_page);
  }
}

void GtkShell::schedule_waiting_pages() {
  if (m_waiting_check) return;
  if (std::ranges::none_of(m_windows, [](const auto& entry) { return entry.second->waiting_page.has_value(); })) {
    return;
  }
  m_waiting_check = g_idle_add(
      [](gpointer data) {
        static_cast<GtkShell*>(data)->load_waiting_pages();
        return G_SOURCE_REMOVE;
      },
      this);
}

// "index.html" and the like name the application's own pages.
std::string GtkShell::page_url(std::string_view url) {
  if (url.find("://") != std::string_view::npos) return std::string(url);
  if (url.starts_with('/')) url.remove_prefix(1);
  return fmt::format("{}/{}", kPageOrigin, url);
}

core::Status GtkShell::toggle_inspector(std::string_view label) {
  return with_window(label, [](NativeWindow& w) {
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.view);
    if (webkit_web_inspector_get_web_view(inspector)) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
  });
}

// A page of a private scheme is the program's own too; its answer decides what it shows.
bool GtkShell::serves_private_scheme(std::string_view url) const {
  for (const auto& scheme : m_setup.private_schemes) {
    if (url.starts_with(scheme.name) && url.substr(scheme.name.size()).starts_with("://")) return true;
  }
  return false;
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
  auto* w = static_cast<NativeWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view url = uri ? uri : "";
  const bool filtered_out = w->config.navigation_filter && !w->config.navigation_filter(url);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !filtered_out &&
      (is_own_page(url) || url == "about:blank" || w->shell->serves_private_scheme(url))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // No window ever shows a page from elsewhere, and pages open no windows of their own.
  core::log::warn(kGtkWebViewsLog, "refused a navigation away from the application's pages",
                  {{"window", w->config.label}, {"url", std::string(url)}});
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A page whose web process ended is loaded again, so that the window does not stay blank.
void GtkShell::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<NativeWindow*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED              ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                         : "was ended";
  core::log::warn(kGtkWebViewsLog, "a window's web process ended; loading its page again",
                  {{"window", w->config.label}, {"reason", why}});
  w->shell->page_gone(w->config.label);
  w->page_loading = false;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    w->shell->schedule_waiting_pages();
    return;
  }
  // Every view of the process hears of its end in turn; they are given their pages once all have.
  w->view_ended = true;
  if (!w->shell->m_recovery) {
    w->shell->m_recovery = g_idle_add(
        [](gpointer data) {
          static_cast<GtkShell*>(data)->recover_ended_views();
          return G_SOURCE_REMOVE;
        },
        w->shell);
  }
}

GtkWidget* GtkShell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void GtkShell::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<NativeWindow*>(data);
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  if (event == WEBKIT_LOAD_STARTED) w->shell->page_gone(w->config.label);
  w->page_loading = event == WEBKIT_LOAD_STARTED;
  if (event == WEBKIT_LOAD_FINISHED) w->shell->schedule_waiting_pages();
  if (w->shell->m_setup.on_page_load) {
    const char* uri = webkit_web_view_get_uri(view);
    w->shell->m_setup.on_page_load(w->config.label, uri ? uri : "",
                                   event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Started : PageLoadEvent::Finished);
  }
}

}  // namespace quorvil::shell
