// What the screen-context runtime tests share: a clock whose waits move its time on instead
// of sleeping (still letting other work run first), a decision service that answers from a
// script (and can hold an answer back), and a signed-in meeting with a runtime writing into
// its visual-context folder.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/doorbell.h"
#include "core/sha256.h"
#include "host/managed_state.h"
#include "shell/headless/headless_shell.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "support/case_records.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "visual/commit_fixture.h"
#include "visual/visual_fixtures.h"
#include "visual/visual_references.h"
#include "visual_commands/screen_context_runtime.h"

namespace quorvil::visual_commands::fixtures {

using namespace visual::fixtures;

class ManualClock final : public ScreenContextClock {
 public:
  visual::MonotonicTime now() const override {
    std::lock_guard lock(m_mutex);
    return m_now;
  }
  core::Task<void> sleep_until(visual::MonotonicTime instant) override {
    {
      std::lock_guard lock(m_mutex);
      m_slept.push_back(instant - m_origin);
      if (instant > m_now) m_now = instant;
    }
    // Still a wait, as a real one is: what the waiting step handed on runs before it goes on.
    const auto executor = co_await boost::asio::this_coro::executor;
    co_await boost::asio::post(executor, boost::asio::use_awaitable);
  }
  std::uint64_t unix_millis_now() const override { return m_unix_ms.load(); }

  void advance(std::chrono::milliseconds step) {
    std::lock_guard lock(m_mutex);
    m_now += step;
  }
  // The instants slept until, measured from the clock's start.
  std::vector<std::chrono::steady_clock::duration> slept() const {
    std::lock_guard lock(m_mutex);
    return m_slept;
  }
  std::atomic<std::uint64_t> m_unix_ms{200'000};

 private:
  mutable std::mutex m_mutex;
  const visual::MonotonicTime m_origin = std::chrono::steady_clock::now();
  visual::MonotonicTime m_now = m_origin;
  std::vector<std::chrono::steady_clock::duration> m_slept;
};

// Answers keep (0.9) unless scripted otherwise; a held answer waits for its latch.
class ScriptedClient final : public DecisionClient {
 public:
  struct Script {
    visual::DecisionOutcome outcome = visual::DecisionAnswer{.visual_reference = 0.9, .change_request = 0};
    std::shared_ptr<core::Latch> hold;
    bool throws = false;
  };

  core::Task<visual::DecisionOutcome> request_screen_context_decision(DecisionInputs inputs) override {
    Script script;
    {
      std::lock_guard lock(m_mutex);
      if (auto found = m_scripts.find(inputs.transcript_id); found != m_scripts.end()) script = found->second;
      else if (m_hold_all) script.hold = m_hold_all;
      m_asked.push_back(std::move(inputs));
    }
    const int now_in = ++m_in_flight;
    for (int seen = m_most_in_flight.load(); now_in > seen && !m_most_in_flight.compare_exchange_weak(seen, now_in);) {
    }
    struct Leave {
      std::atomic<int>& count;
      ~Leave() { --count; }
    } leave{m_in_flight};
    if (script.hold) co_await script.hold->wait();
    if (script.throws) throw std::runtime_error("decision service broke");
    co_return script.outcome;
  }

  void script(const std::string& id, Script script) {
    std::lock_guard lock(m_mutex);
    m_scripts[id] = std::move(script);
  }
  // Every unscripted request waits for `latch`.
  void hold_all(std::shared_ptr<core::Latch> latch) {
    std::lock_guard lock(m_mutex);
    m_hold_all = std::move(latch);
  }
  std::vector<DecisionInputs> asked() const {
    std::lock_guard lock(m_mutex);
    return m_asked;
  }
  std::size_t asked_count() const { return asked().size(); }
  int most_in_flight() const { return m_most_in_flight.load(); }
  int in_flight() const { return m_in_flight.load(); }

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, Script> m_scripts;
  std::shared_ptr<core::Latch> m_hold_all;
  std::vector<DecisionInputs> m_asked;
  std::atomic<int> m_in_flight{0};
  std::atomic<int> m_most_in_flight{0};
};

// Stands for a capture, preview or decision task: runs until it is aborted.
inline core::Task<void> until_aborted() { co_await core::sleep_for(std::chrono::hours(1)); }

// A compact frame: a plain PNG of `shade`, seen from `captured_at_ms` to `observed_until_ms`.
inline visual::RingFrame compact_frame(std::uint8_t shade, std::uint64_t captured_at_ms,
                                       std::uint64_t observed_until_ms) {
  return frame_of(plain_png(64, 36, shade), captured_at_ms, observed_until_ms, captured_at_ms);
}

// A signed-in meeting "m1" in a private store, with the screen-context state registered and
// the events the windows get; for the runtime tests and the desktop test alike.
class ScreenContextMeeting {
 protected:
  static constexpr std::string_view kMeeting = "m1";

  ScreenContextMeeting() : m_mode(true) {
    m_env.set("XDG_DATA_HOME", (m_dir.path() / "xdg").string())
        .set("QUORVIL_ARTIFACTS_DIR", (m_dir.path() / "artifacts").string());
    storage::set_active_account_scope(1);
    m_folder = storage::resolve_sessions_root().path() / storage::account_scope_for_user(1) / std::string(kMeeting) /
               "data" / "visual-context";
    std::filesystem::create_directories(m_folder);
    m_shell.set_event_observer([this](const shell::EmittedEvent& e) {
      std::lock_guard lock(m_events_mutex);
      m_events.push_back(e);
    });
    m_states.manage(m_state);
  }
  ~ScreenContextMeeting() { storage::set_active_account_scope(std::nullopt); }

  host::AppHandle app() { return {&m_shell, &m_states}; }

  // A runtime of the meeting with full diagnostics, default options and the scripted client.
  std::unique_ptr<ScreenContextRuntime> make_runtime() {
    auto session = std::make_shared<visual::LockedVisualSession>();
    session->session = visual::new_visual_capture_session(m_folder);
    session->session.full_diagnostics = true;
    session->session.options = commands::DecisionOptions{};
    auto runtime = std::make_unique<ScreenContextRuntime>(std::string(kMeeting), m_folder, std::move(session));
    runtime->options = commands::DecisionOptions{};
    runtime->decision_client = m_client;
    runtime->screenshot_byte_cap = screenshot_byte_cap(*runtime->options);
    runtime->clock = m_clock;
    return runtime;
  }

  // Waits for every decision task and storage step the runtime started so far.
  static void settle(ScreenContextRuntime& runtime) {
    std::vector<core::JoinHandle<void>> tasks;
    {
      core::PoisonableMutex::Guard guard(runtime.decision_tasks->lock);
      tasks = runtime.decision_tasks->handles;
    }
    quorvil::testing::run(await_task_handles(tasks));
    {
      core::PoisonableMutex::Guard guard(runtime.blocking_tasks->lock);
      tasks = runtime.blocking_tasks->handles;
    }
    quorvil::testing::run(await_task_handles(tasks));
  }

  std::vector<shell::EmittedEvent> events_named(std::string_view name) {
    std::lock_guard lock(m_events_mutex);
    std::vector<shell::EmittedEvent> found;
    for (const auto& e : m_events)
      if (e.event == name) found.push_back(e);
    return found;
  }
  std::vector<core::Json> lines(std::string_view event) { return visual::fixtures::events_named(m_folder, event); }
  std::vector<std::string> event_order() {
    std::vector<std::string> names;
    for (auto& line : diagnostics_lines(m_folder)) names.push_back(line.event);
    return names;
  }
  std::size_t saved_images() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder))
      if (entry.path().extension() == ".png") ++count;
    return count;
  }

  // The case records a whole-monitor case seals (whole_monitor_case_fixture.h), emptied as the
  // test begins and, after everything declared below is gone, as it ends.
  quorvil::testing::EmptyCaseRecords m_records;
  quorvil::testing::TempDir m_dir;
  quorvil::testing::ScopedEnv m_env;
  DiagnosticsMode m_mode;
  std::filesystem::path m_folder;
  shell::HeadlessShell m_shell;
  host::StateRegistry m_states;
  std::shared_ptr<VisualContextState> m_state = std::make_shared<VisualContextState>();
  std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
  std::shared_ptr<ScriptedClient> m_client = std::make_shared<ScriptedClient>();
  std::mutex m_events_mutex;
  std::vector<shell::EmittedEvent> m_events;
};

class ScreenContextTest : public ::testing::Test, public ScreenContextMeeting {};

// The folder as a restarted program finds it: references.json whole, every screenshot it
// names there, and every screenshot named by its digest. The count of references.
inline std::size_t check_saved_screenshots(const std::filesystem::path& folder) {
  auto references = visual::load_visual_references(folder);
  EXPECT_TRUE(references) << references.error().message;
  if (!references) return 0;
  for (const auto& reference : *references) {
    EXPECT_TRUE(std::filesystem::exists(folder / reference.image_file)) << reference.image_file;
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".png" || entry.path().filename().string().starts_with(".")) continue;
    EXPECT_EQ(core::sha256_hex(quorvil::testing::read_file(entry.path())) + ".png", entry.path().filename().string());
  }
  return references->size();
}

}  // namespace quorvil::visual_commands::fixtures
