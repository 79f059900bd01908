#include "shell/gtk/gtk_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <fmt/format.h>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "core/log.h"
#include "core/process.h"
#include "shell/assets.h"
#include "shell/bridge/bridge.h"
#include "shell/bridge/bridge_script.h"
#include "shell/close_requests.h"
#include "shell/file_drop.h"
#include "shell/gtk/gtk_web_context.h"

namespace quorvil::shell {
namespace {

constexpr std::string_view kTarget = "quorvil::shell::gtk";
constexpr auto kMainThreadDeadline = std::chrono::seconds(10);

core::Status missing_window(std::string_view label) { return core::fail(fmt::format("window not found: {}", label)); }

std::string json_text(const core::Json& value) {
  return value.dump(-1, ' ', false, core::Json::error_handler_t::replace);
}

// Copies a painted surface's pixels and encodes it as a PNG.
core::Result<WindowPicture> picture_of(cairo_surface_t* painted) {
  if (cairo_surface_get_type(painted) != CAIRO_SURFACE_TYPE_IMAGE) return core::fail("the web view gave no image");
  const int width = cairo_image_surface_get_width(painted);
  const int height = cairo_image_surface_get_height(painted);
  // Drawn onto a surface of one known format, whatever format the engine painted in.
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(image);
  cairo_set_source_surface(cr, painted, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(image);
  WindowPicture picture{.width = width, .height = height};
  const auto* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  picture.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; data && y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    picture.pixels.insert(picture.pixels.end(), row, row + width);
  }
  const auto status = cairo_surface_write_to_png_stream(
      image,
      [](void* closure, const unsigned char* bytes, unsigned int length) {
        auto* png = static_cast<std::vector<std::uint8_t>*>(closure);
        png->insert(png->end(), bytes, bytes + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &picture.png);
  cairo_surface_destroy(image);
  if (!data || status != CAIRO_STATUS_SUCCESS)
    return core::fail(fmt::format("the picture could not be encoded: {}", cairo_status_to_string(status)));
  return picture;
}

class GtkShell;

struct NativeWindow {
  GtkShell* shell = nullptr;
  WindowConfig config;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  // Where the window was last moved to (logical pixels) until the window manager has told where
  // it put the window: before that, the server may still have it where it was created, even
  // once the window is mapped.
  std::optional<GdkPoint> requested_position;
  // Set while the window's own file drop waits for its text/uri-list.
  bool taking_file_drop = false;
  Point drop_position;
  // Set when the view's web process ended, until the window shows its page again.
  bool view_ended = false;
  // The page of a hidden window until it loads (see `load_waiting_pages`).
  std::optional<std::string> waiting_page;
  // From asking for a page until it has finished loading.
  bool page_loading = false;
};

// Moves the window and remembers where, so that its position reads as placed at once.
void move_window(NativeWindow& w, int x, int y) {
  w.requested_position = GdkPoint{x, y};
  gtk_window_move(GTK_WINDOW(w.window), x, y);
}

class GtkShell final : public Shell {
 public:
  GtkShell() : m_main_thread(std::this_thread::get_id()) {}

  ~GtkShell() override {
    if (m_recovery) g_source_remove(m_recovery);
    if (m_waiting_check) g_source_remove(m_waiting_check);
    for (auto& [label, window] : m_windows) {
      g_signal_handlers_disconnect_by_data(window->window, window.get());
      g_signal_handlers_disconnect_by_data(window->view, window.get());
      gtk_widget_destroy(window->window);
    }
    m_windows.clear();
  }

  void configure(ShellSetup setup) override {
    m_setup = std::move(setup);
    m_contexts = std::make_unique<WebContexts>(m_setup);
    Bridge::Hooks hooks;
    hooks.launch = [](const std::vector<std::string>& argv) -> core::Status {
      auto child = core::ChildProcess::spawn({.argv = argv, .new_process_group = true});
      if (!child) return std::unexpected(child.error());
      // The opener ends on its own; a thread reaps it so that no zombie is left.
      std::thread([process = std::make_shared<core::ChildProcess>(std::move(*child))] { process->wait(); }).detach();
      return core::ok();
    };
    hooks.restart = [] { return restart_process(); };
    hooks.toggle_devtools = [this](std::string_view label) { return toggle_inspector(label); };
    m_bridge = std::make_unique<Bridge>(*this, m_setup, std::move(hooks));
  }

  bool window_exists(std::string_view label) const override {
    std::lock_guard lock(m_registry_mutex);
    return m_visible.contains(label);
  }

  std::vector<std::string> window_labels() const override {
    std::lock_guard lock(m_registry_mutex);
    std::vector<std::string> labels;
    for (const auto& [label, visible] : m_visible) labels.push_back(label);
    return labels;
  }

  core::Result<bool> is_window_visible(std::string_view label) const override {
    std::lock_guard lock(m_registry_mutex);
    auto it = m_visible.find(label);
    if (it == m_visible.end()) return std::unexpected(missing_window(label).error());
    return it->second;
  }

  core::Status create_window(const WindowConfig& config) override {
    return on_main<core::Status>([this, config] { return create_window_now(config); });
  }

  core::Status show_window(std::string_view label) override {
    return with_window(label, [this](NativeWindow& w) {
      gtk_widget_show_all(w.window);
      gtk_window_present(GTK_WINDOW(w.window));
      note_visibility(w);
    });
  }

  core::Status hide_window(std::string_view label) override {
    return with_window(label, [this](NativeWindow& w) {
      gtk_widget_hide(w.window);
      note_visibility(w);
    });
  }

  core::Status unminimize_window(std::string_view label) override {
    return with_window(label, [](NativeWindow& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
  }

  core::Status focus_window(std::string_view label) override {
    return with_window(label, [](NativeWindow& w) {
      gtk_window_present(GTK_WINDOW(w.window));
      gtk_widget_grab_focus(GTK_WIDGET(w.view));
    });
  }

  core::Status close_window(std::string_view label) override {
    return with_window(label, [](NativeWindow& w) { gtk_widget_destroy(w.window); });
  }

  core::Result<WindowState> window_state(std::string_view label) const override {
    return const_cast<GtkShell*>(this)->on_main<core::Result<WindowState>>([this, label = std::string(label)]() {
      auto it = m_windows.find(label);
      if (it == m_windows.end()) return core::Result<WindowState>(std::unexpected(missing_window(label).error()));
      return core::Result<WindowState>(state_of(*it->second));
    });
  }

  core::Status set_window_position(std::string_view label, Point p) override {
    return with_window(label, [p](NativeWindow& w) { move_window(w, static_cast<int>(p.x), static_cast<int>(p.y)); });
  }

  core::Status set_window_size(std::string_view label, Size s) override {
    return with_window(label, [s](NativeWindow& w) {
      int width = static_cast<int>(std::max(s.width, w.config.min_width.value_or(1)));
      int height = static_cast<int>(std::max(s.height, w.config.min_height.value_or(1)));
      w.config.width = width;
      w.config.height = height;
      if (!w.config.resizable) gtk_widget_set_size_request(GTK_WIDGET(w.view), width, height);
      gtk_window_resize(GTK_WINDOW(w.window), width, height);
    });
  }

  core::Status set_window_resizable(std::string_view label, bool resizable) override {
    return with_window(label, [resizable](NativeWindow& w) {
      w.config.resizable = resizable;
      gtk_widget_set_size_request(GTK_WIDGET(w.view), resizable ? -1 : static_cast<int>(w.config.width),
                                  resizable ? -1 : static_cast<int>(w.config.height));
      gtk_window_set_resizable(GTK_WINDOW(w.window), resizable);
    });
  }

  core::Status toggle_window_maximized(std::string_view label) override {
    return with_window(label, [](NativeWindow& w) {
      if (gtk_window_is_maximized(GTK_WINDOW(w.window))) {
        gtk_window_unmaximize(GTK_WINDOW(w.window));
      } else {
        gtk_window_maximize(GTK_WINDOW(w.window));
      }
    });
  }

  core::Status set_window_title(std::string_view label, std::string_view title) override {
    return with_window(label, [title = std::string(title)](NativeWindow& w) {
      w.config.title = title;
      gtk_window_set_title(GTK_WINDOW(w.window), title.c_str());
    });
  }

  core::Status set_window_always_on_top(std::string_view label, bool on_top) override {
    return with_window(label, [on_top](NativeWindow& w) {
      w.config.always_on_top = on_top;
      gtk_window_set_keep_above(GTK_WINDOW(w.window), on_top);
    });
  }

  core::Status center_window(std::string_view label) override {
    return with_window(label, [](NativeWindow& w) {
      GdkMonitor* monitor = monitor_of(w);
      if (!monitor) {
        gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER);
        return;
      }
      GdkRectangle work{};
      gdk_monitor_get_workarea(monitor, &work);
      int width = 0, height = 0;
      gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
      move_window(w, work.x + (work.width - width) / 2, work.y + (work.height - height) / 2);
    });
  }

  core::Status start_window_drag(std::string_view label) override {
    return with_window(label, [](NativeWindow& w) {
      GdkDisplay* display = gtk_widget_get_display(w.window);
      GdkSeat* seat = gdk_display_get_default_seat(display);
      GdkDevice* pointer = gdk_seat_get_pointer(seat);
      gint x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(GTK_WINDOW(w.window), 1, x, y, gtk_get_current_event_time());
    });
  }

  std::vector<MonitorInfo> monitors() const override {
    return const_cast<GtkShell*>(this)->on_main<std::vector<MonitorInfo>>([] {
      std::vector<MonitorInfo> list;
      GdkDisplay* display = gdk_display_get_default();
      if (!display) return list;
      int count = gdk_display_get_n_monitors(display);
      GdkMonitor* primary = gdk_display_get_primary_monitor(display);
      for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        auto info = monitor_info(monitor);
        if (monitor == primary) {
          list.insert(list.begin(), info);
        } else {
          list.push_back(info);
        }
      }
      return list;
    });
  }

  std::optional<MonitorInfo> window_monitor(std::string_view label) const override {
    return const_cast<GtkShell*>(this)->on_main<std::optional<MonitorInfo>>(
        [this, label = std::string(label)]() -> std::optional<MonitorInfo> {
          auto it = m_windows.find(label);
          if (it == m_windows.end()) return std::nullopt;
          GdkMonitor* monitor = monitor_of(*it->second);
          if (!monitor) return std::nullopt;
          return monitor_info(monitor);
        });
  }

  std::optional<Point> cursor_position() const override {
    return const_cast<GtkShell*>(this)->on_main<std::optional<Point>>([]() -> std::optional<Point> {
      GdkDisplay* display = gdk_display_get_default();
      if (!display) return std::nullopt;
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      gint x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      return Point{static_cast<double>(x), static_cast<double>(y)};
    });
  }

  core::Status emit_all(std::string_view event, const core::Json& payload) override {
    return emit_to({}, event, payload);
  }

  core::Status emit_to(std::string_view label, std::string_view event, const core::Json& payload) override {
    if (!label.empty() && !window_exists(label)) return missing_window(label);
    core::log::debug(kTarget, "desktop-event emit", {{"event", std::string(event)}, {"window", std::string(label)}});
    return run_on_main_thread([this, label = std::string(label), event = std::string(event),
                               text = json_text(payload)] { deliver_event(label, event, text); });
  }

  void evaluate_script(std::string_view label, std::string script,
                       std::function<void(core::Result<core::Json>)> done) override {
    auto status = run_on_main_thread([this, label = std::string(label), script = std::move(script), done]() mutable {
      auto it = m_windows.find(label);
      if (it == m_windows.end()) {
        if (done) done(std::unexpected(missing_window(label).error()));
        return;
      }
      auto* callback = new std::function<void(core::Result<core::Json>)>(std::move(done));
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
              char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
              outcome = text ? core::parse_json(text) : core::Result<core::Json>(core::Json(nullptr));
              g_free(text);
              g_object_unref(value);
            }
            if (*callback) (*callback)(std::move(outcome));
          },
          callback);
    });
    if (!status && done) done(std::unexpected(status.error()));
  }

  void snapshot_window(std::string_view label, std::function<void(core::Result<WindowPicture>)> done) override {
    auto status = run_on_main_thread([this, label = std::string(label), done]() mutable {
      auto it = m_windows.find(label);
      if (it == m_windows.end()) {
        if (done) done(std::unexpected(missing_window(label).error()));
        return;
      }
      auto* callback = new std::function<void(core::Result<WindowPicture>)>(std::move(done));
      webkit_web_view_get_snapshot(
          it->second->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(core::Result<WindowPicture>)>> callback(
                static_cast<std::function<void(core::Result<WindowPicture>)>*>(data));
            GError* error = nullptr;
            cairo_surface_t* painted = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            core::Result<WindowPicture> outcome = core::fail("the web view gave no picture");
            if (!painted) {
              outcome = core::fail(error ? error->message : "the web view gave no picture");
              if (error) g_error_free(error);
            } else {
              outcome = picture_of(painted);
              cairo_surface_destroy(painted);
            }
            if (*callback) (*callback)(std::move(outcome));
          },
          callback);
    });
    if (!status && done) done(std::unexpected(status.error()));
  }

  void pick_file(FilePanel panel, std::function<void(std::optional<std::filesystem::path>)> done) override {
    using Done = std::function<void(std::optional<std::filesystem::path>)>;
    auto status = run_on_main_thread([panel = std::move(panel), done]() mutable {
      GtkFileChooserNative* chooser = gtk_file_chooser_native_new(panel.title.c_str(), nullptr,
                                                                  GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
      gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), FALSE);
      if (panel.filter_name) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, panel.filter_name->c_str());
        for (const auto& extension : panel.filter_extensions) {
          gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
          std::string upper = extension;
          for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
        }
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
      }
      g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                         std::unique_ptr<Done> callback(static_cast<Done*>(data));
                         std::optional<std::filesystem::path> chosen;
                         if (response == GTK_RESPONSE_ACCEPT) {
                           if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                             chosen = std::filesystem::path(name);
                             g_free(name);
                           }
                         }
                         g_object_unref(dialog);
                         if (*callback) (*callback)(std::move(chosen));
                       }),
                       new Done(std::move(done)));
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
    if (!status && done) done(std::nullopt);
  }

  core::Status run_on_main_thread(std::function<void()> task) override {
    {
      std::lock_guard lock(m_queue_mutex);
      if (m_ended) return core::fail("the event loop has ended");
    }
    // Always through the loop: g_main_context_invoke() would run the task at once on a
    // thread that happens to acquire the context, which is not the shell's main thread.
    auto* boxed = new std::function<void()>(std::move(task));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
    return core::ok();
  }

  bool is_main_thread() const override { return std::this_thread::get_id() == m_main_thread; }

  int run(RunEventHandler handler) override {
    m_handler = std::move(handler);
    guint term = g_unix_signal_add(SIGTERM, on_signal, this);
    guint interrupt = g_unix_signal_add(SIGINT, on_signal, this);
    m_running = true;
    if (m_handler) m_handler(RunEvent{RunEventKind::Ready, std::nullopt, false});
    gtk_main();
    g_source_remove(term);
    g_source_remove(interrupt);
    if (m_handler) m_handler(RunEvent{RunEventKind::Exit, std::nullopt, false});
    {
      std::lock_guard lock(m_queue_mutex);
      m_ended = true;
    }
    return m_exit_code;
  }

  void request_exit(std::optional<int> code) override {
    (void)run_on_main_thread([this, code] {
      if (m_exit_requested) return;
      m_exit_requested = true;
      if (m_handler) m_handler(RunEvent{RunEventKind::ExitRequested, code, false});
      m_exit_code = code.value_or(0);
      gtk_main_quit();
    });
  }

 private:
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
      core::log::warn(kTarget, "a window-system query failed", {{"error", message}});
      return T{};
    }
  }

  core::Status with_window(std::string_view label, std::function<void(NativeWindow&)> change) {
    return on_main<core::Status>([this, label = std::string(label), change = std::move(change)]() -> core::Status {
      auto it = m_windows.find(label);
      if (it == m_windows.end()) return missing_window(label);
      change(*it->second);
      return core::ok();
    });
  }

  // The monitor showing most of the window; before the window is on screen, the one at the
  // position it will take.
  static GdkMonitor* monitor_of(const NativeWindow& w) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;
    if (GdkWindow* gdk = gtk_widget_get_window(w.window); gdk && gtk_widget_get_mapped(w.window)) {
      return gdk_display_get_monitor_at_window(display, gdk);
    }
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
    return gdk_display_get_monitor_at_point(display, x, y);
  }

  static MonitorInfo monitor_info(GdkMonitor* monitor) {
    GdkRectangle geometry{}, work{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    auto rect = [scale](const GdkRectangle& r) {
      return Rect{{static_cast<double>(r.x * scale), static_cast<double>(r.y * scale)},
                  {static_cast<double>(r.width * scale), static_cast<double>(r.height * scale)}};
    };
    return MonitorInfo{model ? model : "", rect(geometry), rect(work), static_cast<double>(scale)};
  }

  WindowState state_of(const NativeWindow& w) const {
    WindowState state;
    GtkWindow* window = GTK_WINDOW(w.window);
    const char* title = gtk_window_get_title(window);
    state.title = title ? title : "";
    state.visible = gtk_widget_get_visible(w.window);
    state.focused = gtk_window_is_active(window);
    state.maximized = gtk_window_is_maximized(window);
    state.decorated = gtk_window_get_decorated(window);
    state.resizable = gtk_window_get_resizable(window);
    state.always_on_top = w.config.always_on_top;
    int scale = gtk_widget_get_scale_factor(w.window);
    state.scale_factor = scale;
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    if (gdk) {
      auto gdk_state = gdk_window_get_state(gdk);
      state.minimized = gdk_state & GDK_WINDOW_STATE_ICONIFIED;
      state.fullscreen = gdk_state & GDK_WINDOW_STATE_FULLSCREEN;
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      int x = 0, y = 0;
      gdk_window_get_origin(gdk, &x, &y);
      state.outer = {{double(frame.x * scale), double(frame.y * scale)},
                     {double(frame.width * scale), double(frame.height * scale)}};
      state.inner.position = {double(x * scale), double(y * scale)};
    }
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    state.inner.size = {double(width * scale), double(height * scale)};
    if (state.outer.size.width == 0) state.outer.size = state.inner.size;
    if (w.requested_position) {
      state.outer.position = {double(w.requested_position->x * scale), double(w.requested_position->y * scale)};
    }
    return state;
  }

  void note_visibility(const NativeWindow& w) {
    std::lock_guard lock(m_registry_mutex);
    m_visible[w.config.label] = gtk_widget_get_visible(w.window);
  }

  core::Status create_window_now(const WindowConfig& config) {
    if (m_windows.contains(config.label)) {
      return core::fail(fmt::format("a window with the label `{}` already exists", config.label));
    }
    if (!m_contexts) return core::fail("the shell has not been configured");
    auto native = std::make_unique<NativeWindow>();
    native->shell = this;
    native->config = config;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    native->window = window;
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_role(GTK_WINDOW(window), config.label.c_str());
    gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(window), config.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), config.skip_taskbar);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), config.skip_taskbar);
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(config.width), static_cast<int>(config.height));
    if (config.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (config.min_width || config.min_height) {
      GdkGeometry hints{};
      hints.min_width = static_cast<int>(config.min_width.value_or(1));
      hints.min_height = static_cast<int>(config.min_height.value_or(1));
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (config.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(window);
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, visual);
      gtk_widget_set_app_paintable(window, TRUE);
    }

    native->content = webkit_user_content_manager_new();
    std::string script = bridge_script(m_setup.invoke_key, config.label, config.label);
    const char* allow[] = {"app://localhost/*", nullptr};
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(native->content, user_script);
    webkit_user_script_unref(user_script);
    std::string signal = fmt::format("script-message-received::{}", kBridgeHandlerName);
    g_signal_connect(native->content, signal.c_str(), G_CALLBACK(on_script_message), native.get());
    webkit_user_content_manager_register_script_message_handler(native->content,
                                                                std::string(kBridgeHandlerName).c_str());

    bool inspector = m_setup.developer_mode && config.devtools.value_or(true);
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", inspector, "enable-write-console-messages-to-stdout", FALSE,
        "javascript-can-open-windows-automatically", FALSE, "enable-back-forward-navigation-gestures", FALSE,
        "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
        // The pages are small documents without 3D, video or canvas: drawn on the CPU, neither the
        // web process nor this one loads the OpenGL stack, which held a quarter of the tree's memory.
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    attach_view(*native, related_view(config.incognito), settings);
    g_object_unref(settings);
    g_object_unref(native->content);  // the view holds it
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), native.get());
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), native.get());
    g_signal_connect(window, "notify::visible", G_CALLBACK(on_visible_changed), native.get());
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), native.get());

    // Shown, or the first to load, the window loads its page at once; else it waits its turn.
    native->waiting_page = page_url(config.url);
    if (!config.visible && !page_loading()) load_page(*native, *native->waiting_page);
    {
      std::lock_guard lock(m_registry_mutex);
      m_visible[config.label] = config.visible;
    }
    m_windows.emplace(config.label, std::move(native));
    if (config.visible) gtk_widget_show_all(window);
    schedule_waiting_pages();
    return core::ok();
  }

  // Every window of a context shares one web process: each further view is related to a view
  // that exists (and takes its context), else it starts the context's process. A view whose
  // process has ended is no relative, so that a window opened before the others are given
  // their pages again does not start a process of its own.
  WebKitWebView* related_view(bool incognito) const {
    for (const auto& [label, window] : m_windows) {
      if (window->config.incognito == incognito && !window->view_ended) return window->view;
    }
    return nullptr;
  }

  // Gives the window a new web view: related to `related` when there is one, else in the
  // window's own context; with the window's content manager (its bridge) and `settings`.
  void attach_view(NativeWindow& w, WebKitWebView* related, WebKitSettings* settings) {
    w.view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                    "user-content-manager", w.content, "settings", settings, nullptr)
                                     : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                    m_contexts->context(w.config.incognito), "user-content-manager",
                                                    w.content, "settings", settings, nullptr));
    if (w.config.transparent) {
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
    gtk_widget_show(GTK_WIDGET(w.view));
  }

  // The windows whose web process ended show their pages again in one new process: the first
  // reloads, which starts it, and each other gets a new view related to that one with the page
  // it showed. (Reloaded, each view would start a process of its own.)
  // A window still waiting for its page keeps waiting, in its new view.
  void recover_ended_views() {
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

  void replace_view(NativeWindow& w, WebKitWebView* related) {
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

  void load_page(NativeWindow& w, std::string url) {
    w.waiting_page.reset();
    w.page_loading = true;
    webkit_web_view_load_uri(w.view, url.c_str());
  }

  bool page_loading() const {
    return std::ranges::any_of(m_windows, [](const auto& entry) { return entry.second->page_loading; });
  }

  // A window loads its page when it is shown. A hidden one loads its page while no other page
  // loads, else once they all have: at start the widget, created first, is drawn before the
  // hidden windows' pages (which follow the recording from events while hidden) load.
  void load_waiting_pages() {
    m_waiting_check = 0;
    if (page_loading()) return;  // the end of that load looks again
    for (auto& [label, window] : m_windows) {
      if (window->waiting_page) load_page(*window, *window->waiting_page);
    }
  }

  void schedule_waiting_pages() {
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
  static std::string page_url(std::string_view url) {
    if (url.find("://") != std::string_view::npos) return std::string(url);
    if (url.starts_with('/')) url.remove_prefix(1);
    return fmt::format("{}/{}", kPageOrigin, url);
  }

  void deliver_event(const std::string& label, const std::string& event, const std::string& payload) {
    std::string script = bridge_event_script(event, payload);
    for (const auto& webview : m_bridge->listeners().listening(event)) {
      if (!label.empty() && webview != label) continue;
      auto it = m_windows.find(webview);
      if (it == m_windows.end()) continue;
      webkit_web_view_evaluate_javascript(it->second->view, script.c_str(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  }

  void deliver_answer(const std::string& webview, std::uint32_t id, const std::string& json) {
    auto it = m_windows.find(webview);
    if (it == m_windows.end()) return;
    std::string script = bridge_reply_script(id, json);
    webkit_web_view_evaluate_javascript(it->second->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  core::Status toggle_inspector(std::string_view label) {
    return with_window(label, [](NativeWindow& w) {
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.view);
      if (webkit_web_inspector_get_web_view(inspector)) {
        webkit_web_inspector_close(inspector);
      } else {
        webkit_web_inspector_show(inspector);
      }
    });
  }

  static core::Status restart_process() {
    std::vector<std::string> args;
    auto cmdline = core::read_text_file("/proc/self/cmdline");
    if (!cmdline) return std::unexpected(cmdline.error());
    for (size_t start = 0; start < cmdline->size();) {
      size_t end = cmdline->find('\0', start);
      if (end == std::string::npos) end = cmdline->size();
      args.push_back(cmdline->substr(start, end - start));
      start = end + 1;
    }
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    core::log::info(kTarget, "restarting the application");
    ::execv("/proc/self/exe", argv.data());
    return core::fail(fmt::format("could not restart: {}", g_strerror(errno)));
  }

  static gboolean on_signal(gpointer data) {
    static_cast<GtkShell*>(data)->request_exit(std::nullopt);
    return G_SOURCE_CONTINUE;
  }

  // A drop that carries files is the page's to handle: its paths go to the page as the
  // file-drop event instead of the web view opening the first file.
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer data) {
    GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    if (!g_list_find(gdk_drag_context_list_targets(context), GDK_ATOM_TO_POINTER(uri_list))) return FALSE;
    auto* w = static_cast<NativeWindow*>(data);
    w->taking_file_drop = true;
    w->drop_position = Point{static_cast<double>(x), static_cast<double>(y)};
    gtk_drag_get_data(widget, context, uri_list, time);
    return TRUE;
  }

  static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                    GtkSelectionData* selection, guint, guint time, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    if (!w->taking_file_drop) return;
    w->taking_file_drop = false;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    const guchar* bytes = gtk_selection_data_get_data(selection);
    const gint length = gtk_selection_data_get_length(selection);
    bool delivered = false;
    if (bytes && length > 0) {
      std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
      auto sent = deliver_file_drop(*w->shell, w->config.label, text, w->drop_position);
      if (!sent) {
        core::log::warn(kTarget, "a file drop was not delivered",
                        {{"window", w->config.label}, {"error", sent.error().message}});
      }
      delivered = sent && *sent;
    }
    gtk_drag_finish(context, delivered, FALSE, time);
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    BridgeCall call{w->config.label, w->config.label, webkit_web_view_get_uri(w->view) ?: ""};
    GtkShell* shell = w->shell;
    std::string webview = w->config.label;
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

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view url = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_own_page(url) || url == "about:blank")) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // No window ever shows a page from elsewhere, and pages open no windows of their own.
    core::log::warn(kTarget, "refused a navigation away from the application's pages",
                    {{"window", w->config.label}, {"url", std::string(url)}});
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // A page whose web process ended is loaded again, so that the window does not stay blank.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED              ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                           : "was ended";
    core::log::warn(kTarget, "a window's web process ended; loading its page again",
                    {{"window", w->config.label}, {"reason", why}});
    w->shell->m_bridge->listeners().clear(w->config.label);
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

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
    if (event == WEBKIT_LOAD_STARTED) w->shell->m_bridge->listeners().clear(w->config.label);
    w->page_loading = event == WEBKIT_LOAD_STARTED;
    if (event == WEBKIT_LOAD_FINISHED) w->shell->schedule_waiting_pages();
    if (w->shell->m_setup.on_page_load) {
      const char* uri = webkit_web_view_get_uri(view);
      w->shell->m_setup.on_page_load(w->config.label, uri ? uri : "",
                                     event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Started : PageLoadEvent::Finished);
    }
  }

  static void on_visible_changed(GObject*, GParamSpec*, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    if (w->waiting_page && gtk_widget_get_visible(w->window)) w->shell->load_page(*w, *w->waiting_page);
    w->shell->note_visibility(*w);
  }

  // Once the window manager has the window, the server's geometry is the truth.
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk && !(gdk_window_get_state(gdk) & GDK_WINDOW_STATE_WITHDRAWN)) w->requested_position.reset();
    return FALSE;
  }

  // The window manager's close button: the application hears of it, then the window closes.
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    notify_close_requested(static_cast<NativeWindow*>(data)->config.label);
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    GtkShell* shell = w->shell;
    std::string label = w->config.label;
    g_signal_handlers_disconnect_by_data(w->content, w);
    g_signal_handlers_disconnect_by_data(w->view, w);
    shell->m_bridge->listeners().clear(label);
    {
      std::lock_guard lock(shell->m_registry_mutex);
      shell->m_visible.erase(label);
    }
    shell->m_windows.erase(label);  // frees `w`
    shell->schedule_waiting_pages();
  }

  std::thread::id m_main_thread;
  ShellSetup m_setup;
  std::unique_ptr<WebContexts> m_contexts;
  std::unique_ptr<Bridge> m_bridge;
  std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> m_windows;  // main thread only
  guint m_recovery = 0;  // the pending recovery of views whose web process ended
  guint m_waiting_check = 0;  // the pending look at the hidden windows' waiting pages
  mutable std::mutex m_registry_mutex;
  std::map<std::string, bool, std::less<>> m_visible;
  std::mutex m_queue_mutex;
  bool m_ended = false;
  bool m_running = false;
  bool m_exit_requested = false;
  int m_exit_code = 0;
  RunEventHandler m_handler;
};

}  // namespace

core::Result<std::unique_ptr<Shell>> make_gtk_shell() {
  if (!gtk_init_check(nullptr, nullptr)) return core::fail("cannot open the display");
  return std::unique_ptr<Shell>(std::make_unique<GtkShell>());
}

}  // namespace quorvil::shell
