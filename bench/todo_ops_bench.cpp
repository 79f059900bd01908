// The chat agent's to-do operations on a meeting of a thousand to-dos over twenty attached
// files: a block of fifty operations applied (it ends a chat reply; aim 50 ms of the process's
// CPU time, the real time also waits on the durable file writes), the grouped
// view and signatures of that list (aim 5 ms) and the block taken out of a 500 KB reply (aim
// 5 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "process_cpu.h"
#include "bench_size.h"
#include "grouped_todos.h"
#include "core/runtime.h"
#include "sessions/session_manager.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"
#include "todo_commands/todo_ops_apply.h"
#include "todos/todo_groups.h"
#include "todos/todo_list_artifact.h"
#include "todos/todo_ops.h"
#include "todos/todo_store.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvil;

const int kOpsTodos = quorvil::bench::sized(1000, 20);
constexpr int kOpsFiles = 20;
constexpr const char* kOpsMeeting = "2026-03-08_100000_Review";

std::vector<std::string> attached_files() { return bench::report_files(kOpsFiles); }

std::vector<todos::IpcTodoItem> grouped_list() { return bench::grouped_todos(kOpsTodos, attached_files()); }

using quorvil::bench::process_cpu_seconds;

class OpsScratch {
 public:
  OpsScratch() {
    std::string pattern = (fs::temp_directory_path() / "quorvil-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    m_path = pattern;
    ::setenv("XDG_DATA_HOME", (m_path / "xdg").c_str(), 1);
    ::setenv("QUORVIL_ARTIFACTS_DIR", (m_path / "artifacts").c_str(), 1);
  }
  ~OpsScratch() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

// Fifty edits, additions and one removal that stay valid however often they are applied.
std::string fifty_ops(int round) {
  nlohmann::json ops = nlohmann::json::array();
  for (int k = 0; k < 45; ++k) {
    const int id = k * kOpsTodos / 45 + 1;
    ops.push_back({{"op", "edit"}, {"id", fmt::format("t{}", id)}, {"description", fmt::format("Edited {}", round)}});
  }
  for (int k = 0; k < 4; ++k) ops.push_back({{"op", "add"}, {"description", "Added"}, {"group", fmt::format("F{}", k + 1)}});
  ops.push_back({{"op", "clear_group"}, {"group", "NEW"}});
  return ops.dump();
}

void BM_ApplyFiftyOpsTo1000(benchmark::State& state) {
  OpsScratch dir;
  storage::set_active_account_scope(1);
  const auto root = storage::StorageRoot::active_account(dir.path() / "sessions");
  storage::SessionMetadata record;
  record.id = kOpsMeeting;
  record.name = "Review";
  record.state = storage::SessionState::Ready;
  record.created_at = "2026-03-08T10:00:00+00:00";
  record.updated_at = record.created_at;
  record.context_files = attached_files();
  fs::create_directories(*storage::scoped_storage_root(root) / kOpsMeeting / "data");
  if (!storage::save_session_metadata(root, record)) std::abort();
  const auto items = grouped_list();
  if (!todos::save_todos(root, kOpsMeeting, items)) std::abort();
  host::AppHandle app;
  nlohmann::json payload = {{"todos", todos::todo_items_to_json(items)}};
  if (!todos::publish_todo_list_artifact(kOpsMeeting, payload, app, "seed")) std::abort();
  sessions::SessionManager manager(root);
  auto& runtime = core::Runtime::global();
  int round = 0;
  double cpu_seconds = 0;
  for (auto _ : state) {
    // The signatures come with the chat turn, from the list the agent was shown.
    state.PauseTiming();
    auto list = todos::load_todo_list_artifact(storage::account_artifacts_dir(), kOpsMeeting);
    const auto signatures = todos::todo_group_signatures(attached_files(), *list);
    const auto ops = fifty_ops(round++);
    state.ResumeTiming();
    const double before = process_cpu_seconds();
    auto applied = runtime.block_on(todo_commands::apply_todo_ops(manager, app, kOpsMeeting, ops, signatures),
                                    std::chrono::minutes(1));
    if (!applied || !*applied) {
      state.SkipWithError((applied ? applied->error().message : applied.error().message).c_str());
      break;
    }
    cpu_seconds += process_cpu_seconds() - before;
  }
  // The batch runs on the runtime's threads and waits on its file writes: the process's CPU
  // time is what it costs, the real time what the chat waits.
  state.counters["cpu_ms"] = benchmark::Counter(1000.0 * cpu_seconds / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ApplyFiftyOpsTo1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(quorvil::bench::iterations(30));

void BM_ViewAndSignaturesOf1000(benchmark::State& state) {
  const auto items = grouped_list();
  const auto files = attached_files();
  for (auto _ : state) {
    benchmark::DoNotOptimize(todos::render_todo_list_view(items, files));
    benchmark::DoNotOptimize(todos::todo_group_signatures(files, items));
  }
}
BENCHMARK(BM_ViewAndSignaturesOf1000)->Unit(benchmark::kMillisecond);

void BM_ExtractFrom500KbReply(benchmark::State& state) {
  std::string reply;
  const std::size_t size = quorvil::bench::sized<std::size_t>(500'000, 5'000);
  while (reply.size() < size) reply += "The figures in the [appendix] differ from the \"draft\" one; see section 4.\n";
  reply += "```todo_ops\n[{\"op\":\"remove\",\"id\":\"t1\"}]\n```\nDone.";
  for (auto _ : state) benchmark::DoNotOptimize(todos::extract_todo_ops(reply));
}
BENCHMARK(BM_ExtractFrom500KbReply)->Unit(benchmark::kMillisecond);

}  // namespace
