// The to-dos re-correction of a long meeting without the model's wait: 20,000 transcript lines
// and 300 to-dos (with as many tasks for people) shown to the model, a plan of 300 to-dos and
// 300 tasks answered at once, read into the new lists with what each unchanged item keeps, the
// action items and the to-dos written, the to-do list artifact published and the summary
// recomposed from the new lists. Target: under 300 ms (Release).
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_size.h"
#include "finished_meeting.h"
#include "core/runtime.h"
#include "templates/meeting_template.h"
#include "todos/todo_store.h"
#include "workstream/action_items_store.h"
#include "workstream/todos_recorrection.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A processed meeting in a scratch folder: its transcript, its summary, its to-dos (each on a
// file, every other one done) and its tasks for people; and the plan that gives them back.
struct Meeting {
  bench::FinishedMeeting made = bench::make_finished_meeting("quorvil-todos-recorrection-bench", 7, "m1", "Planning",
                                                             "2026-03-01T10:00:00+00:00");
  storage::StorageRoot& root = made.root;
  std::string plan;

  Meeting(int lines, int items) {
    bench::write_numbered_transcript(made, lines, [](int i) {
      return "We went through the plan and agreed on the next steps for item " + std::to_string(i) + ".";
    });
    templates::MeetingTemplate own;
    own.action_items = true;
    (void)templates::save_meeting_summary_template(root, "m1", own);
    write(made.data.parent_path() / "summary.md", "## Decisions\n- We agreed on the plan.\n\n## Action Items\n- Old item\n");

    std::vector<todos::IpcTodoItem> todos;
    std::vector<workstream::LlmTodoEntry> people;
    nlohmann::json groups = nlohmann::json::array();
    nlohmann::json general = nlohmann::json::array();
    for (int i = 0; i < items; ++i) {
      const std::string file = "/work/plans/part-" + std::to_string(i) + ".docx";
      auto todo = todos::new_todo_item("task-" + std::to_string(i + 1), "Write part " + std::to_string(i));
      todo.target_files = std::vector<std::string>{file};
      todo.status = i % 2 ? todos::TodoStatus::Completed : todos::TodoStatus::Pending;
      todo.utterances = {"line-" + std::to_string(i * lines / items)};
      todos.push_back(std::move(todo));
      workstream::LlmTodoEntry person;
      person.description = "Call partner " + std::to_string(i);
      person.action_category = "human_only";
      person.utterances = {"line-" + std::to_string(i * lines / items)};
      people.push_back(std::move(person));
      groups.push_back({{"file", file},
                        {"tasks", {{{"description", "write PART " + std::to_string(i)}, {"task_type", "doc"},
                                    {"utterances", {"U" + std::to_string(100 + i)}}}}}});
      general.push_back({{"description", "Call partner " + std::to_string(i)}, {"utterances", {"U" + std::to_string(2000 + i)}}});
    }
    write(made.data / "todos.json", todos::serialize_todo_list_pretty(todos).value());
    (void)workstream::write_all_action_items(root, "m1", people);
    plan = "```json\n" +
           nlohmann::json{{"file_groups", groups}, {"unattached_files", nlohmann::json::array()},
                          {"new_files", nlohmann::json::array()}, {"general", general}}
               .dump() +
           "\n```";
  }
  ~Meeting() { fs::remove_all(made.folder); }
};

void BM_RecorrectTodosWithoutTheModel(benchmark::State& state) {
  ::setenv("OPENCODE_PROMPTS_DIR", QUORVIL_PROMPTS_DIR, 1);
  Meeting meeting(bench::sized(20000, 20), bench::sized(300, 3));
  sessions::SessionManager manager(meeting.root);
  workstream::BeginTodosRecorrectionFor answer_at_once = [&meeting](std::string, auto) {
    workstream::UnifiedExchange exchange = [plan = meeting.plan](std::string) {
      return [](std::string text) -> core::Task<core::Result<workstream::UnifiedExchangeReply>> {
        co_return workstream::UnifiedExchangeReply{std::move(text), false};
      }(plan);
    };
    return [](workstream::UnifiedExchange ready) -> core::Task<core::Result<workstream::UnifiedExchange>> {
      co_return ready;
    }(std::move(exchange));
  };
  for (auto _ : state) {
    auto done = core::Runtime::global().block_on(
        workstream::recorrect_meeting_todos(manager, host::AppHandle{}, "m1", answer_at_once), std::chrono::seconds(60));
    if (!done || !*done) {
      state.SkipWithError(done ? done->error().message.c_str() : "the re-correction did not end");
      break;
    }
  }
}
BENCHMARK(BM_RecorrectTodosWithoutTheModel)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(10));

}  // namespace
