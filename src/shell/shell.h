// The desktop shell as the rest of the program sees it: windows by label, events to the web
// views, work handed to the main thread, the command bridge and the event loop. The GTK
// implementation and the headless one (tests, self-checks, no display) both live under
// src/shell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/json.h"
#include "shell/deep_links.h"
#include "shell/tray.h"
#include "shell/waiting_events.h"

namespace quorvil::shell {

class AssetSource;
struct PermissionTables;

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url = "index.html";
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool create = true;       // opened at start
  bool visible = false;     // shown when opened
  bool decorations = true;  // system frame
  bool transparent = false;
  bool accept_first_mouse = false;
  bool incognito = false;   // a web view that keeps no data
  bool resizable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  // A transparent window whose pages are drawn on the CPU keeps the parts its page stops
  // drawing: a shaped one is drawn opaque instead and shows only the parts its page names
  // (set_window_shape).
  bool shaped = false;
  bool center = false;
  // False: showing the window leaves the focus where it is.
  bool focus_when_shown = true;
  std::optional<bool> devtools;  // whether the inspector may open; unset leaves the shell's default
  // When set, the window's view takes only the navigations it allows, on top of the shell's own
  // rule (the application's pages and its private schemes).
  std::function<bool(std::string_view url)> navigation_filter;
};

enum class RunEventKind {
  Ready,          // the loop has started
  ExitRequested,  // someone asked the application to quit (menu, signal)
  Reopen,         // the application was activated again (there is no Dock here; kept for parity)
  Exit,           // the loop is about to end
};

struct RunEvent {
  RunEventKind kind = RunEventKind::Ready;
  std::optional<int> requested_code;  // ExitRequested
  bool has_visible_windows = false;   // Reopen
};

using RunEventHandler = std::function<void(const RunEvent&)>;

// One call of a program command from a page, after the shell's own checks.
struct InvokeRequest {
  std::string window_label;
  std::string webview_label;
  std::string command;
  // A JSON value (normally an object of arguments) or raw bytes.
  std::variant<core::Json, std::vector<std::uint8_t>> payload;
  std::vector<std::pair<std::string, std::string>> headers;
  std::uint32_t callback_id = 0;
  std::uint32_t error_id = 0;
  // The address of the page that called.
  std::string page_url;
};

// The answer: `ok` with the value's JSON text, or not `ok` with the error value's JSON text.
struct InvokeReply {
  bool ok = false;
  std::string json;
};

// Delivers the answer to the calling page; callable once, from any thread.
using InvokeResponder = std::function<void(InvokeReply)>;
// Takes a program command. Returns false when the name is no command: the shell then
// answers "Command {name} not found" itself.
using InvokeHandler = std::function<bool(InvokeRequest request, InvokeResponder respond)>;

enum class PageLoadEvent { Started, Finished };
// Called on the main thread whenever a page of a window starts or finishes loading.
using PageLoadHandler = std::function<void(std::string_view webview_label, std::string_view url, PageLoadEvent event)>;

// A request of a page under one of the program's private schemes, with the label of the window
// whose web view asked for it.
struct SchemeRequest {
  std::string window_label;
  std::string method;
  std::string url;
};

struct SchemeResponse {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;  // "Content-Type" gives the body's type
  std::string body;
};

// A scheme whose pages the program answers itself, on the main thread; windows may show them.
struct PrivateScheme {
  std::string name;
  std::function<SchemeResponse(const SchemeRequest&)> answer;
};

// What the shell needs from the application before it opens its first window.
struct ShellSetup {
  std::string product_name;
  std::string version;
  std::string identifier;
  // Marks requests of the program's own front end; never shown to anything but its pages.
  std::string invoke_key;
  std::shared_ptr<const AssetSource> assets;
  std::shared_ptr<const PermissionTables> permissions;
  // The web inspector may be opened only in developer mode.
  bool developer_mode = false;
  // Where the web views keep their data (cookies, local storage) and their cache.
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::filesystem::path> cache_dir;
  InvokeHandler on_invoke;
  PageLoadHandler on_page_load;
  // Events that wait while the window of a page listening to them is hidden.
  std::vector<WaitingEventRule> waiting_events;
  std::vector<PrivateScheme> private_schemes;
};

struct Point {
  double x = 0;
  double y = 0;
};

struct Size {
  double width = 0;
  double height = 0;
};

struct Rect {
  Point position;
  Size size;
};

// A window as the window system currently shows it; positions and sizes in physical pixels.
struct WindowState {
  std::string title;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool resizable = true;
  bool always_on_top = false;
  double scale_factor = 1;
  Rect outer;
  Rect inner;
};

// What a window's web view shows, as its engine painted it: premultiplied ARGB pixels row by
// row (0xAARRGGBB), and the same picture as a PNG file's bytes.
struct WindowPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::vector<std::uint8_t> png;
};

// The pointer as a window's web view sees it, in logical pixels from the view's top-left corner.
struct ViewPointer {
  Point position;
  Size view;
  // False once the pointer has left the view, and while the window is hidden or iconified;
  // otherwise the position tells whether the pointer is inside the view.
  bool over = false;
};

// A press or release of the pointer's first button on a window's web view, as the shell saw it
// before the page did.
struct ButtonReport {
  bool pressed = false;
  Point in_view;           // logical pixels from the view's top-left corner
  std::uint32_t time = 0;  // the window system's time of the event
};

// The pointer device now: where it is on the screen (physical pixels) and whether its first
// button is held, wherever the pointer is and whoever holds the pointer's grab.
struct PointerDevice {
  Point position;
  bool first_button = false;
};

struct MonitorInfo {
  std::string name;
  Rect geometry;   // physical pixels
  Rect work_area;  // without panels and docks
  double scale_factor = 1;
};

// A native open panel for one file: its title and, when given, its one filter (a name and
// the extensions it shows, without dots).
struct FilePanel {
  std::string title;
  std::optional<std::string> filter_name;
  std::vector<std::string> filter_extensions;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Hands over the application's context; called once, before the first window is created.
  virtual void configure(ShellSetup setup) = 0;

  virtual bool window_exists(std::string_view label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual core::Result<bool> is_window_visible(std::string_view label) const = 0;
  virtual core::Status create_window(const WindowConfig& config) = 0;
  virtual core::Status show_window(std::string_view label) = 0;
  virtual core::Status hide_window(std::string_view label) = 0;
  virtual core::Status unminimize_window(std::string_view label) = 0;
  virtual core::Status focus_window(std::string_view label) = 0;
  virtual core::Status close_window(std::string_view label) = 0;

  virtual core::Result<WindowState> window_state(std::string_view label) const = 0;
  // Logical pixels, as the window declarations give them.
  virtual core::Status set_window_position(std::string_view label, Point position) = 0;
  virtual core::Status set_window_size(std::string_view label, Size size) = 0;
  virtual core::Status set_window_resizable(std::string_view label, bool resizable) = 0;
  virtual core::Status toggle_window_maximized(std::string_view label) = 0;
  virtual core::Status set_window_title(std::string_view label, std::string_view title) = 0;
  virtual core::Status set_window_always_on_top(std::string_view label, bool on_top) = 0;
  // The parts of a shaped window that are shown (logical pixels from its top left); the rest
  // of it shows what lies below. A window drawn transparent shows its page as it is instead.
  virtual core::Status set_window_shape(std::string_view label, const std::vector<Rect>& parts) = 0;
  // The window's stacking level as the program asks for it, written on the window as the
  // property _QUORVIL_WINDOW_LEVEL. Above 0 the window is kept in the window manager's above
  // layer, and the program's windows with a level are raised in ascending order, so the
  // highest ends on top; 0 takes the property away and gives the window its declared
  // stacking back. A negative level is refused.
  virtual core::Status set_window_level(std::string_view label, std::int32_t level) = 0;
  // The level the window carries now, 0 when none was set.
  virtual core::Result<std::int32_t> window_level(std::string_view label) const = 0;
  // Puts the window below the other windows of its stacking layer.
  virtual core::Status lower_window(std::string_view label) = 0;
  // Puts the window above the other windows of its stacking layer. Only its place changes: the
  // keyboard focus stays where it is.
  virtual core::Status raise_window(std::string_view label) = 0;
  // Centres the window on the monitor it is on.
  virtual core::Status center_window(std::string_view label) = 0;
  // Lets the user move the window with the pointer button that is held down.
  virtual core::Status start_window_drag(std::string_view label) = 0;
  // Hands the window's move to the window manager as the press `press` on the window's view
  // began it: the window follows the pointer until the first button is released.
  virtual core::Status begin_window_move(std::string_view label, const ButtonReport& press) = 0;
  virtual PointerDevice pointer_device() const = 0;
  virtual std::vector<MonitorInfo> monitors() const = 0;
  // The window system's own number of the window (its X window id), once it has one: after it
  // was shown for the first time.
  virtual core::Result<std::uint64_t> native_window_id(std::string_view label) const = 0;
  // The program's windows the window manager stacks now (the shown ones, minimized ones among
  // them), bottom first; an error where no window manager publishes its stacking.
  virtual core::Result<std::vector<std::string>> window_stacking() const = 0;
  // The monitor showing most of the window, or nullopt when it is not on any.
  virtual std::optional<MonitorInfo> window_monitor(std::string_view label) const = 0;
  virtual std::optional<Point> cursor_position() const = 0;
  // Where the pointer is over the window's web view now, and whether the window is shown.
  virtual core::Result<ViewPointer> view_pointer(std::string_view label) const = 0;

  // Sends a named event with a JSON payload to every web view, or to the window `label`.
  virtual core::Status emit_all(std::string_view event, const core::Json& payload) = 0;
  virtual core::Status emit_to(std::string_view label, std::string_view event, const core::Json& payload) = 0;

  // Runs `script` as the body of an async function in the window's page and hands its result (JSON)
  // to `done` on the main thread, or drops `done` once the loop has ended. For the program's own checks.
  virtual void evaluate_script(std::string_view label, std::string script,
                               std::function<void(core::Result<core::Json>)> done) = 0;

  // Answers, on the main thread, whether the window's web view keeps its website data in an
  // ephemeral store (true) or a persistent one. A window without a web view drops `answer`
  // unanswered. Meant for the application's own checks.
  virtual void probe_private_store(std::string_view label, std::function<void(bool)> answer) = 0;

  // Has the window's web view paint what its page shows now and hands the picture to `done`
  // on the main thread. Meant for the application's own checks, like evaluate_script.
  virtual void snapshot_window(std::string_view label, std::function<void(core::Result<WindowPicture>)> done) = 0;

  // Shows the panel without a parent window and hands the chosen file (none when the user
  // cancelled or no panel can be shown) to `done` on the main thread.
  virtual void pick_file(FilePanel panel, std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  // The same panel letting the user choose several files; `done` gets them in the panel's
  // order (none when cancelled).
  virtual void pick_files(FilePanel panel, std::function<void(std::vector<std::filesystem::path>)> done) = 0;

  // The local files on the clipboard (copied in a file manager), in the clipboard's order, to
  // `done` on the main thread; none when the clipboard holds no file.
  virtual void read_clipboard_file_paths(std::function<void(std::vector<std::filesystem::path>)> done) = 0;

  // Status-area icons by id. Creating one fails with `kNoTrayHost` where the desktop shows
  // none; the setters fail for an id that does not exist. An absent icon shows no picture.
  virtual core::Status create_tray(TraySetup setup) = 0;
  virtual bool tray_exists(std::string_view id) const = 0;
  virtual core::Status remove_tray(std::string_view id) = 0;
  virtual core::Status set_tray_icon(std::string_view id, std::optional<TrayPicture> icon) = 0;
  virtual core::Status set_tray_tooltip(std::string_view id, std::string_view tooltip) = 0;
  virtual core::Status set_tray_menu(std::string_view id, std::vector<TrayMenuItem> items) = 0;

  // Leaves every window out of the taskbar and the pager (true), or gives each window back the
  // hints it declared (false); windows created later follow. `windows_skip_taskbar` reads the
  // windows back: true when every window skips both.
  virtual core::Status set_windows_skip_taskbar(bool skip) = 0;
  virtual core::Result<bool> windows_skip_taskbar() const = 0;
  // Whether one of the program's own dialogs is shown: a modal window or a dialog such as the
  // file panels. Called on the main thread.
  virtual bool shows_own_dialog() const = 0;

  // Queues `task` to run on the main thread; fails once the loop has ended.
  virtual core::Status run_on_main_thread(std::function<void()> task) = 0;
  virtual bool is_main_thread() const = 0;

  // Runs the event loop on the calling thread until the application ends; answers the exit
  // code. `handler` receives every run event on the main thread.
  virtual int run(RunEventHandler handler) = 0;
  // Asks the loop to end; the handler sees ExitRequested first.
  virtual void request_exit(std::optional<int> code) = 0;

  // The deep-link plug-in: links of the program's own scheme from the launch and from later
  // launches that reached this one.
  DeepLinks& deep_links() { return m_deep_links; }

 private:
  DeepLinks m_deep_links;
};

}  // namespace quorvil::shell
