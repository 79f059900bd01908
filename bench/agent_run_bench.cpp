// An agent run of 100 single to-dos, started as the page starts it (`start_agent_run`),
// against the agent server the program starts and the tests' fake model answering at once:
// for each to-do the status writes, the prompt, the turn's check, the events. The agent
// server and the model are processes of their own: the processor time of this process from
// one to-do's start to its end is the program's own time for it (counter "cpu_ms_median",
// the median over the run's to-dos; the wall time includes the turns). Aim: under 50 ms
// (Release).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/opencode_agent_service.h"
#include "bench_size.h"
#include "execution_scratch.h"
#include "core/runtime.h"
#include "sessions/agent_runs.h"
#include "sessions/session_manager.h"
#include "settings/api_keys_config.h"
#include "sidecars/sidecar_manager.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"
#include "support/command_harness.h"
#include "support/free_port.h"
#include "support/profile_peer.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "todos/todo_store.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvil;
using core::Json;

using bench::ExecutionScratch;
using bench::process_cpu_seconds;
using bench::write_text;

// Each to-do's processor time: from its "executing" to its "completed" or "failed".
class TodoTimes {
 public:
  void observe(const shell::EmittedEvent& event) {
    if (event.event == "run:status") {
      std::lock_guard lock(m_mutex);
      m_state = event.payload.value("state", "");
      return;
    }
    if (event.event != "todo:status") return;
    const std::string id = event.payload.value("todoId", "");
    const std::string status = event.payload.value("status", "");
    const double now = process_cpu_seconds();
    std::lock_guard lock(m_mutex);
    if (status == "executing") m_started[id] = now;
    if ((status == "completed" || status == "failed") && m_started.contains(id)) {
      m_spent.push_back(now - m_started[id]);
      if (status == "failed") ++m_failed;
    }
  }
  bool ended() {
    std::lock_guard lock(m_mutex);
    return m_state == "done" || m_state == "error" || m_state == "cancelled";
  }
  void clear() {
    std::lock_guard lock(m_mutex);
    m_state.clear();
    m_started.clear();
    m_spent.clear();
    m_failed = 0;
  }
  std::vector<double> spent() {
    std::lock_guard lock(m_mutex);
    return m_spent;
  }
  int failed() {
    std::lock_guard lock(m_mutex);
    return m_failed;
  }

 private:
  std::mutex m_mutex;
  std::string m_state;
  std::map<std::string, double> m_started;
  std::vector<double> m_spent;
  int m_failed = 0;
};

void BM_RunOfSingleTodos(benchmark::State& state) {
  const int count = quorvil::bench::sized(100, 2);
  ExecutionScratch scratch;
  testing::PeerProcess peer = testing::start_profile_peer();
  testing::script_peer(peer, {{"/api/model-job-profiles",
                               {{{"json", testing::profile_document_json(
                                              {{"task_execution", testing::relay_profile_json("gpt-relay")}})}}}}});
  auto port = testing::free_loopback_port();
  if (!port) std::abort();
  write_text(scratch.root() / "api_keys.toml",
             fmt::format("[opencode]\nbase_url = \"\"\nport = {}\nuse_velterand_server = true\n"
                         "server_base_url = \"{}\"\nuser_token = \"relay-token\"\n",
                         *port, peer.url("")));
  const auto sessions = storage::resolve_sessions_root();
  storage::SessionMetadata record;
  record.id = "m";
  record.name = "Planning";
  record.state = storage::SessionState::Ready;
  record.created_at = record.updated_at = "2026-03-01T10:00:00+00:00";
  const fs::path meeting = storage::scoped_storage_root(sessions).value() / "m";
  fs::create_directories(meeting / "data");
  if (!storage::save_session_metadata(sessions, record)) std::abort();
  // To-dos that make a new file: none shares a target, so each runs alone.
  std::vector<todos::IpcTodoItem> list;
  for (int i = 0; i < count; ++i) {
    auto todo = todos::new_todo_item(fmt::format("t{}", i), fmt::format("Write the note number {}", i));
    todo.creates_new_file = true;
    list.push_back(std::move(todo));
  }
  const std::string stored = todos::serialize_todo_list_pretty(list).value();

  TodoTimes times;
  testing::CommandHarness harness;
  harness.shell().set_event_observer([&times](const shell::EmittedEvent& event) { times.observe(event); });
  harness.states().manage(std::make_shared<sessions::SessionManagerState>(
      sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(sessions)}));
  harness.states().manage(std::make_shared<sessions::RunCancellationState>());
  // Each run writes a file of its own to the output folder, as a to-do that makes a new file must.
  fs::create_directories(meeting / "output");
  const Json write_note = {
      {"name", "bash"},
      {"arguments",
       {{"command", fmt::format("echo note > '{}'/note-$(date +%s%N).md", (meeting / "output").string())},
        {"description", "Write the note"}}}};
  testing::script_replies(peer, Json::array({{{"contains", "Write the note number"},
                                              {"tools", Json::array({write_note})},
                                              {"text", "Done."}}}));
  std::vector<double> spent;
  for (auto _ : state) {
    state.PauseTiming();
    write_text(meeting / "data" / "todos.json", stored);
    auto opened = harness.call("load_session", {{"sessionId", "m"}});
    if (!opened || !opened->ok) {
      state.SkipWithError("the meeting did not open");
      break;
    }
    times.clear();
    state.ResumeTiming();
    auto started = harness.call("start_agent_run", {{"params", {{"sessionId", "m"}}}});
    if (!started || !started->ok || !testing::wait_until([&] { return times.ended(); }, std::chrono::minutes(20))) {
      state.SkipWithError("the run did not start or end");
      break;
    }
    if (times.failed() > 0) {
      state.SkipWithError(fmt::format("{} to-dos failed", times.failed()).c_str());
      break;
    }
    const auto run_spent = times.spent();
    spent.insert(spent.end(), run_spent.begin(), run_spent.end());
  }
  if (!spent.empty()) {
    std::ranges::nth_element(spent, spent.begin() + static_cast<std::ptrdiff_t>(spent.size() / 2));
    state.counters["cpu_ms_median"] = 1000.0 * spent[spent.size() / 2];
  }
  core::Runtime::global().block_on(agent::process_sidecar_manager()->stop_all_sidecars(), std::chrono::seconds(60));
}
BENCHMARK(BM_RunOfSingleTodos)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(quorvil::bench::repetitions(3))
    ->ReportAggregatesOnly(true);

}  // namespace
