// A shell that hands every call to the real one, except that hiding one window leaves it shown:
// for the checks that a program's windows really went away, with a window the hide never reached.
#pragma once

#include <string>
#include <string_view>

#include "shell/shell.h"

namespace quorvil::testing {

// Wraps a running shell and passes calls straight through, apart from hide_window for one chosen
// label, which reports success and does nothing. Code under test is given this object in place of
// the real shell and believes the hide worked, while visibility, stacking and window state are
// still answered by the real shell and so tell the truth. It keeps no window state of its own,
// only the reference and the label. Calls the real shell makes on itself do not pass through here.
class KeptWindowShell final : public shell::Shell {
 public:
  // The real shell is held by reference and must outlive this object; the label is an own copy, so
  // the caller's string may go away.
  KeptWindowShell(shell::Shell& real, std::string kept) : m_real(real), m_kept(std::move(kept)) {}

  // The label must match exactly. With "chat" kept, hiding "chat" returns ok and leaves the window
  // as it was, while hiding "widget" reaches the real shell and returns its status. The kept label
  // is not looked up, so the answer is ok even when no such window exists.
  core::Status hide_window(std::string_view label) override {
    return label == m_kept ? core::ok() : m_real.hide_window(label);
  }

  // Configures the real shell itself, so the setup stays in force there after this wrapper is
  // gone.
  void configure(shell::ShellSetup setup) override { m_real.configure(std::move(setup)); }
  bool window_exists(std::string_view label) const override { return m_real.window_exists(label); }
  std::vector<std::string> window_labels() const override { return m_real.window_labels(); }
  // Not adjusted for the kept window: after a hide that was swallowed, this still gives the real
  // answer, which is how a check can find the window left behind.
  core::Result<bool> is_window_visible(std::string_view label) const override {
    return m_real.is_window_visible(label);
  }
  core::Status create_window(const shell::WindowConfig& config) override { return m_real.create_window(config); }
  core::Status show_window(std::string_view label) override { return m_real.show_window(label); }
  core::Status unminimize_window(std::string_view label) override { return m_real.unminimize_window(label); }
  core::Status focus_window(std::string_view label) override { return m_real.focus_window(label); }
  // Only hiding is held back. Closing the kept window really closes it, so a program that closes
  // its windows instead of hiding them leaves none behind here.
  core::Status close_window(std::string_view label) override { return m_real.close_window(label); }
  core::Result<shell::WindowState> window_state(std::string_view label) const override {
    return m_real.window_state(label);
  }
  // Moving reaches the kept window too, as do resizing, lowering and changing its level; a test
  // that needs it in one place must not rely on this class for that.
  core::Status set_window_position(std::string_view label, shell::Point position) override {
    return m_real.set_window_position(label, position);
  }
  core::Status set_window_size(std::string_view label, shell::Size size) override {
    return m_real.set_window_size(label, size);
  }
  core::Status set_window_resizable(std::string_view label, bool resizable) override {
    return m_real.set_window_resizable(label, resizable);
  }
  core::Status toggle_window_maximized(std::string_view label) override {
    return m_real.toggle_window_maximized(label);
  }
  core::Status set_window_title(std::string_view label, std::string_view title) override {
    return m_real.set_window_title(label, title);
  }
  core::Status set_window_always_on_top(std::string_view label, bool on_top) override {
    return m_real.set_window_always_on_top(label, on_top);
  }
  core::Status set_window_shape(std::string_view label, const std::vector<shell::Rect>& parts) override {
    return m_real.set_window_shape(label, parts);
  }
  core::Status set_window_level(std::string_view label, std::int32_t level) override {
    return m_real.set_window_level(label, level);
  }
  core::Result<std::int32_t> window_level(std::string_view label) const override {
    return m_real.window_level(label);
  }
  core::Status lower_window(std::string_view label) override { return m_real.lower_window(label); }
  core::Status raise_window(std::string_view label) override { return m_real.raise_window(label); }
  core::Status center_window(std::string_view label) override { return m_real.center_window(label); }
  core::Status start_window_drag(std::string_view label) override { return m_real.start_window_drag(label); }
  core::Status begin_window_move(std::string_view label, const shell::ButtonReport& press) override {
    return m_real.begin_window_move(label, press);
  }
  shell::PointerDevice pointer_device() const override { return m_real.pointer_device(); }
  std::vector<shell::MonitorInfo> monitors() const override { return m_real.monitors(); }
  core::Result<std::uint64_t> native_window_id(std::string_view label) const override {
    return m_real.native_window_id(label);
  }
  // The order comes from the real shell, so a kept window that was never hidden is not filtered
  // out of it.
  core::Result<std::vector<std::string>> window_stacking() const override { return m_real.window_stacking(); }
  std::optional<shell::MonitorInfo> window_monitor(std::string_view label) const override {
    return m_real.window_monitor(label);
  }
  std::optional<shell::Point> cursor_position() const override { return m_real.cursor_position(); }
  core::Result<shell::ViewPointer> view_pointer(std::string_view label) const override {
    return m_real.view_pointer(label);
  }
  core::Status emit_all(std::string_view event, const core::Json& payload) override {
    return m_real.emit_all(event, payload);
  }
  core::Status emit_to(std::string_view label, std::string_view event, const core::Json& payload) override {
    return m_real.emit_to(label, event, payload);
  }
  // The callback is handed over whole and the real shell answers it directly, so this object adds
  // no waiting and no thread of its own. The same holds for the other calls below that take a
  // callback.
  void evaluate_script(std::string_view label, std::string script,
                       std::function<void(core::Result<core::Json>)> done) override {
    m_real.evaluate_script(label, std::move(script), std::move(done));
  }
  void probe_private_store(std::string_view label, std::function<void(bool)> answer) override {
    m_real.probe_private_store(label, std::move(answer));
  }
  void snapshot_window(std::string_view label,
                       std::function<void(core::Result<shell::WindowPicture>)> done) override {
    m_real.snapshot_window(label, std::move(done));
  }
  void pick_file(shell::FilePanel panel, std::function<void(std::optional<std::filesystem::path>)> done) override {
    m_real.pick_file(std::move(panel), std::move(done));
  }
  void pick_files(shell::FilePanel panel, std::function<void(std::vector<std::filesystem::path>)> done) override {
    m_real.pick_files(std::move(panel), std::move(done));
  }
  void read_clipboard_file_paths(std::function<void(std::vector<std::filesystem::path>)> done) override {
    m_real.read_clipboard_file_paths(std::move(done));
  }
  // Trays are made in the real shell and outlive this wrapper unless they are removed; the kept
  // label plays no part in tray ids.
  core::Status create_tray(shell::TraySetup setup) override { return m_real.create_tray(std::move(setup)); }
  bool tray_exists(std::string_view id) const override { return m_real.tray_exists(id); }
  core::Status remove_tray(std::string_view id) override { return m_real.remove_tray(id); }
  core::Status set_tray_icon(std::string_view id, std::optional<shell::TrayPicture> icon) override {
    return m_real.set_tray_icon(id, std::move(icon));
  }
  core::Status set_tray_tooltip(std::string_view id, std::string_view tooltip) override {
    return m_real.set_tray_tooltip(id, tooltip);
  }
  core::Status set_tray_menu(std::string_view id, std::vector<shell::TrayMenuItem> items) override {
    return m_real.set_tray_menu(id, std::move(items));
  }
  // Applies without a label, so the kept window gets no exception here.
  core::Status set_windows_skip_taskbar(bool skip) override { return m_real.set_windows_skip_taskbar(skip); }
  core::Result<bool> windows_skip_taskbar() const override { return m_real.windows_skip_taskbar(); }
  bool shows_own_dialog() const override { return m_real.shows_own_dialog(); }
  // The task goes to the real shell's main thread, and is_main_thread asks the same shell, so the
  // two agree on which thread that is.
  core::Status run_on_main_thread(std::function<void()> task) override {
    return m_real.run_on_main_thread(std::move(task));
  }
  bool is_main_thread() const override { return m_real.is_main_thread(); }
  // Runs the real shell's loop and returns its exit code. The handler gets its events from the
  // real shell, and a request_exit made through either object reaches that same loop.
  int run(shell::RunEventHandler handler) override { return m_real.run(std::move(handler)); }
  void request_exit(std::optional<int> code) override { m_real.request_exit(code); }

 private:
  // Not owned: destroying the wrapper leaves the real shell and its windows alone.
  shell::Shell& m_real;
  std::string m_kept;
};

}  // namespace quorvil::testing
