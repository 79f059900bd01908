// The chat's post-processing of one agent reply: a 200 KB answer carrying a block of fifty to-do
// operations on a meeting of 1,000 to-dos over twenty attached files and a files_modified block,
// from the reply to its stored message (the block applied as one batch, the named files
// recorded, the output folder scanned, the reply kept). Target: under 80 ms median (Release);
// the real time also waits on the durable file writes.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_size.h"
#include "scratch_dir.h"
#include "grouped_todos.h"
#include "chat_commands/chat_reply.h"
#include "core/runtime.h"
#include "host/chat_cancel_state.h"
#include "sessions/session_manager.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"
#include "todos/todo_groups.h"
#include "todos/todo_list_artifact.h"
#include "todos/todo_store.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvil;

const int kReplyTodos = bench::sized(1000, 20);
const std::size_t kReplyBytes = bench::sized<std::size_t>(200'000, 2'000);
constexpr int kReplyFiles = 20;
constexpr const char* kReplyMeeting = "2026-03-10_100000_Review";

class ReplyScratch : public bench::ScratchDir {
 public:
  ReplyScratch() {
    use_own_sessions_dir();
    storage::set_active_account_scope(1);
  }
};

std::vector<std::string> reply_files() { return bench::report_files(kReplyFiles); }

std::vector<todos::IpcTodoItem> reply_todos() { return bench::grouped_todos(kReplyTodos, reply_files()); }

// Edits, additions and a cleared group that stay valid however often they are applied.
std::string reply_ops(int round) {
  nlohmann::json ops = nlohmann::json::array();
  for (int k = 0; k < 45; ++k) {
    const int id = k * kReplyTodos / 45 + 1;
    ops.push_back({{"op", "edit"}, {"id", fmt::format("t{}", id)}, {"description", fmt::format("Edited {}", round)}});
  }
  for (int k = 0; k < 4; ++k) ops.push_back({{"op", "add"}, {"description", "Added"}, {"group", fmt::format("F{}", k + 1)}});
  ops.push_back({{"op", "clear_group"}, {"group", "NEW"}});
  return ops.dump();
}

std::string agent_reply(const fs::path& output, int round) {
  std::string reply;
  while (reply.size() < kReplyBytes) reply += "The figures in the appendix differ from the draft; see section 4 of the report.\n";
  reply += "```todo_ops\n" + reply_ops(round) + "\n```\n";
  nlohmann::json changed = nlohmann::json::array();
  for (int f = 0; f < 3; ++f) {
    changed.push_back({{"path", (output / ("report-" + std::to_string(f) + ".docx")).string()},
                       {"backupPath", ""},
                       {"summary", "Reworked the budget section"}});
  }
  return reply + "```files_modified\n" + changed.dump() + "\n```\nDone.";
}

void BM_PostProcessA200KbReply(benchmark::State& state) {
  ReplyScratch scratch;
  const auto root = storage::StorageRoot::active_account(scratch.path() / "sessions");
  const fs::path folder = *storage::scoped_storage_root(root) / kReplyMeeting;
  fs::create_directories(folder / "data");
  fs::create_directories(folder / "output");
  storage::SessionMetadata record;
  record.id = kReplyMeeting;
  record.name = "Review";
  record.state = storage::SessionState::Ready;
  record.created_at = "2026-03-10T10:00:00+00:00";
  record.updated_at = record.created_at;
  record.context_files = reply_files();
  if (!storage::save_session_metadata(root, record)) std::abort();
  const auto items = reply_todos();
  if (!todos::save_todos(root, kReplyMeeting, items)) std::abort();
  host::AppHandle app;
  nlohmann::json payload = {{"todos", todos::todo_items_to_json(items)}};
  if (!todos::publish_todo_list_artifact(kReplyMeeting, payload, app, "seed")) std::abort();
  for (int f = 0; f < 3; ++f) std::ofstream(folder / "output" / ("report-" + std::to_string(f) + ".docx")) << "docx";

  sessions::SessionManager manager(root);
  host::ChatCancelState cancel;
  chat_commands::ChatTurnContext context{manager, cancel, app, {}, {}, {}};
  auto& runtime = core::Runtime::global();
  int round = 0;
  for (auto _ : state) {
    // The turn brings the signatures of the list its prompt showed; the history starts empty.
    state.PauseTiming();
    fs::remove(folder / "data" / "chat.json");
    auto list = todos::load_todo_list_artifact(storage::account_artifacts_dir(), kReplyMeeting);
    chat_commands::ReplyTurn turn{context,
                                  {app, "run-" + std::to_string(round), kReplyMeeting},
                                  "Rework the budget figures",
                                  std::chrono::system_clock::now(),
                                  todos::todo_group_signatures(reply_files(), *list),
                                  {}};
    auto reply = agent_reply(folder / "output", round++);
    state.ResumeTiming();
    runtime.block_on(chat_commands::finish_chat_reply(std::move(turn), std::move(reply)), std::chrono::minutes(1));
  }
  const auto stored = todos::load_todo_list_artifact(storage::account_artifacts_dir(), kReplyMeeting);
  if (!stored || stored->size() <= items.size()) state.SkipWithError("the to-do block was not applied");
}
BENCHMARK(BM_PostProcessA200KbReply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::iterations(30));

}  // namespace
