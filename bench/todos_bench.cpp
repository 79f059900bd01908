// The to-do commands on an opened meeting of a thousand to-dos, called as the page calls them:
// `add_todo` and `update_todo` (each saves data/todos.json and todos.md, writes the artifact's
// next version and sends its events) and `get_todos_by_session` (reads the list and answers its
// JSON text; once more with the page's parse of that text). Aims: 50 ms for an addition or an
// edit, 10 ms for the read.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "process_cpu.h"
#include "bench_size.h"
#include "scratch_dir.h"
#include "sessions/session_manager.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"
#include "support/command_harness.h"
#include "todos/todo_item.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvil;
using Json = nlohmann::ordered_json;

const int kTodos = quorvil::bench::sized(1000, 20);

using quorvil::bench::process_cpu_seconds;

// The commands run on the runtime's threads: the process's CPU time is what they cost.
template <class F>
void measure(benchmark::State& state, F call) {
  double cpu_seconds = 0;
  for (auto _ : state) {
    const double before = process_cpu_seconds();
    if (!call()) {
      state.SkipWithError("the command failed");
      break;
    }
    cpu_seconds += process_cpu_seconds() - before;
  }
  state.counters["cpu_ms"] = benchmark::Counter(1000.0 * cpu_seconds / static_cast<double>(state.iterations()));
}
constexpr const char* kMeeting = "2026-03-06_100000_Planning";

using bench::ScratchDir;

// A ready meeting of a thousand to-dos of a typical length, opened as the meeting view opens it.
struct OpenedMeeting {
  ScratchDir dir;
  storage::StorageRoot root = storage::StorageRoot::active_account(dir.path() / "sessions");
  testing::CommandHarness harness;

  OpenedMeeting() {
    storage::set_active_account_scope(1);
    storage::SessionMetadata record;
    record.id = kMeeting;
    record.name = "Planning";
    record.state = storage::SessionState::Ready;
    record.created_at = "2026-03-06T10:00:00+00:00";
    record.updated_at = record.created_at;
    record.meeting = storage::MeetingMetadata{"live", record.created_at, record.created_at, std::nullopt};
    const fs::path folder = *storage::scoped_storage_root(root) / kMeeting;
    fs::create_directories(folder / "data");
    if (!storage::save_session_metadata(root, record)) std::abort();
    std::vector<todos::IpcTodoItem> items;
    for (int i = 0; i < kTodos; ++i) {
      auto item = todos::new_todo_item("task-" + std::to_string(i),
                                       "Send the revised budget figures to the finance team before Friday's review");
      item.assignee = "Ana";
      item.utterances = {"Ana: I'll send the revised figures before Friday."};
      items.push_back(std::move(item));
    }
    std::ofstream(folder / "data" / "todos.json") << todos::serialize_todo_list_pretty(items).value();
    harness.states().manage(std::make_shared<sessions::SessionManagerState>(
        sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(root)}));
    if (!succeeded("load_session", {{"sessionId", kMeeting}})) std::abort();
  }

  bool succeeded(const std::string& command, Json args) {
    auto answer = harness.call(command, std::move(args), {}, std::chrono::minutes(1));
    return answer && answer->ok && answer->value["success"] == true;
  }
};

void BM_AddTodoTo1000(benchmark::State& state) {
  OpenedMeeting meeting;
  int n = 0;
  measure(state, [&] {
    return meeting.succeeded("add_todo", {{"request", {{"sessionId", kMeeting}, {"description", "Added " + std::to_string(n++)}}}});
  });
}
BENCHMARK(BM_AddTodoTo1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(quorvil::bench::iterations(100));

void BM_UpdateTodoOf1000(benchmark::State& state) {
  OpenedMeeting meeting;
  int n = 0;
  measure(state, [&] {
    Json request = {{"todoId", "task-" + std::to_string(kTodos / 2)}, {"updates", {{"description", "Edited " + std::to_string(n++)}, {"priority", "high"}}}};
    return meeting.succeeded("update_todo", {{"request", request}});
  });
}
BENCHMARK(BM_UpdateTodoOf1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(quorvil::bench::iterations(100));

void BM_GetTodosBySession1000(benchmark::State& state) {
  OpenedMeeting meeting;
  measure(state, [&] {
    auto reply = meeting.harness.invoke("get_todos_by_session", Json{{"sessionId", kMeeting}}).wait_reply();
    return reply && reply->ok && reply->json.starts_with(R"({"success":true,"data":[{"id":"task-0")");
  });
}
BENCHMARK(BM_GetTodosBySession1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the answer parsed as the page parses it.
void BM_GetTodosBySession1000Parsed(benchmark::State& state) {
  OpenedMeeting meeting;
  measure(state, [&] {
    auto answer = meeting.harness.call("get_todos_by_session", {{"sessionId", kMeeting}});
    return answer && answer->ok && answer->value["data"].size() == static_cast<std::size_t>(kTodos);
  });
}
BENCHMARK(BM_GetTodosBySession1000Parsed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

