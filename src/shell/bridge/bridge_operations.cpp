// The shell's own operations that pages may call, once the permission check has passed.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <thread>

#include "core/json.h"
#include "shell/bridge/bridge.h"
#include "shell/permissions.h"

namespace quorvil::shell {
namespace {

constexpr std::string_view kShellVersion = "quorvil-gtk-shell 1";

// Takes the name without "plugin:", which the message puts back.
core::Result<core::Json> unsupported(std::string_view operation) {
  return core::fail(fmt::format("Command plugin:{} is not supported by this shell", operation));
}

std::optional<std::string> string_arg(const core::Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A value of the wrong type is reported like an absent one: {"path": 5} fails with "missing
// required key path".
core::Result<std::string> required_string(const core::Json& args, const char* key) {
  if (auto value = string_arg(args, key)) return *value;
  return core::fail(fmt::format("missing required key {}", key));
}

// Integers and fractions are both accepted and widened to double.
core::Result<double> required_number(const core::Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return core::fail(fmt::format("missing required key {}", key));
  return it->get<double>();
}

core::Json point_json(Point p) { return {{"x", p.x}, {"y", p.y}}; }
core::Json size_json(Size s) { return {{"width", s.width}, {"height", s.height}}; }

// No monitor is a valid answer and becomes null, not an error.
core::Json monitor_json(const std::optional<MonitorInfo>& monitor) {
  if (!monitor) return nullptr;
  return {{"name", monitor->name},
          {"position", point_json(monitor->geometry.position)},
          {"size", size_json(monitor->geometry.size)},
          {"workArea", {{"position", point_json(monitor->work_area.position)}, {"size", size_json(monitor->work_area.size)}}},
          {"scaleFactor", monitor->scale_factor}};
}

// Maps an action without a result onto the page's answer: null on success, otherwise the error
// carried over unchanged.
core::Result<core::Json> done(core::Status status) {
  if (!status) return std::unexpected(status.error());
  return core::Json(nullptr);
}

}  // namespace

// Requires a name that starts with "plugin:", as handle has checked; removing the prefix from a
// shorter view would be undefined. "plugin:window|set_size" splits into plugin "window" and name
// "set_size". Permissions are not checked again here, so a new caller must do that before calling.
core::Result<core::Json> Bridge::run_operation(const BridgeCall& call, std::string_view operation, const core::Json& args) {
  operation.remove_prefix(std::string_view("plugin:").size());
  auto bar = operation.find('|');
  if (bar == std::string_view::npos) return unsupported(operation);
  auto plugin = operation.substr(0, bar);
  auto name = operation.substr(bar + 1);
  if (plugin == "app") return app_operation(name, args);
  // The event, window and webview groups also receive the call, because they fall back to or
  // register under the caller's own labels.
  if (plugin == "event") return event_operation(call, name, args);
  if (plugin == "window") return window_operation(call, name, args);
  if (plugin == "webview") return webview_operation(call, name, args);
  if (plugin == "path") return path_operation(name, args);
  if (plugin == "opener") return opener_operation(name, args);
  if (plugin == "shell") return shell_operation(name, args);
  if (plugin == "process" && name == "restart") {
    // The hook is optional; without it the operation answers as unsupported, like an unknown name.
    if (!m_hooks.restart) return unsupported(operation);
    return done(m_hooks.restart());
  }
  // Menus, tray icons, images, resources and the updater are the native side's own here.
  return unsupported(operation);
}

core::Result<core::Json> Bridge::app_operation(std::string_view name, const core::Json&) {
  if (name == "name") return core::Json(m_setup.product_name);
  if (name == "version") return core::Json(m_setup.version);
  if (name == "identifier") return core::Json(m_setup.identifier);
  if (name == "shell_version") return core::Json(std::string(kShellVersion));
  if (name == "bundle_type") return core::Json(nullptr);  // not run from an installer package
  return unsupported(fmt::format("app|{}", name));
}

// The event name is read before the operation is chosen, so each request here needs one, and even
// an unknown operation without it reports the missing key.
core::Result<core::Json> Bridge::event_operation(const BridgeCall& call, std::string_view name, const core::Json& args) {
  auto event = QV_TRY(required_string(args, "event"));
  if (name == "listen") {
    auto handler = args.find("handler");
    if (handler == args.end() || !handler->is_number_unsigned()) return core::fail("missing required key handler");
    auto id = handler->get<std::uint64_t>();
    // Checked before narrowing: 4294967296 would otherwise become handler 0.
    if (id > UINT32_MAX) return core::fail("invalid handler id");
    // Registered under the web view label of the call, not one from the arguments, so a page can
    // add listeners for itself only.
    m_listeners.add(call.webview_label, event, static_cast<std::uint32_t>(id));
    // The handler id doubles as the event id: the page gets back the number it sent and later
    // passes it as `eventId` to unlisten.
    return core::Json(id);
  }
  if (name == "unlisten") {
    auto id = args.find("eventId");
    if (id == args.end() || !id->is_number_unsigned()) return core::fail("missing required key eventId");
    m_listeners.remove(call.webview_label, static_cast<std::uint32_t>(id->get<std::uint64_t>()));
    return core::Json(nullptr);
  }
  // The presence test comes first because indexing a const JSON object with an absent key is
  // undefined. Listeners of an event sent without a payload receive null.
  core::Json payload = args.contains("payload") ? args["payload"] : core::Json(nullptr);
  if (name == "emit") return done(m_shell.emit_all(event, payload));
  if (name == "emit_to") return done(m_shell.emit_to(QV_TRY(required_string(args, "target")), event, payload));
  return unsupported(fmt::format("event|{}", name));
}

// Runs in three stages: queries about monitors, cursor and window list, then actions, then queries
// answered from one window's state. The state is fetched only for the last stage, so a new action
// belongs above that point and a new state query below it.
core::Result<core::Json> Bridge::window_operation(const BridgeCall& call, std::string_view name, const core::Json& args) {
  // A page may address another window by label; without a label it means the window it runs in.
  std::string label = string_arg(args, "label").value_or(call.window_label);
  if (name == "get_all_windows") return core::Json(m_shell.window_labels());
  if (name == "primary_monitor" || name == "available_monitors") {
    auto monitors = m_shell.monitors();
    // The first monitor in the shell's list counts as the primary one; an empty list gives null.
    if (name == "primary_monitor") return monitor_json(monitors.empty() ? std::nullopt : std::optional(monitors.front()));
    core::Json list = core::Json::array();
    for (const auto& monitor : monitors) list.push_back(monitor_json(monitor));
    return list;
  }
  if (name == "current_monitor") return monitor_json(m_shell.window_monitor(label));
  if (name == "monitor_from_point") {
    Point p{QV_TRY(required_number(args, "x")), QV_TRY(required_number(args, "y"))};
    for (const auto& monitor : m_shell.monitors()) {
      const auto& g = monitor.geometry;
      // The left and top edges belong to a monitor, the right and bottom edges do not. With two
      // 1920-wide monitors side by side from x = 0, x = 1919 is on the first and x = 1920 on the
      // second. Where monitors overlap, the first in the list wins.
      if (p.x >= g.position.x && p.y >= g.position.y && p.x < g.position.x + g.size.width &&
          p.y < g.position.y + g.size.height) {
        return monitor_json(monitor);
      }
    }
    // A point outside every monitor is answered with null, while missing coordinates are an error.
    return core::Json(nullptr);
  }
  if (name == "cursor_position") {
    auto p = m_shell.cursor_position();
    // An unknown position is an error rather than null or (0, 0), which a page could take for a
    // real place.
    if (!p) return core::fail("the cursor position is not available");
    return point_json(*p);
  }

  // Actions.
  if (name == "show") return done(m_shell.show_window(label));
  if (name == "hide") return done(m_shell.hide_window(label));
  // Both names take the same path through the shell; nothing here tells a polite close from a
  // forced one.
  if (name == "close" || name == "destroy") return done(m_shell.close_window(label));
  if (name == "set_focus") return done(m_shell.focus_window(label));
  if (name == "internal_toggle_maximize") return done(m_shell.toggle_window_maximized(label));
  if (name == "start_dragging") return done(m_shell.start_window_drag(label));
  if (name == "set_position") {
    // Both numbers are read before the shell is called, so a request with only one coordinate
    // moves nothing. Braces evaluate from left to right: when both are missing, the error names x.
    return done(m_shell.set_window_position(label, {QV_TRY(required_number(args, "x")), QV_TRY(required_number(args, "y"))}));
  }
  if (name == "set_size") {
    return done(m_shell.set_window_size(
        label, {QV_TRY(required_number(args, "width")), QV_TRY(required_number(args, "height"))}));
  }
  if (name == "set_resizable") {
    auto value = args.find("value");
    // Only true and false are accepted; 0 or 1 is refused like a missing key.
    if (value == args.end() || !value->is_boolean()) return core::fail("missing required key value");
    return done(m_shell.set_window_resizable(label, value->get<bool>()));
  }

  // Queries of one window.
  auto state = QV_TRY(m_shell.window_state(label));
  // From here on the label has already been resolved to a window state. If that lookup fails, its
  // error is returned for each remaining name, including unknown ones and those with fixed
  // answers.
  if (name == "scale_factor") return core::Json(state.scale_factor);
  if (name == "inner_position") return point_json(state.inner.position);
  if (name == "outer_position") return point_json(state.outer.position);
  if (name == "inner_size") return size_json(state.inner.size);
  if (name == "outer_size") return size_json(state.outer.size);
  if (name == "title") return core::Json(state.title);
  // A fixed answer that does not depend on the desktop's theme.
  if (name == "theme") return core::Json("light");
  if (name == "is_fullscreen") return core::Json(state.fullscreen);
  if (name == "is_minimized") return core::Json(state.minimized);
  if (name == "is_maximized") return core::Json(state.maximized);
  if (name == "is_focused") return core::Json(state.focused);
  if (name == "is_decorated") return core::Json(state.decorated);
  if (name == "is_resizable") return core::Json(state.resizable);
  // These are constants, not read from the state; is_resizable above is the one that follows
  // set_resizable.
  if (name == "is_maximizable" || name == "is_minimizable" || name == "is_closable" || name == "is_enabled") {
    return core::Json(true);
  }
  if (name == "is_visible") return core::Json(state.visible);
  if (name == "is_always_on_top") return core::Json(state.always_on_top);
  return unsupported(fmt::format("window|{}", name));
}

// A web view shares its window's label, which is why a web view label can be passed to
// window_state and the list below gives the same name twice.
core::Result<core::Json> Bridge::webview_operation(const BridgeCall& call, std::string_view name, const core::Json& args) {
  std::string label = string_arg(args, "label").value_or(call.webview_label);
  if (name == "get_all_webviews") {
    core::Json list = core::Json::array();
    for (const auto& window : m_shell.window_labels()) list.push_back({{"label", window}, {"windowLabel", window}});
    return list;
  }
  // The state is read even for the position, whose answer is constant, so that a label without a
  // window fails instead of reporting (0, 0).
  if (name == "webview_position" || name == "webview_size") {
    auto state = QV_TRY(m_shell.window_state(label));
    // Each window holds one web view that fills it.
    if (name == "webview_position") return point_json({0, 0});
    return size_json(state.inner.size);
  }
  if (name == "create_webview_window") {
    WindowConfig config;
    // The new label has to come from the arguments; the fallback to the caller's label used above
    // would name a window that already exists.
    config.label = QV_TRY(required_string(args, "label"));
    config.title = string_arg(args, "title").value_or("");
    config.url = string_arg(args, "url").value_or("index.html");
    // A width or height that is absent or not a number is skipped, leaving the default of
    // WindowConfig in place.
    if (auto width = args.find("width"); width != args.end() && width->is_number()) config.width = width->get<double>();
    if (auto height = args.find("height"); height != args.end() && height->is_number()) config.height = height->get<double>();
    config.visible = args.value("visible", true);
    return done(m_shell.create_window(config));
  }
  if (name == "internal_toggle_devtools") {
    // Tested before the hook, so outside developer mode the answer is the same whether or not an
    // inspector hook is installed.
    if (!m_setup.developer_mode) return core::fail("The web inspector is only available in developer mode");
    if (!m_hooks.toggle_devtools) return unsupported("webview|internal_toggle_devtools");
    return done(m_hooks.toggle_devtools(label));
  }
  return unsupported(fmt::format("webview|{}", name));
}

// Works on the text of the path alone: nothing is looked up on disk, links are not followed, and a
// relative path stays relative.
core::Result<core::Json> Bridge::path_operation(std::string_view name, const core::Json& args) {
  namespace fs = std::filesystem;
  if (name == "join") {
    auto parts = args.find("paths");
    if (parts == args.end() || !parts->is_array()) return core::fail("missing required key paths");
    fs::path joined;
    for (const auto& part : *parts) {
      if (!part.is_string()) return core::fail("invalid type: expected a string");
      // An absolute part discards what came before it: "a", "b" gives "a/b", but "/a", "/b" gives
      // "/b". An empty list gives an empty string.
      joined /= part.get<std::string>();
    }
    return core::Json(joined.string());
  }
  auto path = fs::path(QV_TRY(required_string(args, "path")));
  // "/a/./b/../c" becomes "/a/c". Since `resolve` does the same, it does not prepend the working
  // directory.
  if (name == "normalize" || name == "resolve") return core::Json(path.lexically_normal().string());
  // A trailing slash counts as an empty last name: for "/a/b/" dirname is "/a/b" and basename is
  // empty.
  if (name == "dirname") return core::Json(path.parent_path().string());
  if (name == "extname") {
    // Only the last suffix counts and its dot is cut off: "a.tar.gz" gives "gz". A name like
    // ".profile" has no extension and fails.
    auto extension = path.extension().string();
    if (extension.empty()) return core::fail("the path has no extension");
    return core::Json(extension.substr(1));
  }
  if (name == "basename") return core::Json(path.filename().string());
  if (name == "is_absolute") return core::Json(path.is_absolute());
  return unsupported(fmt::format("path|{}", name));
}

core::Result<core::Json> Bridge::opener_operation(std::string_view name, const core::Json& args) {
  if (name == "open_url") {
    auto url = QV_TRY(required_string(args, "url"));
    auto with = string_arg(args, "with");
    // Stays null when there is no permission set or no "opener" entry in it, and a null scope
    // refuses every URL.
    const ScopeValues* scope = nullptr;
    if (m_setup.permissions) {
      if (auto it = m_setup.permissions->plugin_scopes.find("opener"); it != m_setup.permissions->plugin_scopes.end()) {
        scope = &it->second;
      }
    }
    // A page never chooses the program that opens a link: that would let it run any
    // program with an argument of its choice.
    if (!scope || !url_in_scope(*scope, url) || with) {
      // A request that names a program is refused even if the URL itself is in scope, and the
      // message then mentions both.
      return core::fail(with ? fmt::format("Not allowed to open url {} with {}", url, *with)
                             : fmt::format("Not allowed to open url {}", url));
    }
    if (!m_hooks.launch) return unsupported("opener|open_url");
    // Success means the launch hook reported no error; the opener's own verdict is not awaited,
    // unlike in reveal_item.
    return done(m_hooks.launch({"xdg-open", url}));
  }
  return unsupported(fmt::format("opener|{}", name));
}

// Answers through the callback instead of a return value, because the verdict arrives only after
// the opener has ended. Problems with the path are answered at once on the calling thread, the
// opener's result from a separate one.
void Bridge::reveal_item(const core::Json& args, std::uint32_t ok_id, std::uint32_t error_id, const BridgeAnswer& answer) {
  // Wrapped in a lambda called on the spot so that an early return, including the one inside
  // QV_TRY, leaves only this block. All failures then reach the page through the single reply
  // below.
  auto folder = [&]() -> core::Result<std::string> {
    auto path = std::filesystem::path(QV_TRY(required_string(args, "path")));
    if (!path.is_absolute()) return core::fail("Choose an absolute local file or folder path.");
    std::error_code ec;
    // The overload with an error code does not throw on a file system error; an unreadable parent
    // folder simply counts as missing.
    if (!std::filesystem::exists(path, ec)) return core::fail("The file or folder is missing or cannot be accessed.");
    if (!m_hooks.run_for_verdict) return core::fail("Command plugin:opener|reveal_item_in_dir is not supported by this shell");
    // A folder is opened itself, a file through its parent: "/home/u/a.txt" opens "/home/u".
    return (std::filesystem::is_directory(path, ec) ? path : path.parent_path()).string();
  }();
  // Holds copies of the answer function and both ids, because it may run after this call and its
  // reference parameters are gone.
  auto reply = [answer, ok_id, error_id](const core::Status& status) {
    if (status) return answer(ok_id, "null");
    answer(error_id, core::to_lenient_json(core::Json(status.error().message)));
  };
  if (!folder) return reply(std::unexpected(folder.error()));
  // A desktop without a file manager says so only when the opener ends: wait for it elsewhere.
  std::thread([run = m_hooks.run_for_verdict, folder = std::move(*folder), reply] {
    // Uses only the captured copies and no member of the bridge, as the detached thread is never
    // joined and may still be waiting when the bridge is gone. The answer function therefore has
    // to accept calls from this thread.
    reply(run({"xdg-open", folder}));
  }).detach();
}

// Starts no program whatever the scope says: execute and spawn always fail, with the requested
// name in the message or an empty one if none was given.
core::Result<core::Json> Bridge::shell_operation(std::string_view name, const core::Json& args) {
  if (name == "execute" || name == "spawn") {
    auto program = string_arg(args, "program").value_or("");
    return core::fail(fmt::format("program not allowed on the configured shell scope: {}", program));
  }
  if (name == "stdin_write" || name == "kill") {
    // As no child is ever started here, no process id can be valid. The value is echoed as JSON
    // text, so 42 shows as 42 and a string keeps its quotes.
    auto pid = args.find("pid");
    return core::fail(fmt::format("no child process {} was started by this page",
                                  pid == args.end() ? std::string("(none)") : pid->dump()));
  }
  return unsupported(fmt::format("shell|{}", name));
}

}  // namespace quorvil::shell
