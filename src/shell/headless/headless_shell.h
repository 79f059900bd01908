// A shell without a display: windows are records, events go to observers, and the loop
// serves main-thread tasks and SIGTERM/SIGINT until the application ends.
#pragma once

#include <signal.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "shell/shell.h"

namespace quorvil::shell {

struct EmittedEvent {
  std::string target;  // a window label, or empty for every web view
  std::string event;
  core::Json payload;
};

class HeadlessShell : public Shell {
 public:
  HeadlessShell();
  ~HeadlessShell() override;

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
  core::Status set_window_position(std::string_view label, Point position) override;
  core::Status set_window_size(std::string_view label, Size size) override;
  core::Status set_window_resizable(std::string_view label, bool resizable) override;
  core::Status toggle_window_maximized(std::string_view label) override;
  core::Status set_window_title(std::string_view label, std::string_view title) override;
  core::Status set_window_always_on_top(std::string_view label, bool on_top) override;
  core::Status set_window_shape(std::string_view label, const std::vector<Rect>& parts) override;
  core::Status set_window_level(std::string_view label, std::int32_t level) override;
  core::Result<std::int32_t> window_level(std::string_view label) const override;
  core::Status lower_window(std::string_view label) override;
  core::Status raise_window(std::string_view label) override;
  core::Status center_window(std::string_view label) override;
  core::Status start_window_drag(std::string_view label) override;
  // Records the move; the window stays where it is.
  core::Status begin_window_move(std::string_view label, const ButtonReport& press) override;
  PointerDevice pointer_device() const override;
  std::vector<MonitorInfo> monitors() const override;
  // The number the window was given when it was made: 1, 2, ... in the order of creation.
  core::Result<std::uint64_t> native_window_id(std::string_view label) const override;
  core::Result<std::vector<std::string>> window_stacking() const override;
  std::optional<MonitorInfo> window_monitor(std::string_view label) const override;
  std::optional<Point> cursor_position() const override;
  core::Result<ViewPointer> view_pointer(std::string_view label) const override;

  core::Status emit_all(std::string_view event, const core::Json& payload) override;
  core::Status emit_to(std::string_view label, std::string_view event, const core::Json& payload) override;

  // There are no pages: every script fails at once.
  void evaluate_script(std::string_view label, std::string script,
                       std::function<void(core::Result<core::Json>)> done) override;
  // Nor a store to look at: the answer is dropped, unless a test chose one.
  void probe_private_store(std::string_view label, std::function<void(bool)> answer) override;
  // Nor pictures.
  void snapshot_window(std::string_view label, std::function<void(core::Result<WindowPicture>)> done) override;
  // No panel without a display: the answer is always none.
  void pick_file(FilePanel panel, std::function<void(std::optional<std::filesystem::path>)> done) override;
  void pick_files(FilePanel panel, std::function<void(std::vector<std::filesystem::path>)> done) override;
  // Nor a clipboard: it holds no file.
  void read_clipboard_file_paths(std::function<void(std::vector<std::filesystem::path>)> done) override;

  // Trays are records; the desktop shows status-area icons until told otherwise.
  core::Status create_tray(TraySetup setup) override;
  bool tray_exists(std::string_view id) const override;
  core::Status remove_tray(std::string_view id) override;
  core::Status set_tray_icon(std::string_view id, std::optional<TrayPicture> icon) override;
  core::Status set_tray_tooltip(std::string_view id, std::string_view tooltip) override;
  core::Status set_tray_menu(std::string_view id, std::vector<TrayMenuItem> items) override;
  core::Status set_windows_skip_taskbar(bool skip) override;
  core::Result<bool> windows_skip_taskbar() const override;

  // No dialog is ever shown without a display, unless a test says one is.
  bool shows_own_dialog() const override { return m_own_dialog.load(); }
  core::Status run_on_main_thread(std::function<void()> task) override;
  bool is_main_thread() const override;

  int run(RunEventHandler handler) override;
  void request_exit(std::optional<int> code) override;

  // Test hooks: every emitted event is handed to the observer; window state can be read.
  void set_event_observer(std::function<void(const EmittedEvent&)> observer);
  struct WindowRecord {
    WindowConfig config;
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    bool maximized = false;
    Point position;
    bool show_fails = false;
    int shows = 0;
    bool always_on_top_fails = false;
    std::vector<bool> always_on_top_changes;
    bool centered = false;
    bool skips_taskbar = false;
    // Where the pointer stands over the window's view (logical pixels), none: elsewhere.
    std::optional<Point> pointer;
    // The presses the window manager's moves were begun with, oldest first.
    std::vector<ButtonReport> moves;
    std::uint64_t native_id = 0;
    // How often the window was put below the others.
    int lowered = 0;
    std::int32_t level = 0;
    // The parts each call of set_window_shape named.
    std::vector<std::vector<Rect>> shapes;
  };
  // A tray as it stands: its setup with the current tooltip and menu, and every icon set
  // after it was built (none = a frame without a picture).
  struct TrayRecord {
    TraySetup setup;
    std::vector<std::optional<TrayPicture>> icon_updates;
  };
  std::optional<TrayRecord> tray(std::string_view id) const;
  // From now on the desktop shows no status-area icons (false) or shows them again (true).
  void set_tray_available(bool available);
  // Play the person and the desktop: each queues the tray's handler to the main thread.
  void click_tray(std::string_view id);
  void choose_tray_item(std::string_view id, std::string item_id);
  void lose_tray_host(std::string_view id);
  const ShellSetup& setup() const { return m_setup; }
  std::optional<WindowRecord> window(std::string_view label) const;
  void set_minimized(std::string_view label, bool minimized);
  // Puts the pointer over the window's view (none: takes it elsewhere); reports nothing.
  void set_pointer(std::string_view label, std::optional<Point> pointer);
  // The pointer device from now on (at first at the origin with no button held).
  void set_pointer_device(PointerDevice device);
  // Lets go of the first button wherever the pointer is: the device holds no button from now on
  // and the release is reported on the main thread, as a window system reports one that no
  // view saw.
  void release_button_anywhere();
  // The monitors the shell reports (first = primary); a window's monitor is the one whose
  // geometry holds the window's position, else the primary one.
  void set_monitors(std::vector<MonitorInfo> monitors);
  // From now on showing the window fails (true) or works again (false).
  void set_show_fails(std::string_view label, bool fails);
  // From now on changing the window's always-on-top property fails (true) or works (false).
  void set_always_on_top_fails(std::string_view label, bool fails);
  // From now on every window's store answers as ephemeral (true) or persistent (false), or
  // goes unanswered (none).
  void set_private_store_answer(std::optional<bool> ephemeral);
  // From now on one of the program's own dialogs is shown (true) or none is (false).
  void set_own_dialog_shown(bool shown) { m_own_dialog = shown; }
  // How many main-thread tasks wait to run.
  std::size_t waiting_tasks() const;
  // How often the window was shown.
  int show_count(std::string_view label) const;
  // From now on SIGTERM and SIGINT ask the loop to end (as an exit request) instead of
  // killing the process; a signal that comes before the loop runs is served when it starts.
  void handle_termination_signals();
  // Claims the calling thread as the main thread (run() does this itself).
  void adopt_current_thread_as_main();

 private:
  core::Status with_window(std::string_view label, const std::function<void(WindowRecord&)>& change);
  void wake();

  ShellSetup m_setup;
  mutable std::mutex m_mutex;
  std::map<std::string, WindowRecord, std::less<>> m_windows;
  std::map<std::string, TrayRecord, std::less<>> m_trays;
  bool m_tray_available = true;
  bool m_windows_skip_taskbar = false;
  std::uint64_t m_windows_made = 0;
  std::vector<MonitorInfo> m_monitors;
  PointerDevice m_pointer_device;
  std::deque<std::function<void()>> m_tasks;
  std::function<void(const EmittedEvent&)> m_observer;
  std::optional<int> m_exit_code;
  std::optional<bool> m_private_store;
  std::atomic<bool> m_own_dialog = false;
  bool m_exit_requested = false;
  bool m_ended = false;
  std::atomic<std::thread::id> m_main_thread;
  int m_wake_pipe[2] = {-1, -1};
  bool m_signals_installed = false;
  struct sigaction m_old_term {};
  struct sigaction m_old_int {};
};

}  // namespace quorvil::shell
