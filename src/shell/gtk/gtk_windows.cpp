// The GTK shell's windows: one GTK window with one web view per label, and the monitors
// they are shown on.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "shell/bridge/bridge_script.h"
#include "shell/close_requests.h"
#include "shell/software_rendering.h"
#include "shell/window_events.h"
#include "shell/gtk/gtk_shell_internal.h"

namespace quorvil::shell {

// The view fills its window: a hidden window's view has no size of its own yet, the window
// has the one it will be shown at.
Size view_size(const NativeWindow& w) {
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
  return {double(width), double(height)};
}

namespace {

// Moves the window and remembers where, so that its position reads as placed at once.
void move_window(NativeWindow& w, int x, int y) {
  w.requested_position = GdkPoint{x, y};
  gtk_window_move(GTK_WINDOW(w.window), x, y);
}

// The program's dialog shown over the window (the file panel asked from it), if any.
GtkWindow* own_dialog_over(NativeWindow& w) {
  return find_shown_toplevel(
      [&w](GtkWindow* window) { return gtk_window_get_transient_for(window) == GTK_WINDOW(w.window); });
}

}  // namespace

core::Status GtkShell::missing_window(std::string_view label) {
  return core::fail(fmt::format("window not found: {}", label));
}

bool GtkShell::window_exists(std::string_view label) const {
  std::lock_guard lock(m_registry_mutex);
  return m_visible.contains(label);
}

std::vector<std::string> GtkShell::window_labels() const {
  std::lock_guard lock(m_registry_mutex);
  std::vector<std::string> labels;
  for (const auto& [label, visible] : m_visible) labels.push_back(label);
  return labels;
}

core::Result<bool> GtkShell::is_window_visible(std::string_view label) const {
  std::lock_guard lock(m_registry_mutex);
  auto it = m_visible.find(label);
  if (it == m_visible.end()) return std::unexpected(missing_window(label).error());
  return it->second;
}

core::Status GtkShell::create_window(const WindowConfig& config) {
  return on_main<core::Status>([this, config] { return create_window_now(config); });
}

// A window with one of the program's dialogs over it is shown without the focus, which stays
// with the dialog: the window manager lets a window take the keyboard from its own dialog, and
// the chat, shown again while the file panel asked from it was open, took the keys the person
// typed into the panel.
core::Status GtkShell::show_window(std::string_view label) {
  return with_window(label, [this](NativeWindow& w) {
    GtkWindow* dialog = own_dialog_over(w);
    const bool focus_on_map = gtk_window_get_focus_on_map(GTK_WINDOW(w.window));
    if (dialog) gtk_window_set_focus_on_map(GTK_WINDOW(w.window), FALSE);
    gtk_widget_show_all(w.window);
    if (dialog) gtk_window_set_focus_on_map(GTK_WINDOW(w.window), focus_on_map);
    if (w.config.focus_when_shown) gtk_window_present(dialog ? dialog : GTK_WINDOW(w.window));
    note_visibility(w);
  });
}

core::Status GtkShell::hide_window(std::string_view label) {
  return with_window(label, [this](NativeWindow& w) {
    // Shown again, the window is framed anew, and until the window manager tells where it put
    // it the server may have it at the corner of a frame not placed yet: it reads as where it
    // was hidden, as a window moved reads as where it was moved to.
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    if (!w.requested_position && gdk && gtk_widget_get_mapped(w.window)) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      w.requested_position = GdkPoint{frame.x, frame.y};
    }
    gtk_widget_hide(w.window);
    note_visibility(w);
  });
}

core::Status GtkShell::unminimize_window(std::string_view label) {
  return with_window(label, [](NativeWindow& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
}

core::Status GtkShell::focus_window(std::string_view label) {
  return with_window(label, [](NativeWindow& w) {
    GtkWindow* dialog = own_dialog_over(w);
    gtk_window_present(dialog ? dialog : GTK_WINDOW(w.window));
    gtk_widget_grab_focus(GTK_WIDGET(w.view));
  });
}

core::Status GtkShell::close_window(std::string_view label) {
  return with_window(label, [](NativeWindow& w) { gtk_widget_destroy(w.window); });
}

core::Result<WindowState> GtkShell::window_state(std::string_view label) const {
  return const_cast<GtkShell*>(this)->on_main<core::Result<WindowState>>([this, label = std::string(label)]() {
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return core::Result<WindowState>(std::unexpected(missing_window(label).error()));
    return core::Result<WindowState>(state_of(*it->second));
  });
}

core::Status GtkShell::set_window_position(std::string_view label, Point p) {
  return with_window(label, [p](NativeWindow& w) { move_window(w, static_cast<int>(p.x), static_cast<int>(p.y)); });
}

core::Status GtkShell::set_window_size(std::string_view label, Size s) {
  return with_window(label, [s](NativeWindow& w) {
    int width = static_cast<int>(std::max(s.width, w.config.min_width.value_or(1)));
    int height = static_cast<int>(std::max(s.height, w.config.min_height.value_or(1)));
    w.config.width = width;
    w.config.height = height;
    int now_width = 0, now_height = 0;
    gtk_window_get_size(GTK_WINDOW(w.window), &now_width, &now_height);
    // A size asked for and not answered yet is the size the window manager gives next: a new
    // size is answered once it is given, or any size other than that one. GTK asks the window
    // manager only for a size other than both the one it asked last and the window's now, and
    // a size asked of the server directly leaves GTK's last one behind: asked back to that one
    // (a zoom undone and done again before any answer), GTK would ask nothing. So each size
    // asked while another is unanswered is asked of the server here, after the ones before
    // it, and the window manager, answering in order, ends with the last.
    bool ask_server = false;
    if (const auto pending = w.requested_size) {
      if (width != pending->width || height != pending->height) {
        w.requested_size = NativeWindow::SizeRequest{width, height, pending->width, pending->height};
        ask_server = true;
      }
    } else if (width != now_width || height != now_height) {
      w.requested_size = NativeWindow::SizeRequest{width, height, now_width, now_height};
    }
    if (!w.config.resizable) gtk_widget_set_size_request(GTK_WIDGET(w.view), width, height);
    gtk_window_resize(GTK_WINDOW(w.window), width, height);
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    // The server's window takes in what GTK draws around the content as well (nothing unless
    // the window draws its own decoration).
    if (ask_server && gdk && gtk_widget_get_mapped(w.window)) {
      gdk_window_resize(gdk, width + gdk_window_get_width(gdk) - now_width,
                        height + gdk_window_get_height(gdk) - now_height);
    }
  });
}

core::Status GtkShell::set_window_resizable(std::string_view label, bool resizable) {
  return with_window(label, [resizable](NativeWindow& w) {
    w.config.resizable = resizable;
    gtk_widget_set_size_request(GTK_WIDGET(w.view), resizable ? -1 : static_cast<int>(w.config.width),
                                resizable ? -1 : static_cast<int>(w.config.height));
    gtk_window_set_resizable(GTK_WINDOW(w.window), resizable);
  });
}

core::Status GtkShell::toggle_window_maximized(std::string_view label) {
  return with_window(label, [](NativeWindow& w) {
    if (gtk_window_is_maximized(GTK_WINDOW(w.window))) {
      gtk_window_unmaximize(GTK_WINDOW(w.window));
    } else {
      gtk_window_maximize(GTK_WINDOW(w.window));
    }
  });
}

core::Status GtkShell::set_window_title(std::string_view label, std::string_view title) {
  return with_window(label, [title = std::string(title)](NativeWindow& w) {
    w.config.title = title;
    gtk_window_set_title(GTK_WINDOW(w.window), title.c_str());
  });
}

core::Status GtkShell::set_window_always_on_top(std::string_view label, bool on_top) {
  return with_window(label, [on_top](NativeWindow& w) {
    w.config.always_on_top = on_top;
    gtk_window_set_keep_above(GTK_WINDOW(w.window), on_top || w.level > 0);
  });
}

core::Status GtkShell::set_window_shape(std::string_view label, const std::vector<Rect>& parts) {
  return with_window(label, [parts](NativeWindow& w) {
    if (!w.opaque_shape) return;
    cairo_region_t* region = cairo_region_create();
    for (const auto& part : parts) {
      const cairo_rectangle_int_t rectangle{static_cast<int>(part.position.x), static_cast<int>(part.position.y),
                                            static_cast<int>(part.size.width), static_cast<int>(part.size.height)};
      if (rectangle.width > 0 && rectangle.height > 0) cairo_region_union_rectangle(region, &rectangle);
    }
    gtk_widget_shape_combine_region(w.window, region);
    cairo_region_destroy(region);
  });
}

core::Status GtkShell::lower_window(std::string_view label) {
  return with_window(label, [](NativeWindow& w) {
    if (GdkWindow* gdk = gtk_widget_get_window(w.window)) gdk_window_lower(gdk);
  });
}

core::Status GtkShell::raise_window(std::string_view label) {
  return with_window(label, [](NativeWindow& w) {
    if (GdkWindow* gdk = gtk_widget_get_window(w.window)) gdk_window_raise(gdk);
  });
}

core::Status GtkShell::center_window(std::string_view label) {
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

core::Status GtkShell::start_window_drag(std::string_view label) {
  return with_window(label, [](NativeWindow& w) {
    GdkDisplay* display = gtk_widget_get_display(w.window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = gdk_seat_get_pointer(seat);
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(w.window), 1, x, y, gtk_get_current_event_time());
  });
}

// The window manager's move (_NET_WM_MOVERESIZE) from where the pointer is now, dated by the
// press that began it.
core::Status GtkShell::begin_window_move(std::string_view label, const ButtonReport& press) {
  return with_window(label, [time = press.time](NativeWindow& w) {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(w.window)));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(w.window), 1, x, y, time);
  });
}

PointerDevice GtkShell::pointer_device() const {
  return const_cast<GtkShell*>(this)->on_main<PointerDevice>([] {
    PointerDevice device;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return device;
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    double x = 0, y = 0;
    GdkModifierType mask{};
    gdk_window_get_device_position_double(root, pointer, &x, &y, &mask);
    const int scale = gdk_window_get_scale_factor(root);
    device.position = {x * scale, y * scale};
    device.first_button = (mask & GDK_BUTTON1_MASK) != 0;
    return device;
  });
}

std::vector<MonitorInfo> GtkShell::monitors() const {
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

std::optional<MonitorInfo> GtkShell::window_monitor(std::string_view label) const {
  return const_cast<GtkShell*>(this)->on_main<std::optional<MonitorInfo>>(
      [this, label = std::string(label)]() -> std::optional<MonitorInfo> {
        auto it = m_windows.find(label);
        if (it == m_windows.end()) return std::nullopt;
        GdkMonitor* monitor = monitor_of(*it->second);
        if (!monitor) return std::nullopt;
        return monitor_info(monitor);
      });
}

std::optional<Point> GtkShell::cursor_position() const {
  return const_cast<GtkShell*>(this)->on_main<std::optional<Point>>([]() -> std::optional<Point> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return Point{static_cast<double>(x), static_cast<double>(y)};
  });
}

core::Result<ViewPointer> GtkShell::view_pointer(std::string_view label) const {
  return const_cast<GtkShell*>(this)->on_main<core::Result<ViewPointer>>([this, label = std::string(label)]() {
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return core::Result<ViewPointer>(std::unexpected(missing_window(label).error()));
    const NativeWindow& w = *it->second;
    GtkWidget* view = GTK_WIDGET(w.view);
    ViewPointer pointer;
    pointer.view = view_size(w);
    GdkWindow* gdk = gtk_widget_get_window(view);
    GdkWindow* top = gtk_widget_get_window(w.window);
    GdkDisplay* display = gdk_display_get_default();
    if (!gdk || !top || !display || !gtk_widget_get_visible(w.window)) return core::Result<ViewPointer>(pointer);
    if (gdk_window_get_state(top) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) {
      return core::Result<ViewPointer>(pointer);
    }
    GdkDevice* device = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    double x = 0, y = 0;
    gdk_window_get_device_position_double(gdk, device, &x, &y, nullptr);
    pointer.position = {x, y};
    pointer.over = true;
    return core::Result<ViewPointer>(pointer);
  });
}

core::Status GtkShell::with_window(std::string_view label, std::function<void(NativeWindow&)> change) {
  return on_main<core::Status>([this, label = std::string(label), change = std::move(change)]() -> core::Status {
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return missing_window(label);
    change(*it->second);
    return core::ok();
  });
}

// The monitor showing most of the window; before the window is on screen, the one at the
// position it will take.
GdkMonitor* GtkShell::monitor_of(const NativeWindow& w) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  if (GdkWindow* gdk = gtk_widget_get_window(w.window); gdk && gtk_widget_get_mapped(w.window)) {
    return gdk_display_get_monitor_at_window(display, gdk);
  }
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
  return gdk_display_get_monitor_at_point(display, x, y);
}

MonitorInfo GtkShell::monitor_info(GdkMonitor* monitor) {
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

WindowState GtkShell::state_of(const NativeWindow& w) const {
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
  // The decoration, from the frame and the window as the server has them, only while no resize
  // is under way and the server's window has the size GTK knows: meanwhile the window manager
  // moves the frame and the window one after the other, and either may still be as it was.
  // Until one such reading, the frame and the window as they are now.
  std::optional<Size> decoration = w.decoration;
  if (gdk && (!w.requested_size || !decoration)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    int geometry_x = 0, geometry_y = 0, served_width = 0, served_height = 0;
    gdk_window_get_geometry(gdk, &geometry_x, &geometry_y, &served_width, &served_height);
    if (frame.width >= served_width && frame.height >= served_height) {
      const Size read{double((frame.width - served_width) * scale), double((frame.height - served_height) * scale)};
      if (!decoration) decoration = read;
      if (!w.requested_size && served_width == width && served_height == height) w.decoration = read;
    }
  }
  state.inner.size = {double(width * scale), double(height * scale)};
  // A window the window manager has not framed yet has no frame larger than itself.
  if (state.outer.size.width < state.inner.size.width || state.outer.size.height < state.inner.size.height) {
    state.outer.size = state.inner.size;
  }
  if (w.requested_size) {
    state.inner.size = {double(w.requested_size->width * scale), double(w.requested_size->height * scale)};
    const Size around = decoration.value_or(Size{0, 0});
    state.outer.size = {state.inner.size.width + around.width, state.inner.size.height + around.height};
  }
  if (w.requested_position) {
    state.outer.position = {double(w.requested_position->x * scale), double(w.requested_position->y * scale)};
  }
  return state;
}

void GtkShell::note_visibility(const NativeWindow& w) {
  std::lock_guard lock(m_registry_mutex);
  m_visible[w.config.label] = gtk_widget_get_visible(w.window);
}

core::Status GtkShell::create_window_now(const WindowConfig& config) {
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
  keep_window_level(*native);
  // Mapped without focus, the window manager is told so as well (_NET_WM_USER_TIME 0).
  if (!config.focus_when_shown) {
    gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
  }
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), config.skip_taskbar || m_skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window), config.skip_taskbar || m_skip_taskbar);
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(config.width), static_cast<int>(config.height));
  if (config.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  if (config.min_width || config.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(config.min_width.value_or(1));
    hints.min_height = static_cast<int>(config.min_height.value_or(1));
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // Drawn on the CPU, a transparent view lays each change of its page over its previous
  // picture, so a part the page stops drawing stays on the screen (the widget's recording ring
  // after the finish); a shaped window is drawn opaque, which every change replaces whole,
  // and shows only the parts its page names.
  native->opaque_shape = config.transparent && config.shaped && pages_drawn_on_cpu();
  if (config.transparent && !native->opaque_shape) {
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
  // The pages are small documents without 3D, video or canvas, drawn on the CPU: the OpenGL
  // stack held a quarter of the tree's memory. A transparent window is composited all the same
  // (its web process starts the OpenGL software renderer): uncomposited, WebKit 2.50 lays each
  // changed part of a transparent page over its previous picture instead of in its place, so
  // what the page stops drawing (the widget's ring, badge and square) stays on the screen.
  const auto acceleration =
      config.transparent ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", inspector, "enable-write-console-messages-to-stdout", FALSE,
      "javascript-can-open-windows-automatically", FALSE, "enable-back-forward-navigation-gestures", FALSE,
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
      "hardware-acceleration-policy", acceleration, nullptr);
  attach_view(*native, related_view(config.incognito), settings);
  g_object_unref(settings);
  g_object_unref(native->content);  // the view holds it
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), native.get());
  g_signal_connect(window, "destroy-event", G_CALLBACK(on_destroy_event), native.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), native.get());
  g_signal_connect(window, "notify::visible", G_CALLBACK(on_visible_changed), native.get());
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), native.get());
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_change), native.get());
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_change), native.get());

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

void GtkShell::on_visible_changed(GObject*, GParamSpec*, gpointer data) {
  auto* w = static_cast<NativeWindow*>(data);
  if (w->waiting_page && gtk_widget_get_visible(w->window)) w->shell->load_page(*w, *w->waiting_page);
  w->shell->note_visibility(*w);
  if (gtk_widget_get_visible(w->window)) w->shell->deliver_waiting_events(*w);
}

// Once the window manager has the window, the server's geometry is the truth.
// A size is answered once the window manager gives the window the size asked for, or any size
// other than the one it had when asked (it may keep the window smaller than asked).
gboolean GtkShell::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* w = static_cast<NativeWindow*>(data);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (gdk && !(gdk_window_get_state(gdk) & GDK_WINDOW_STATE_WITHDRAWN)) w->requested_position.reset();
  if (const auto& asked = w->requested_size) {
    const bool granted = event->width == asked->width && event->height == asked->height;
    const bool changed = event->width != asked->width_before || event->height != asked->height_before;
    if (granted || changed) w->requested_size.reset();
  }
  const GdkRectangle now{event->x, event->y, event->width, event->height};
  const auto before = std::exchange(w->configured, now);
  const std::string label = w->config.label;  // the handler may close the window
  if (before && (before->x != now.x || before->y != now.y)) notify_window_event(label, WindowEvent::Moved);
  if (before && (before->width != now.width || before->height != now.height)) {
    notify_window_event(label, WindowEvent::Resized);
  }
  return FALSE;
}

gboolean GtkShell::on_focus_change(GtkWidget*, GdkEvent* event, gpointer data) {
  const std::string label = static_cast<NativeWindow*>(data)->config.label;
  notify_window_event(label, event->focus_change.in ? WindowEvent::FocusGained : WindowEvent::FocusLost);
  return FALSE;
}

// The window manager's close button: the application hears of it, then the window closes
// unless the application keeps it.
gboolean GtkShell::on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  return notify_close_requested(static_cast<NativeWindow*>(data)->config.label) == CloseAnswer::Keep;
}

void GtkShell::on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<NativeWindow*>(data);
  GtkShell* shell = w->shell;
  std::string label = w->config.label;
  if (w->kept_when_gone) shell->make_anew(*w);
  g_signal_handlers_disconnect_by_data(w->content, w);
  g_signal_handlers_disconnect_by_data(w->view, w);
  shell->page_gone(label);
  {
    std::lock_guard lock(shell->m_registry_mutex);
    shell->m_visible.erase(label);
  }
  shell->m_windows.erase(label);  // frees `w`
  shell->schedule_waiting_pages();
}

}  // namespace quorvil::shell
