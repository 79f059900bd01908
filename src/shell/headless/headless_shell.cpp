/*
 * Plays a window system in memory: windows are records in a map keyed by label, and the window
 * calls check, change or copy them under one mutex. Work for the main thread goes into a queue,
 * and a byte written to a pipe wakes the loop; the termination signals use the same pipe with a
 * different byte. The loop drains the pipe, takes the queue, runs its tasks and then ends if an
 * exit was asked for. Tasks, observers and answers are called with the mutex released, because it
 * is not recursive and they may call back into the shell.
 */
#include "shell/headless/headless_shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shell/pointer_crossings.h"
#include "shell/window_level.h"

namespace quorvil::shell {
namespace {

// The loop's wake pipe, reachable from the signal handler; one loop runs at a time.
std::atomic<int> g_signal_fd{-1};
constexpr char kWakeTask = 't';
constexpr char kWakeSignal = 's';

// Runs in signal context, where taking the mutex or allocating could deadlock, so it only loads an
// atomic and calls write; the loop does the real work when it reads the byte.
void on_termination_signal(int) {
  int fd = g_signal_fd.load();
  if (fd >= 0) {
    char byte = kWakeSignal;
    [[maybe_unused]] auto n = ::write(fd, &byte, 1);
  }
}

core::Status missing_window(std::string_view label) {
  return core::fail(fmt::format("window not found: {}", label));
}

}  // namespace

HeadlessShell::HeadlessShell() {
  // Non-blocking on both ends: the loop's drain stops when the pipe is empty, and neither a poster
  // nor the signal handler can hang on a full one.
  if (::pipe2(m_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    m_wake_pipe[0] = m_wake_pipe[1] = -1;
  }
}

HeadlessShell::~HeadlessShell() {
  // The old signal actions go back and the descriptor is withdrawn before the pipe closes, so that
  // a later signal is not written to a descriptor number the process may have reused.
  if (m_signals_installed) {
    ::sigaction(SIGTERM, &m_old_term, nullptr);
    ::sigaction(SIGINT, &m_old_int, nullptr);
    g_signal_fd.store(-1);
  }
  for (int fd : m_wake_pipe) {
    if (fd >= 0) ::close(fd);
  }
}

// Stored without the mutex, and setup() hands out a reference to it, so this belongs before other
// threads use the shell.
void HeadlessShell::configure(ShellSetup setup) { m_setup = std::move(setup); }

bool HeadlessShell::window_exists(std::string_view label) const {
  std::lock_guard lock(m_mutex);
  return m_windows.contains(label);
}

std::vector<std::string> HeadlessShell::window_labels() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> labels;
  // The map is ordered by label, so the labels come out sorted, not in the order of creation.
  for (const auto& [label, record] : m_windows) labels.push_back(label);
  return labels;
}

core::Result<bool> HeadlessShell::is_window_visible(std::string_view label) const {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return std::unexpected(missing_window(label).error());
  return it->second.visible;
}

core::Status HeadlessShell::create_window(const WindowConfig& config) {
  std::lock_guard lock(m_mutex);
  if (m_windows.contains(config.label)) {
    return core::fail(fmt::format("a window with the label `{}` already exists", config.label));
  }
  // The values are positional and must follow the field order of WindowRecord; the fields after
  // native_id keep their defaults. A window created visible still starts with a show count of 0.
  // The counter only grows, so the number of a closed window is not given out again, and a refused
  // duplicate uses none up.
  m_windows.emplace(config.label, WindowRecord{config, config.visible, false, false, false, {}, false, 0, false, {}, false,
                                               m_windows_skip_taskbar || config.skip_taskbar, {}, {},
                                               ++m_windows_made});
  return core::ok();
}

core::Result<std::uint64_t> HeadlessShell::native_window_id(std::string_view label) const {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return std::unexpected(missing_window(label).error());
  return it->second.native_id;
}

// Looks the window up and runs the change under the mutex, so a change must not call a shell
// method that locks. For an unknown label the change does not run and the failure is returned.
core::Status HeadlessShell::with_window(std::string_view label, const std::function<void(WindowRecord&)>& change) {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return missing_window(label);
  change(it->second);
  return core::ok();
}

core::Status HeadlessShell::show_window(std::string_view label) {
  bool refused = false;
  auto status = with_window(label, [&refused](WindowRecord& w) {
    refused = w.show_fails;
    if (refused) return;
    w.visible = true;
    ++w.shows;
  });
  // The status is tested first because an unknown label leaves refused at false and has its own
  // message. A refused show changes neither the visibility nor the count.
  if (status && refused) return core::fail(fmt::format("window {} refused to be shown", label));
  return status;
}

core::Status HeadlessShell::hide_window(std::string_view label) {
  return with_window(label, [](WindowRecord& w) {
    w.visible = false;
    w.focused = false;
  });
}

core::Status HeadlessShell::unminimize_window(std::string_view label) {
  return with_window(label, [](WindowRecord& w) { w.minimized = false; });
}

// Holds the lock over the whole map so that at most one window is seen focused. The label is
// checked first: an unknown one leaves the focus where it was.
core::Status HeadlessShell::focus_window(std::string_view label) {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return missing_window(label);
  for (auto& [other, record] : m_windows) record.focused = false;
  it->second.focused = true;
  return core::ok();
}

core::Status HeadlessShell::close_window(std::string_view label) {
  std::lock_guard lock(m_mutex);
  if (m_windows.erase(std::string(label)) == 0) return missing_window(label);
  return core::ok();
}

core::Result<WindowState> HeadlessShell::window_state(std::string_view label) const {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return std::unexpected(missing_window(label).error());
  const auto& w = it->second;
  WindowState state;
  state.title = w.config.title;
  state.visible = w.visible;
  state.focused = w.focused;
  state.minimized = w.minimized;
  state.maximized = w.maximized;
  state.decorated = w.config.decorations;
  state.resizable = w.config.resizable;
  state.always_on_top = w.config.always_on_top;
  state.outer = {w.position, {w.config.width, w.config.height}};
  // A record has no frame, so the inner rectangle equals the outer one even when the window counts
  // as decorated.
  state.inner = state.outer;
  return state;
}

core::Status HeadlessShell::set_window_position(std::string_view label, Point position) {
  return with_window(label, [position](WindowRecord& w) { w.position = position; });
}

core::Status HeadlessShell::set_window_size(std::string_view label, Size size) {
  return with_window(label, [size](WindowRecord& w) {
    // A configured minimum wins over a smaller request: with a min_width of 400, a width of 300 is
    // stored as 400. Without a minimum the floor is 0.
    w.config.width = std::max(size.width, w.config.min_width.value_or(0));
    w.config.height = std::max(size.height, w.config.min_height.value_or(0));
  });
}

core::Status HeadlessShell::set_window_resizable(std::string_view label, bool resizable) {
  return with_window(label, [resizable](WindowRecord& w) { w.config.resizable = resizable; });
}

core::Status HeadlessShell::toggle_window_maximized(std::string_view label) {
  return with_window(label, [](WindowRecord& w) { w.maximized = !w.maximized; });
}

core::Status HeadlessShell::set_window_title(std::string_view label, std::string_view title) {
  return with_window(label, [title](WindowRecord& w) { w.config.title = std::string(title); });
}

core::Status HeadlessShell::set_window_shape(std::string_view label, const std::vector<Rect>& parts) {
  return with_window(label, [&parts](WindowRecord& w) { w.shapes.push_back(parts); });
}

core::Status HeadlessShell::set_window_always_on_top(std::string_view label, bool on_top) {
  bool refused = false;
  auto status = with_window(label, [&refused, on_top](WindowRecord& w) {
    refused = w.always_on_top_fails;
    if (refused) return;
    w.config.always_on_top = on_top;
    // Each accepted call is recorded, even one that repeats the current value; a refused call
    // leaves no entry.
    w.always_on_top_changes.push_back(on_top);
  });
  if (status && refused) return core::fail(fmt::format("window {} refused to change its stacking", label));
  return status;
}

core::Status HeadlessShell::set_window_level(std::string_view label, std::int32_t level) {
  // The level is checked before the label, so a level out of range is reported even when the
  // window does not exist.
  if (auto valid = check_window_level(level); !valid) return valid;
  return with_window(label, [level](WindowRecord& w) { w.level = level; });
}

core::Result<std::int32_t> HeadlessShell::window_level(std::string_view label) const {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return std::unexpected(missing_window(label).error());
  return it->second.level;
}

core::Status HeadlessShell::lower_window(std::string_view label) {
  return with_window(label, [](WindowRecord& w) { ++w.lowered; });
}

core::Result<std::vector<std::string>> HeadlessShell::window_stacking() const {
  return core::fail("no window manager stacks the headless windows");
}

core::Status HeadlessShell::raise_window(std::string_view label) {
  // Records keep no stacking order, so the empty change only checks that the window exists.
  return with_window(label, [](WindowRecord&) {});
}

core::Status HeadlessShell::center_window(std::string_view label) {
  return with_window(label, [](WindowRecord& w) { w.centered = true; });
}

void HeadlessShell::set_always_on_top_fails(std::string_view label, bool fails) {
  (void)with_window(label, [fails](WindowRecord& w) { w.always_on_top_fails = fails; });
}

core::Status HeadlessShell::start_window_drag(std::string_view label) {
  return with_window(label, [](WindowRecord&) {});
}

core::Status HeadlessShell::begin_window_move(std::string_view label, const ButtonReport& press) {
  return with_window(label, [press](WindowRecord& w) { w.moves.push_back(press); });
}

PointerDevice HeadlessShell::pointer_device() const {
  std::lock_guard lock(m_mutex);
  return m_pointer_device;
}

void HeadlessShell::set_pointer_device(PointerDevice device) {
  std::lock_guard lock(m_mutex);
  m_pointer_device = device;
}

void HeadlessShell::release_button_anywhere() {
  {
    // The block ends before the task is queued, because run_on_main_thread takes the same mutex.
    // The device is changed first, so that whoever hears of the release already reads the button
    // as up.
    std::lock_guard lock(m_mutex);
    m_pointer_device.first_button = false;
  }
  (void)run_on_main_thread([] { notify_button_release(); });
}

std::vector<MonitorInfo> HeadlessShell::monitors() const {
  std::lock_guard lock(m_mutex);
  return m_monitors;
}

std::optional<MonitorInfo> HeadlessShell::window_monitor(std::string_view label) const {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end() || m_monitors.empty()) return std::nullopt;
  const Point& p = it->second.position;
  for (const auto& monitor : m_monitors) {
    const Rect& g = monitor.geometry;
    // The left and top edges belong to a monitor, the right and bottom ones do not: with x = 0 and
    // a width of 1920, 1919 is inside and 1920 falls to a neighbour that starts there. If monitors
    // overlap, the first in the list wins.
    if (p.x >= g.position.x && p.x < g.position.x + g.size.width && p.y >= g.position.y &&
        p.y < g.position.y + g.size.height) {
      return monitor;
    }
  }
  return m_monitors.front();
}

std::optional<Point> HeadlessShell::cursor_position() const { return std::nullopt; }

core::Result<ViewPointer> HeadlessShell::view_pointer(std::string_view label) const {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return std::unexpected(missing_window(label).error());
  const auto& w = it->second;
  ViewPointer pointer;
  pointer.view = {w.config.width, w.config.height};
  // Negative coordinates stand for a pointer that is not over this view.
  pointer.position = w.pointer.value_or(Point{-1, -1});
  pointer.over = w.visible && !w.minimized;
  return pointer;
}

void HeadlessShell::set_pointer(std::string_view label, std::optional<Point> pointer) {
  (void)with_window(label, [pointer](WindowRecord& w) { w.pointer = pointer; });
}

void HeadlessShell::evaluate_script(std::string_view label, std::string,
                                    std::function<void(core::Result<core::Json>)> done) {
  // The failure is queued instead of delivered here, so done runs on the main thread in a later
  // round of the loop. The label is copied because the view may not outlive this call.
  if (!done) return;
  (void)run_on_main_thread([label = std::string(label), done = std::move(done)] {
    done(core::fail(fmt::format("window {} has no web view in a headless shell", label)));
  });
}

void HeadlessShell::probe_private_store(std::string_view, std::function<void(bool)> answer) {
  std::optional<bool> ephemeral;
  {
    std::lock_guard lock(m_mutex);
    ephemeral = m_private_store;
  }
  // The answer is fixed when the question is asked: changing it afterwards does not alter one
  // already queued.
  if (ephemeral && answer) (void)run_on_main_thread([answer, value = *ephemeral] { answer(value); });
}

void HeadlessShell::set_private_store_answer(std::optional<bool> ephemeral) {
  std::lock_guard lock(m_mutex);
  m_private_store = ephemeral;
}

void HeadlessShell::snapshot_window(std::string_view label, std::function<void(core::Result<WindowPicture>)> done) {
  // Unlike a script's failure, this one is delivered before the call returns, on the caller's
  // thread.
  if (done) done(core::fail(fmt::format("window {} has no web view in a headless shell", label)));
}

void HeadlessShell::pick_file(FilePanel, std::function<void(std::optional<std::filesystem::path>)> done) {
  if (done) done(std::nullopt);
}

void HeadlessShell::pick_files(FilePanel, std::function<void(std::vector<std::filesystem::path>)> done) {
  if (done) done({});
}

void HeadlessShell::read_clipboard_file_paths(std::function<void(std::vector<std::filesystem::path>)> done) {
  if (done) done({});
}

core::Status HeadlessShell::emit_all(std::string_view event, const core::Json& payload) {
  return emit_to({}, event, payload);
}

core::Status HeadlessShell::emit_to(std::string_view label, std::string_view event, const core::Json& payload) {
  std::function<void(const EmittedEvent&)> observer;
  {
    std::lock_guard lock(m_mutex);
    // An empty label means every web view and skips the lookup, so emit_all succeeds even with no
    // windows.
    if (!label.empty() && !m_windows.contains(label)) return missing_window(label);
    // The observer is copied under the lock and called after it, so it may use the shell or be
    // replaced while it runs.
    observer = m_observer;
  }
  if (observer) observer(EmittedEvent{std::string(label), std::string(event), payload});
  return core::ok();
}

std::size_t HeadlessShell::waiting_tasks() const {
  std::lock_guard lock(m_mutex);
  return m_tasks.size();
}

core::Status HeadlessShell::run_on_main_thread(std::function<void()> task) {
  {
    std::lock_guard lock(m_mutex);
    // Checked under the lock that run() takes to set the flag, so no task is accepted after that
    // point. Before run() starts, tasks are accepted and wait.
    if (m_ended) return core::fail("the event loop has ended");
    m_tasks.push_back(std::move(task));
  }
  wake();
  return core::ok();
}

// Until a thread is adopted the stored id names no thread, so this is false everywhere.
bool HeadlessShell::is_main_thread() const { return m_main_thread.load() == std::this_thread::get_id(); }

void HeadlessShell::adopt_current_thread_as_main() { m_main_thread.store(std::this_thread::get_id()); }

void HeadlessShell::wake() {
  if (m_wake_pipe[1] < 0) return;
  char byte = kWakeTask;
  // The result can be ignored when the pipe is full: the bytes already in it will wake the loop
  // just as well.
  [[maybe_unused]] auto n = ::write(m_wake_pipe[1], &byte, 1);
}

void HeadlessShell::request_exit(std::optional<int> code) {
  {
    std::lock_guard lock(m_mutex);
    // Only a note for the loop, which still runs the tasks it takes in that round. If two requests
    // come before it looks, the later code replaces the earlier one.
    m_exit_requested = true;
    m_exit_code = code;
  }
  wake();
}

void HeadlessShell::handle_termination_signals() {
  // A second installation would save this shell's own handler as the old action, and the
  // destructor could no longer restore the original.
  if (m_signals_installed) return;
  m_signals_installed = true;
  // Published before the handler is installed; a signal arriving in between would otherwise find
  // -1 and be lost.
  g_signal_fd.store(m_wake_pipe[1]);
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, &m_old_term);
  ::sigaction(SIGINT, &action, &m_old_int);
}

int HeadlessShell::run(RunEventHandler handler) {
  adopt_current_thread_as_main();

  handler(RunEvent{RunEventKind::Ready, std::nullopt, false});
  int exit_code = 0;
  bool running = true;
  while (running) {
    pollfd pfd{m_wake_pipe[0], POLLIN, 0};
    // A signal may interrupt the wait; the round then goes on, since its byte may already be in
    // the pipe.
    if (::poll(&pfd, 1, -1) < 0 && errno != EINTR) break;
    bool signalled = false;
    char buffer[64];
    ssize_t n;
    // Drained before the queue is taken: a task queued after the swap leaves a fresh byte, so the
    // next poll returns at once. In the opposite order its byte could be swallowed and the task
    // left waiting.
    while ((n = ::read(m_wake_pipe[0], buffer, sizeof buffer)) > 0) {
      for (ssize_t i = 0; i < n; ++i) signalled |= buffer[i] == kWakeSignal;
    }
    std::deque<std::function<void()>> tasks;
    std::optional<int> requested;
    bool exit_requested = false;
    {
      std::lock_guard lock(m_mutex);
      // Swapping empties the shared queue in one step, and tasks that these tasks queue run in the
      // next round.
      tasks.swap(m_tasks);
      exit_requested = std::exchange(m_exit_requested, false) || signalled;
      requested = m_exit_code;
    }
    for (auto& task : tasks) task();
    if (exit_requested) {
      handler(RunEvent{RunEventKind::ExitRequested, requested, false});
      // request_exit(3) makes run() return 3; a request without a code, or a signal alone, gives
      // 0.
      exit_code = requested.value_or(0);
      running = false;
    }
  }
  handler(RunEvent{RunEventKind::Exit, std::nullopt, false});
  {
    std::lock_guard lock(m_mutex);
    // Set only after the Exit handler returns, so that handler can still queue tasks without an
    // error, but no further round runs them.
    m_ended = true;
  }
  return exit_code;
}

void HeadlessShell::set_event_observer(std::function<void(const EmittedEvent&)> observer) {
  std::lock_guard lock(m_mutex);
  m_observer = std::move(observer);
}

std::optional<HeadlessShell::WindowRecord> HeadlessShell::window(std::string_view label) const {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return std::nullopt;
  // A copy, so a test can examine it without the lock; later changes do not show in it.
  return it->second;
}

void HeadlessShell::set_monitors(std::vector<MonitorInfo> monitors) {
  std::lock_guard lock(m_mutex);
  m_monitors = std::move(monitors);
}

void HeadlessShell::set_show_fails(std::string_view label, bool fails) {
  (void)with_window(label, [fails](WindowRecord& w) { w.show_fails = fails; });
}

int HeadlessShell::show_count(std::string_view label) const {
  std::lock_guard lock(m_mutex);
  auto it = m_windows.find(label);
  return it == m_windows.end() ? 0 : it->second.shows;
}

void HeadlessShell::set_minimized(std::string_view label, bool minimized) {
  (void)with_window(label, [minimized](WindowRecord& w) { w.minimized = minimized; });
}

}  // namespace quorvil::shell
