// One to-do run with a 1 MB target, called as the page calls it (`retry_todo`), against the
// agent server the program starts and the tests' fake model, which reads the working copy and
// adds a line to it: the staging, the backup and its digest, the prompt, the turn's check in
// the server's transcript, the edit record, the artifacts and the to-do's status. The agent
// server and the model are processes of their own: the processor time of this process during
// the run is the execution's own time around the turn (counter "cpu_ms"; the wall time
// includes the turn), with the program's allocator settings. Aim: cpu_ms under 50 ms (Release).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "agent/opencode_agent_service.h"
#include "app/malloc_arenas.h"
#include "bench_size.h"
#include "execution_scratch.h"
#include "core/runtime.h"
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
#include "todos/todo_store.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvil;
using core::Json;

using bench::ExecutionScratch;
using bench::process_cpu_seconds;
using bench::write_text;

std::string one_megabyte_text() {
  std::string text = "line one\n";
  for (int i = 0; text.size() < (1u << 20); ++i) text += fmt::format("A line of the notes, number {:06}.\n", i);
  return text;
}

void BM_ToDoRunAroundTheTurn(benchmark::State& state) {
  // The program's allocator, which decides how much of the turn's megabytes are faulted in again.
  app::set_malloc_thresholds();
  app::cap_malloc_arenas();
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
  const fs::path original = scratch.root() / "user" / "notes.txt";
  write_text(original, quorvil::bench::smoke_run() ? std::string("line one\nline two\n") : one_megabyte_text());
  const auto sessions = storage::resolve_sessions_root();
  storage::SessionMetadata record;
  record.id = "m";
  record.name = "Planning";
  record.state = storage::SessionState::Ready;
  record.created_at = record.updated_at = "2026-03-01T10:00:00+00:00";
  record.context_files = {original.string()};
  const fs::path meeting = storage::scoped_storage_root(sessions).value() / "m";
  fs::create_directories(meeting / "data");
  if (!storage::save_session_metadata(sessions, record)) std::abort();
  auto fix = todos::new_todo_item("fix", "Fix the notes");
  fix.task_type = todos::TaskType::Doc;
  fix.target_files = std::vector<std::string>{"notes.txt"};
  write_text(meeting / "data" / "todos.json", todos::serialize_todo_list_pretty({fix}).value());

  testing::CommandHarness harness;
  harness.states().manage(std::make_shared<sessions::SessionManagerState>(
      sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(sessions)}));
  auto opened = harness.call("load_session", {{"sessionId", "m"}});
  if (!opened || !opened->ok) {
    state.SkipWithError("the meeting did not open");
    return;
  }
  const std::string copy = (meeting / "output" / "notes.txt").string();
  auto script_turn = [&](int round) {
    const Json read = {{"name", "read"}, {"arguments", {{"filePath", copy}}}};
    const Json patch = {{"name", "apply_patch"},
                        {"arguments", {{"patchText", fmt::format("*** Begin Patch\n*** Update File: {}\n@@\n line one\n"
                                                                 "+round {}\n*** End Patch",
                                                                 copy, round)}}}};
    testing::script_replies(peer, Json::array({{{"contains", "Fix the notes"},
                                                {"tools", Json::array({read, patch})},
                                                {"text", fmt::format("Added round {}.", round)}}}));
  };
  // None when the run succeeded, else what it answered.
  auto run = [&]() -> std::optional<std::string> {
    auto answer = harness.call("retry_todo", {{"todoId", "fix"}}, {}, std::chrono::minutes(4));
    if (!answer) return answer.error().message;
    if (!answer->ok || !answer->value.value("success", false)) return answer->value.dump();
    return std::nullopt;
  };
  // The first run starts the agent server and makes the meeting's agent session.
  script_turn(0);
  if (auto failed = run()) {
    state.SkipWithError(("the first run failed: " + *failed).c_str());
    return;
  }
  double cpu_seconds = 0;
  int round = 1;
  for (auto _ : state) {
    state.PauseTiming();
    script_turn(round++);
    state.ResumeTiming();
    const double before = process_cpu_seconds();
    if (auto failed = run()) {
      state.SkipWithError(("the run failed: " + *failed).c_str());
      break;
    }
    cpu_seconds += process_cpu_seconds() - before;
  }
  state.counters["cpu_ms"] = 1000.0 * cpu_seconds / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  core::Runtime::global().block_on(agent::process_sidecar_manager()->stop_all_sidecars(), std::chrono::seconds(60));
}
// Three runs to a repetition (the first one unmeasured): every run adds the read and the edit
// of the 1 MB file to the meeting's agent session; the turn's check reads the session's last
// page of messages within its 8 MiB limit, a page that holds every run's messages so far, and
// the fourth run's page no longer fits.
BENCHMARK(BM_ToDoRunAroundTheTurn)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(quorvil::bench::iterations(2))
    ->Repetitions(quorvil::bench::repetitions(5))
    ->ReportAggregatesOnly(true);

}  // namespace
