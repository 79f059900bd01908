// The GTK shell's set-up and its event loop: the loop's thread is the main thread, and every
// other thread hands its work over to it.
#include "shell/gtk/gtk_shell.h"

#include <glib-unix.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/file_mask.h"
#include "core/log.h"
#include "core/process.h"
#include "shell/bridge/opener.h"
#include "shell/gtk/gtk_button_releases.h"
#include "shell/gtk/gtk_shell_internal.h"
#include "shell/gtk/gtk_stacking_watch.h"

namespace quorvil::shell {
namespace {

constexpr std::string_view kGtkShellLog = "quorvil::shell::gtk";

}  // namespace

// Neither watch is essential: on a display that is not X11, for instance, watch_stacking fails, a
// warning is logged and the shell is built all the same.
GtkShell::GtkShell() : m_main_thread(std::this_thread::get_id()) {
  drop_errors_of_gone_windows();
  if (auto watched = watch_button_releases(); !watched) {
    core::log::warn(kGtkShellLog, "button releases outside the windows go unreported",
                    {{"error", watched.error().message}});
  }
  if (auto watched = watch_stacking(); !watched) {
    core::log::warn(kGtkShellLog, "the window manager's restacking goes unreported", {{"error", watched.error().message}});
  }
}

GtkShell::~GtkShell() {
  stop_watching_button_releases();
  stop_watching_stacking();
  // A source left in the loop could still fire after the shell is gone.
  if (m_recovery) g_source_remove(m_recovery);
  if (m_waiting_check) g_source_remove(m_waiting_check);
  for (auto& [label, window] : m_windows) {
    // Destroying a widget emits signals, so the handlers that were given this NativeWindow come
    // off first; none of them runs while m_windows is being walked.
    g_signal_handlers_disconnect_by_data(window->window, window.get());
    g_signal_handlers_disconnect_by_data(window->view, window.get());
    gtk_widget_destroy(window->window);
  }
  m_windows.clear();
}

void GtkShell::configure(ShellSetup setup) {
  // Stored first, since the contexts, the bridge and the waiting events are all built from
  // m_setup.
  m_setup = std::move(setup);
  m_contexts = std::make_unique<WebContexts>(m_setup, [this](WebKitWebView* view) {
    for (const auto& [label, window] : m_windows) {
      if (window->view == view) return label;
    }
    // An empty label stands for a view that no window holds at the moment.
    return std::string();
  });
  Bridge::Hooks hooks;
  hooks.launch = [](const std::vector<std::string>& argv) -> core::Status {
    // What a page opens runs in the person's program, under the person's mask.
    auto program = argv.empty() ? std::nullopt : core::find_program(argv.front());
    if (!program) {
      return core::fail(argv.empty() ? "cannot start a process without a program" : "program not found: " + argv.front());
    }
    auto arguments = argv;
    arguments.front() = program->string();
    auto child =
        core::ChildProcess::spawn({.argv = core::with_person_mask(std::move(arguments)), .new_process_group = true});
    if (!child) return std::unexpected(child.error());
    // The opener ends on its own; a thread reaps it so that no zombie is left.
    std::thread([process = std::make_shared<core::ChildProcess>(std::move(*child))] { process->wait(); }).detach();
    // Success means that the program was started; how it ends is not reported.
    return core::ok();
  };
  hooks.run_for_verdict = run_opener_for_verdict;
  hooks.restart = [] { return restart_process(); };
  hooks.toggle_devtools = [this](std::string_view label) { return toggle_inspector(label); };
  m_bridge = std::make_unique<Bridge>(*this, m_setup, std::move(hooks));
  // Replaced without a lock although emitting threads read its rules, so configure has to finish
  // before other threads emit.
  m_waiting = WaitingEvents(m_setup.waiting_events);
}

namespace {

// A task waiting in the loop, and the shell's list of those it takes itself off as it runs.
struct QueuedTask {
  std::function<void()> task;
  GSource* source = nullptr;
  std::mutex* queue_mutex = nullptr;
  std::set<GSource*>* queued = nullptr;
};

}  // namespace

// Success means queued, not run. Even a call from the main thread only queues, so waiting there
// for the task would block the loop that has to run it; on_main therefore calls its work directly
// on that thread.
core::Status GtkShell::run_on_main_thread(std::function<void()> task) {
  // Held until the source is attached, so that run() cannot end the loop in between: a task is
  // either refused here or found in m_queued when the rest are dropped.
  std::lock_guard lock(m_queue_mutex);
  if (m_ended) return core::fail("the event loop has ended");
  // Always through the loop: g_main_context_invoke() would run the task at once on a
  // thread that happens to acquire the context, which is not the shell's main thread.
  GSource* source = g_idle_source_new();
  // The source owns the box: its destroy function deletes it after the task has run, or unrun when
  // run() destroys the source.
  auto* boxed = new QueuedTask{std::move(task), source, &m_queue_mutex, &m_queued};
  // Idle sources start at a lower priority, behind GTK's redrawing; this puts tasks level with
  // ordinary events.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* queued = static_cast<QueuedTask*>(data);
        {
          // The lock ends before the task starts, because the task may itself call
          // run_on_main_thread, which takes the same mutex.
          std::lock_guard taken(*queued->queue_mutex);
          queued->queued->erase(queued->source);
        }
        queued->task();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<QueuedTask*>(data); });
  m_queued.insert(source);
  g_source_attach(source, nullptr);
  // The loop's context keeps its own reference from here on. m_queued holds bare pointers, which
  // stay valid because a source leaves the set before its task runs.
  g_source_unref(source);
  return core::ok();
}

bool GtkShell::is_main_thread() const { return std::this_thread::get_id() == m_main_thread; }

int GtkShell::run(RunEventHandler handler) {
  m_handler = std::move(handler);
  // GLib calls on_signal from the loop, not inside the signal handler, so it may lock and
  // allocate.
  guint term = g_unix_signal_add(SIGTERM, on_signal, this);
  guint interrupt = g_unix_signal_add(SIGINT, on_signal, this);
  // The handler may already call request_exit here: the quit is queued and takes effect once
  // gtk_main runs.
  if (m_handler) m_handler(RunEvent{RunEventKind::Ready, std::nullopt, false});
  gtk_main();
  g_source_remove(term);
  g_source_remove(interrupt);
  if (m_handler) m_handler(RunEvent{RunEventKind::Exit, std::nullopt, false});
  std::set<GSource*> dropped;
  {
    std::lock_guard lock(m_queue_mutex);
    m_ended = true;
    // Swapped out under the lock but destroyed after it, since destroying a task runs the
    // destructors of whatever it captured, and those might queue again.
    dropped.swap(m_queued);
  }
  // Their tasks go unrun: a waiter's promise breaks as its task is destroyed.
  for (GSource* source : dropped) g_source_destroy(source);
  return m_exit_code;
}

void GtkShell::request_exit(std::optional<int> code) {
  (void)run_on_main_thread([this, code] {
    // The first request decides: after request_exit(3), a SIGTERM changes nothing and run()
    // returns 3. A request without a code gives 0.
    if (m_exit_requested) return;
    // Set before the handler is told, so a further request it makes is ignored.
    m_exit_requested = true;
    if (m_handler) m_handler(RunEvent{RunEventKind::ExitRequested, code, false});
    m_exit_code = code.value_or(0);
    gtk_main_quit();
  });
}

void GtkShell::warn_query_failed(const std::string& message) {
  core::log::warn(kGtkShellLog, "a window-system query failed", {{"error", message}});
}

// Returns only on failure, as a successful execv replaces the running program.
core::Status GtkShell::restart_process() {
  std::vector<std::string> args;
  auto cmdline = core::read_text_file("/proc/self/cmdline");
  if (!cmdline) return std::unexpected(cmdline.error());
  // Arguments are separated by null bytes, and empty ones are kept: "a\0\0b\0" gives "a", "" and
  // "b". A last argument without its null byte runs to the end of the text.
  for (size_t start = 0; start < cmdline->size();) {
    size_t end = cmdline->find('\0', start);
    if (end == std::string::npos) end = cmdline->size();
    args.push_back(cmdline->substr(start, end - start));
    start = end + 1;
  }
  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, which must stay unchanged until execv; the
  // list has to end with a null pointer.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  core::log::info(kGtkShellLog, "restarting the application");
  ::execv("/proc/self/exe", argv.data());
  return core::fail(fmt::format("could not restart: {}", g_strerror(errno)));
}

gboolean GtkShell::on_signal(gpointer data) {
  static_cast<GtkShell*>(data)->request_exit(std::nullopt);
  // The source stays installed because run() removes it by its id after the loop.
  return G_SOURCE_CONTINUE;
}

core::Result<std::unique_ptr<Shell>> make_gtk_shell() {
  // Unlike gtk_init, this returns false instead of ending the program. It comes before the shell
  // is made, whose constructor already uses the display.
  if (!gtk_init_check(nullptr, nullptr)) return core::fail("cannot open the display");
  return std::unique_ptr<Shell>(std::make_unique<GtkShell>());
}

}  // namespace quorvil::shell
