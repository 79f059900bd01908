// The GTK shell's own parts, shared by its files in this folder and seen nowhere else: the
// native window of a label and the shell class. Callers go through gtk_shell.h.
//
//   gtk_shell.cpp       set-up, the event loop and the hand-over to its thread
//   gtk_windows.cpp     windows and monitors
//   gtk_web_views.cpp   the windows' web views: pages, navigation, recovery of ended views
//   gtk_page_bridge.cpp events, scripts and bridge calls between the shell and the pages
//   gtk_pictures.cpp    pictures of what a window shows
//   gtk_files.cpp       files chosen in a file panel or dropped on a window
//   gtk_trays.cpp       status-area icons and the windows' taskbar hints
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "shell/bridge/bridge.h"
#include "shell/gtk/gtk_status_notifier.h"
#include "shell/gtk/gtk_web_context.h"
#include "shell/shell.h"

namespace quorvil::shell {

class GtkShell;

// Another client may destroy one of the program's X windows at any time (as `xdotool
// windowclose` does), and the program learns of it only as it reads the DestroyNotify: until
// then each request GTK, the web view or the shell makes on the window fails, and GDK ends the
// program on each X error it was not told to expect. From this call on, the errors on GDK's
// display that say only that one of the program's own windows or pictures no longer exists are
// dropped, each kind logged the first time; every other error goes to GDK as before.
// (gtk_native_window.cpp, where Xlib's macros are kept to themselves.)
void drop_errors_of_gone_windows();

struct NativeWindow {
  GtkShell* shell = nullptr;
  WindowConfig config;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  // Where the window was last moved to or hidden at (logical pixels) until the window manager
  // has told where it put the window: before that, the server may still have it where it was
  // created, or in a frame not placed yet, even once the window is mapped.
  std::optional<GdkPoint> requested_position;
  // The same for the size (logical pixels) the window was last given, and the size it had then,
  // or the one asked before while that was not answered yet: until the window manager answers
  // with a new size, the window reads as resized at once.
  struct SizeRequest {
    int width = 0, height = 0;
    int width_before = 0, height_before = 0;
  };
  std::optional<SizeRequest> requested_size;
  // The window manager's decoration around the window, in physical pixels, as last read while
  // no size request was waiting (it stays while the window is resized).
  mutable std::optional<Size> decoration;
  // Where and how large the window manager last said the window is (logical pixels), to tell
  // a move from a resize.
  std::optional<GdkRectangle> configured;
  // Set while the window's own file drop waits for its text/uri-list.
  bool taking_file_drop = false;
  Point drop_position;
  // Set when the view's web process ended, until the window shows its page again.
  bool view_ended = false;
  // A shaped window drawn on the CPU: opaque, showing only the parts its page names.
  bool opaque_shape = false;
  // The page of a hidden window until it loads (see `load_waiting_pages`).
  std::optional<std::string> waiting_page;
  // From asking for a page until it has finished loading.
  bool page_loading = false;
  // The stacking level the program gave the window (see Shell::set_window_level).
  std::int32_t level = 0;
  // Set when another client destroyed the window and the application kept it as closed.
  bool kept_when_gone = false;
};

// The size of the window's web view, logical pixels.
Size view_size(const NativeWindow& w);

// The first of the program's shown top-level windows that `matches`, if any.
template <class Matches>
GtkWindow* find_shown_toplevel(Matches matches) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = toplevels; item && !found; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (gtk_widget_get_visible(GTK_WIDGET(window)) && matches(window)) found = window;
  }
  g_list_free(toplevels);
  return found;
}

class GtkShell final : public Shell {
 public:
  GtkShell();
  ~GtkShell() override;

  void configure(ShellSetup setup) override;

  bool window_exists(std::string_view label) const override;
  std::vector<std::string> window_labels() const override;
  core::Result<bool> is_window_visible(std::string_view label) const override;
  core::Status create_window(const WindowConfig& config) override;
  core::Status show_window(std::string_view label) override;
  core::Status hide_window(std::string_view label) override;
  core::Status unminimize_window(std::string_view label) override;
  core::Status focus_window(std::string_view label) override;
  core::Status close_window(std::string_view label) override;
  core::Result<WindowState> window_state(std::string_view label) const override;
  core::Status set_window_position(std::string_view label, Point p) override;
  core::Status set_window_size(std::string_view label, Size s) override;
  core::Status set_window_resizable(std::string_view label, bool resizable) override;
  core::Status toggle_window_maximized(std::string_view label) override;
  core::Status set_window_title(std::string_view label, std::string_view title) override;
  core::Status set_window_always_on_top(std::string_view label, bool on_top) override;
  core::Status set_window_shape(std::string_view label, const std::vector<Rect>& parts) override;
  core::Status lower_window(std::string_view label) override;
  core::Status raise_window(std::string_view label) override;
  core::Status center_window(std::string_view label) override;
  core::Status start_window_drag(std::string_view label) override;
  core::Status begin_window_move(std::string_view label, const ButtonReport& press) override;
  PointerDevice pointer_device() const override;
  std::vector<MonitorInfo> monitors() const override;
  core::Result<std::uint64_t> native_window_id(std::string_view label) const override;
  core::Result<std::vector<std::string>> window_stacking() const override;
  core::Status set_window_level(std::string_view label, std::int32_t level) override;
  core::Result<std::int32_t> window_level(std::string_view label) const override;
  std::optional<MonitorInfo> window_monitor(std::string_view label) const override;
  std::optional<Point> cursor_position() const override;
  core::Result<ViewPointer> view_pointer(std::string_view label) const override;

  core::Status emit_all(std::string_view event, const core::Json& payload) override;
  core::Status emit_to(std::string_view label, std::string_view event, const core::Json& payload) override;
  void evaluate_script(std::string_view label, std::string script,
                       std::function<void(core::Result<core::Json>)> done) override;

  void probe_private_store(std::string_view label, std::function<void(bool)> answer) override;
  void snapshot_window(std::string_view label, std::function<void(core::Result<WindowPicture>)> done) override;

  void pick_file(FilePanel panel, std::function<void(std::optional<std::filesystem::path>)> done) override;
  void pick_files(FilePanel panel, std::function<void(std::vector<std::filesystem::path>)> done) override;
  void read_clipboard_file_paths(std::function<void(std::vector<std::filesystem::path>)> done) override;

  core::Status create_tray(TraySetup setup) override;
  bool tray_exists(std::string_view id) const override;
  core::Status remove_tray(std::string_view id) override;
  core::Status set_tray_icon(std::string_view id, std::optional<TrayPicture> icon) override;
  core::Status set_tray_tooltip(std::string_view id, std::string_view tooltip) override;
  core::Status set_tray_menu(std::string_view id, std::vector<TrayMenuItem> items) override;
  core::Status set_windows_skip_taskbar(bool skip) override;
  core::Result<bool> windows_skip_taskbar() const override;

  bool shows_own_dialog() const override;
  core::Status run_on_main_thread(std::function<void()> task) override;
  bool is_main_thread() const override;
  int run(RunEventHandler handler) override;
  void request_exit(std::optional<int> code) override;

 private:
  static constexpr auto kMainThreadDeadline = std::chrono::seconds(10);

  // The main thread's answer to `work`, waited for up to kMainThreadDeadline when asked from
  // another thread.
  template <class T>
  T on_main(std::function<T()> work) {
    if (is_main_thread()) return work();
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    auto queued = run_on_main_thread([promise, work] { promise->set_value(work()); });
    if (!queued) return on_main_failure<T>(queued.error().message);
    if (future.wait_for(kMainThreadDeadline) != std::future_status::ready) {
      return on_main_failure<T>("the shell's main thread did not answer in time");
    }
    return future.get();
  }

  template <class T>
  static T on_main_failure(const std::string& message) {
    if constexpr (std::is_same_v<T, core::Status> || requires { T(std::unexpected(core::Error{})); }) {
      return T(std::unexpected(core::Error{message, {}}));
    } else {
      warn_query_failed(message);
      return T{};
    }
  }

  // gtk_shell.cpp
  static void warn_query_failed(const std::string& message);
  static core::Status restart_process();
  static gboolean on_signal(gpointer data);

  // gtk_native_window.cpp
  // Writes the window's level on its X window once it has one, from then on.
  static void keep_window_level(NativeWindow& w);
  void raise_levelled_windows();

  // gtk_windows.cpp
  static core::Status missing_window(std::string_view label);
  core::Status with_window(std::string_view label, std::function<void(NativeWindow&)> change);
  static GdkMonitor* monitor_of(const NativeWindow& w);
  static MonitorInfo monitor_info(GdkMonitor* monitor);
  WindowState state_of(const NativeWindow& w) const;
  void note_visibility(const NativeWindow& w);
  core::Status create_window_now(const WindowConfig& config);
  static void on_visible_changed(GObject*, GParamSpec*, gpointer data);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data);
  static gboolean on_focus_change(GtkWidget*, GdkEvent* event, gpointer data);
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data);
  // Another client destroyed the window; a window the application keeps is then made anew
  // (gtk_native_window.cpp, beside the X errors of such windows).
  static gboolean on_destroy_event(GtkWidget*, GdkEvent*, gpointer data);
  void make_anew(const NativeWindow& w);
  static void on_destroy(GtkWidget*, gpointer data);

  // gtk_web_views.cpp
  WebKitWebView* related_view(bool incognito) const;
  void attach_view(NativeWindow& w, WebKitWebView* related, WebKitSettings* settings);
  void recover_ended_views();
  void replace_view(NativeWindow& w, WebKitWebView* related);
  void load_page(NativeWindow& w, std::string url);
  bool page_loading() const;
  void load_waiting_pages();
  void schedule_waiting_pages();
  static std::string page_url(std::string_view url);
  bool serves_private_scheme(std::string_view url) const;
  core::Status toggle_inspector(std::string_view label);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);
  static gboolean on_pointer_crossing(GtkWidget* widget, GdkEvent* event, gpointer data);
  static gboolean on_pointer_button(GtkWidget* widget, GdkEvent* event, gpointer data);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);

  // gtk_page_bridge.cpp
  // `text` is the payload as the page takes it.
  void deliver_event(const std::string& label, const std::string& event, const std::string& text);
  void deliver_waiting_events(NativeWindow& w);
  void run_event_script(NativeWindow& w, const std::string& event, const std::string& text);
  // The page of `label` is gone or loads anew: its listeners and the events waiting for it go.
  void page_gone(const std::string& label);
  void deliver_answer(const std::string& webview, std::uint32_t id, const std::string& json);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);

  // gtk_trays.cpp
  core::Status with_tray(std::string_view id, std::function<void(StatusNotifierItem&)> change);
  void apply_taskbar_hints(NativeWindow& w) const;

  // gtk_files.cpp
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer data);
  static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                    GtkSelectionData* selection, guint, guint time, gpointer data);

  std::thread::id m_main_thread;
  ShellSetup m_setup;
  std::unique_ptr<WebContexts> m_contexts;
  std::unique_ptr<Bridge> m_bridge;
  // Held events: main thread only; its rules, set by configure, are read by any emitting thread.
  WaitingEvents m_waiting;
  std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> m_windows;  // main thread only
  guint m_recovery = 0;  // the pending recovery of views whose web process ended
  guint m_waiting_check = 0;  // the pending look at the hidden windows' waiting pages
  std::map<std::string, std::unique_ptr<StatusNotifierItem>, std::less<>> m_trays;  // main thread only
  bool m_skip_taskbar = false;  // main thread only
  mutable std::mutex m_registry_mutex;
  std::map<std::string, bool, std::less<>> m_visible;
  std::set<std::string, std::less<>> m_tray_ids;
  std::mutex m_queue_mutex;
  bool m_ended = false;
  // The tasks queued and not yet run; destroyed unrun once the loop has ended, so that whoever
  // waits on one hears it was dropped.
  std::set<GSource*> m_queued;
  bool m_exit_requested = false;
  int m_exit_code = 0;
  RunEventHandler m_handler;
};

}  // namespace quorvil::shell
